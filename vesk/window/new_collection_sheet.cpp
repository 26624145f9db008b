#include "vesk/window/new_collection_sheet.h"

#include "vesk/shell/app_model.h"
#include "vesk/window/fonts.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk::window {

using shell::AppModel;

bool NewCollectionSheet::canCreate(const QString& name) {
  for (QChar c : name)
    if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) return true;
  return false;
}

NewCollectionSheet::NewCollectionSheet(AppModel& model, QWidget* parent)
    : QDialog(parent), model_(model), name_(new QLineEdit(this)),
      smart_(new QCheckBox(QStringLiteral("Include the books matching the current search"), this)),
      create_(new QPushButton(QStringLiteral("Create"), this)) {
  setWindowTitle(QStringLiteral("New Collection"));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(360);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);
  auto* heading = new QLabel(QStringLiteral("New Collection"), this);
  heading->setFont(textFont(TextStyle::headline));
  layout->addWidget(heading);
  auto* form = new QFormLayout;
  name_->setPlaceholderText(QStringLiteral("For the trip"));
  form->addRow(QStringLiteral("Name"), name_);
  layout->addLayout(form);
  layout->addWidget(smart_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(cancel);
  buttons->addWidget(create_);
  layout->addLayout(buttons);
  create_->setDefault(true);
  cancel->setAutoDefault(false);

  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(create_, &QPushButton::clicked, this, &NewCollectionSheet::create);
  connect(name_, &QLineEdit::textChanged, this, &NewCollectionSheet::refresh);
  connect(&model_, &AppModel::searchChanged, this, &NewCollectionSheet::refresh);
  refresh();
}

void NewCollectionSheet::refresh() {
  create_->setEnabled(canCreate(name_->text()));
  smart_->setEnabled(!model_.search().isEmpty());
}

void NewCollectionSheet::create() {
  if (!canCreate(name_->text())) return;
  QSet<QString> members = model_.selection();
  if (smart_->isChecked()) {
    members.clear();
    for (const library::Book& book : model_.visibleBooks()) members.insert(book.id);
  }
  if (const auto name = model_.createCollection(name_->text(), members))
    model_.setSidebar(library::SidebarItem::ofCollection(*name));
  accept();
}

}  // namespace vesk::window
