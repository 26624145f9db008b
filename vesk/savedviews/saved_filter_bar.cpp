#include "vesk/savedviews/saved_filter_bar.h"

#include "vesk/shell/app_model.h"
#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/status_glyph.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QToolButton>

namespace vesk::savedviews {
namespace {

using library::SavedFilter;

const QString kHere = QStringLiteral("here");

}  // namespace

SavedFilterBar::SavedFilterBar(shell::AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      type_(new QButtonGroup(this)),
      book_(new QComboBox(this)),
      from_(new QComboBox(this)),
      toCheck_(new QToolButton(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(10);

  // A segmented control: four exclusive buttons sharing one 300-pixel strip.
  auto* segments = new QWidget(this);
  auto* strip = new QHBoxLayout(segments);
  strip->setContentsMargins(0, 0, 0, 0);
  strip->setSpacing(0);
  const std::pair<QString, SavedFilter> choices[] = {{tr("All"), SavedFilter::all},
                                                     {tr("Passages"), SavedFilter::passages},
                                                     {tr("With Notes"), SavedFilter::notes},
                                                     {tr("Bookmarks"), SavedFilter::bookmarks}};
  for (const auto& [label, filter] : choices) {
    auto* button = new QToolButton(segments);
    button->setText(label);
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFont(window::textFont(window::TextStyle::callout));
    type_->addButton(button, static_cast<int>(filter));
    strip->addWidget(button);
  }
  segments->setFixedWidth(300);
  segments->setAccessibleName(tr("Type"));
  row->addWidget(segments);

  book_->setAccessibleName(tr("Book"));
  book_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  from_->setAccessibleName(tr("From"));
  from_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  row->addWidget(book_);
  row->addWidget(from_);

  toCheck_->setCheckable(true);
  toCheck_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toCheck_->setIconSize(QSize(8, 8));
  toCheck_->setFont(window::textFont(window::TextStyle::callout));
  row->addWidget(toCheck_);
  row->addStretch(1);

  connect(type_, &QButtonGroup::idClicked, this, [this](int id) {
    model_.setSavedFilter(static_cast<SavedFilter>(id));
  });
  connect(book_, &QComboBox::activated, this, [this](int index) {
    const QVariant value = book_->itemData(index);
    model_.setSavedBook(value.isValid() ? std::optional(value.toString()) : std::nullopt);
  });
  connect(from_, &QComboBox::activated, this, [this](int index) {
    const QVariant value = from_->itemData(index);
    model_.setSavedReader(value.isValid() ? std::optional(value.toString()) : std::nullopt);
  });
  connect(toCheck_, &QToolButton::toggled, this, [this](bool on) {
    if (!refreshing_) model_.setSavedToCheck(on);
  });

  for (auto signal : {&shell::AppModel::savedFilterChanged, &shell::AppModel::savedBookChanged,
                      &shell::AppModel::savedReaderChanged, &shell::AppModel::savedToCheckChanged,
                      &shell::AppModel::savedItemsChanged, &shell::AppModel::noteDraftsChanged,
                      &shell::AppModel::readersChanged}) {
    connect(&model_, signal, this, &SavedFilterBar::refresh);
  }
  connect(&window::Appearance::current(), &window::Appearance::changed, this, &SavedFilterBar::refresh);
  refresh();
}

void SavedFilterBar::refresh() {
  refreshing_ = true;
  if (auto* button = type_->button(static_cast<int>(model_.savedFilter()))) button->setChecked(true);

  book_->clear();
  book_->addItem(tr("All Books"));
  book_->insertSeparator(1);
  for (const shell::SavedBookChoice& choice : model_.savedItemBooks()) book_->addItem(choice.label, choice.id);
  const int bookIndex = model_.savedBook() ? book_->findData(*model_.savedBook()) : 0;
  book_->setCurrentIndex(std::max(bookIndex, 0));

  from_->clear();
  from_->addItem(tr("Any Reader"));
  for (const auto& reader : model_.readers()) from_->addItem(reader.name, reader.id);
  from_->addItem(tr("Written Here"), kHere);
  const int fromIndex = model_.savedReader() ? from_->findData(*model_.savedReader()) : 0;
  from_->setCurrentIndex(std::max(fromIndex, 0));

  // At zero there is no mark: nothing is to check, and a warning sign would say otherwise.
  const auto count = model_.savedToCheckCount();
  toCheck_->setIcon(count == 0 ? QIcon()
                               : window::statusGlyphIcon(library::CopyStatus::attention, 8, devicePixelRatioF(),
                                                         window::Appearance::current().kind()));
  toCheck_->setText(tr("To Check · ") + QString::number(count));
  toCheck_->setChecked(model_.savedToCheck());
  refreshing_ = false;
}

}  // namespace vesk::savedviews
