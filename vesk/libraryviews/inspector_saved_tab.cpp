#include "vesk/libraryviews/inspector_saved_tab.h"

#include "vesk/libraryviews/inspector_texts.h"
#include "vesk/libraryviews/inspector_widgets.h"
#include "vesk/window/fonts.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk::libraryviews {

SavedTab::SavedTab(shell::AppModel& model, const library::Book& book, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const auto items = savedItemsOf(model.activeSavedItems(), book.id);
  if (items.empty()) {
    QLabel* empty = secondaryLabel(
        QStringLiteral("Passages and bookmarks you save on a reader appear here after it connects."),
        window::textFont(window::TextStyle::callout), this);
    empty->setObjectName(QStringLiteral("noSaved"));
    layout->addWidget(empty);
  }
  for (const auto& item : items) {
    if (rows_ == kShown) break;
    ++rows_;
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("savedRow"));
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 10, 0, 10);
    rowLayout->setSpacing(6);
    QLabel* text = textLabel(savedItemText(item), window::serifFont(15), row);
    makeSelectable(text);
    rowLayout->addWidget(text);
    rowLayout->addWidget(secondaryLabel(savedCaptionLine(item), window::textFont(window::TextStyle::caption), row));
    layout->addWidget(row);
    layout->addWidget(divider(this));
  }
  openAll_ = linkButton(QStringLiteral("Open All Saved Items for This Book"), this);
  layout->addSpacing(12);
  layout->addWidget(openAll_);
  // Narrowed by the book's id: two books of one title keep their items apart.
  QPointer<shell::AppModel> m(&model);
  connect(openAll_, &QPushButton::clicked, this, [m, id = book.id] {
    if (!m) return;
    m->setSavedBook(id);
    m->setSidebar(library::SidebarItem::saved());
  });
}

}  // namespace vesk::libraryviews
