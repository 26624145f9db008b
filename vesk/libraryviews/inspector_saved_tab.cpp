/*
 * Lists the saved items of one book as rows of text and caption, above a link to the saved items
 * in the sidebar. setBook serves both the constructor and later changes: it takes the items from
 * the model, flattens them to strings and compares these with the strings last shown, so a call
 * that changes nothing keeps the present widgets. The link reads bookID_ when it is clicked, and
 * so follows the last setBook.
 */
#include "vesk/libraryviews/inspector_saved_tab.h"

#include "vesk/libraryviews/inspector_texts.h"
#include "vesk/libraryviews/inspector_widgets.h"
#include "vesk/window/fonts.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk::libraryviews {

SavedTab::SavedTab(shell::AppModel& model, const library::Book& book, QWidget* parent)
    : QWidget(parent), model_(model), list_(new QWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* rows = new QVBoxLayout(list_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  layout->addWidget(list_);
  openAll_ = linkButton(QStringLiteral("Open All Saved Items for This Book"), this);
  layout->addSpacing(12);
  layout->addWidget(openAll_);
  // Narrowed by the book's id: two books of one title keep their items apart.
  QPointer<shell::AppModel> m(&model);
  // The model is held weakly: a click after it has been destroyed does nothing.
  connect(openAll_, &QPushButton::clicked, this, [this, m] {
    if (!m) return;
    m->setSavedBook(bookID_);
    m->setSidebar(library::SidebarItem::saved());
  });
  setBook(book);
}

void SavedTab::setBook(const library::Book& book) {
  bookID_ = book.id;
  auto items = savedItemsOf(model_.activeSavedItems(), book.id);
  if (items.size() > static_cast<std::size_t>(kShown)) items.resize(kShown);
  QStringList texts;
  for (const auto& item : items) texts << savedItemText(item) << savedCaptionLine(item);
  // An empty list equals the initial shown_, so the layout's count is tested too; otherwise a
  // first book with nothing saved would never get its notice.
  if (texts == shown_ && list_->layout()->count() > 0) return;
  shown_ = texts;
  rows_ = static_cast<int>(items.size());
  auto* layout = static_cast<QVBoxLayout*>(list_->layout());
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (items.empty()) {
    QLabel* empty = secondaryLabel(
        QStringLiteral("Passages and bookmarks you save on a reader appear here after it connects."),
        window::textFont(window::TextStyle::callout), list_);
    empty->setObjectName(QStringLiteral("noSaved"));
    layout->addWidget(empty);
  }
  // texts holds two strings a row, the text at i and the caption at i + 1: three items give six
  // strings and rows at 0, 2 and 4.
  for (qsizetype i = 0; i + 1 < texts.size(); i += 2) {
    auto* row = new QWidget(list_);
    row->setObjectName(QStringLiteral("savedRow"));
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 10, 0, 10);
    rowLayout->setSpacing(6);
    QLabel* text = textLabel(texts[i], window::serifFont(15), row);
    makeSelectable(text);
    rowLayout->addWidget(text);
    rowLayout->addWidget(secondaryLabel(texts[i + 1], window::textFont(window::TextStyle::caption), row));
    layout->addWidget(row);
    layout->addWidget(divider(list_));
  }
}

}  // namespace vesk::libraryviews
