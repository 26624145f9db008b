/*
 * Turns a book's reader presences into status rows and shows them as a column or line of labels.
 * Working out the rows is a plain function of the book and style, apart from any widget; the
 * widget keeps the last rows and compares new ones with them. Equal rows change nothing, an equal
 * count updates the labels in place, and another count builds them anew.
 */
#include "vesk/window/reader_status_list.h"

#include "vesk/library/book_attention.h"
#include "vesk/window/status_label.h"

#include <QBoxLayout>

#include <algorithm>

namespace vesk::window {

namespace {

// Groups presences by status, in the order each status first appears. Readers A, B and C with
// statuses x, y and x give two rows: A and C together, then B.
std::vector<StatusListRow> inlineEntries(const std::vector<library::ReaderPresence>& presences) {
  std::vector<CopyStatus> order;
  for (const auto& p : presences)
    if (std::find(order.begin(), order.end(), p.status) == order.end()) order.push_back(p.status);
  std::vector<StatusListRow> rows;
  for (CopyStatus status : order) {
    std::vector<const library::ReaderPresence*> same;
    for (const auto& p : presences)
      if (p.status == status) same.push_back(&p);
    if (same.size() == 1) {
      rows.push_back({status, same.front()->shortLabel(), same.front()->preparingFraction(), true});
      continue;
    }
    QStringList names;
    for (const auto* p : same) names << p->reader;
    // The joined names go into a copy of the first presence, so shortLabel words them as it would
    // one reader and the book stays untouched. Progress is dropped, since one fraction can't stand
    // for several readers.
    library::ReaderPresence first = *same.front();
    first.reader = names.join(QStringLiteral(" & "));
    rows.push_back({status, first.shortLabel(), std::nullopt, true});
  }
  return rows;
}

}  // namespace

std::vector<StatusListRow> statusListRows(const Book& book, StatusListStyle style) {
  std::vector<StatusListRow> rows;
  // A book on the Needs Attention shelf says why, unless its reader's own row already does.
  if (const auto reason = library::attentionReason(book);
      reason && std::none_of(book.presences.begin(), book.presences.end(), [&](const library::ReaderPresence& p) {
        return p.status == CopyStatus::attention && p.shortLabel() == *reason;
      }))
    rows.push_back({CopyStatus::attention, *reason, {}, false});
  if (style == StatusListStyle::inline_) {
    for (auto& row : inlineEntries(book.presences)) rows.push_back(std::move(row));
  } else {
    for (const auto& p : book.presences)
      rows.push_back({p.status, style == StatusListStyle::full ? p.label() : p.shortLabel(), p.preparingFraction(),
                      style == StatusListStyle::short_});
  }
  // The line for a book on no reader. A book whose own copy needs attention is left without it,
  // even when it has no presences.
  if (book.copy != CopyStatus::attention && book.presences.empty())
    rows.push_back({CopyStatus::library,
                    book.onReaders && !book.trashed ? QStringLiteral("Goes on readers you add")
                                                    : QStringLiteral("In library only"),
                    {},
                    style != StatusListStyle::full});
  return rows;
}

ReaderStatusList::ReaderStatusList(const Book& book, StatusListStyle style, QWidget* parent)
    : QWidget(parent), style_(style) {
  auto* layout = new QBoxLayout(style == StatusListStyle::inline_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(style == StatusListStyle::full ? 3 : style == StatusListStyle::short_ ? 2 : 12);
  // The rows must be set before rebuild, which reads them, and the layout must already be
  // installed.
  rows_ = statusListRows(book, style_);
  rebuild();
}

void ReaderStatusList::setBook(const Book& book) {
  auto rows = statusListRows(book, style_);
  if (rows == rows_) return;
  const bool sameCount = rows.size() == rows_.size();
  rows_ = std::move(rows);
  if (!sameCount) return rebuild();
  // As many rows as before: the labels take the new texts.
  QStringList texts;
  // Item i of the layout is the label of row i, because rebuild adds them in order and puts the
  // inline style's stretch last. The casts here rely on that.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    auto* label = static_cast<StatusLabel*>(layout()->itemAt(static_cast<int>(i))->widget());
    label->set(rows_[i].status, rows_[i].text, rows_[i].progress);
    label->setOneLine(rows_[i].oneLine);
    texts << rows_[i].text;
  }
  setAccessibleName(texts.join(QStringLiteral(", ")));
}

void ReaderStatusList::rebuild() {
  auto* box = static_cast<QBoxLayout*>(layout());
  // takeAt hands over the item but not its widget, so both are deleted. The stretch has no widget,
  // and deleting null does nothing.
  while (QLayoutItem* item = box->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  QStringList texts;
  for (const StatusListRow& row : rows_) {
    auto* label = new StatusLabel(row.status, row.text, 9, row.progress, this);
    label->setOneLine(row.oneLine);
    box->addWidget(label, 0, style_ == StatusListStyle::inline_ ? Qt::AlignVCenter : Qt::Alignment{});
    texts << row.text;
  }
  if (style_ == StatusListStyle::inline_) box->addStretch(1);
  setAccessibleName(texts.join(QStringLiteral(", ")));
}

}  // namespace vesk::window
