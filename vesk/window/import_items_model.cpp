/*
 * Turns the import's items into display rows and keeps them in step with both the items and the
 * books. Both model signals end in refresh, which builds a whole new list, carries over the rows
 * whose inputs are unchanged and passes the result to setRows. Items are compared by position, so
 * items_ and the rows must stay parallel.
 */
#include "vesk/window/import_items_model.h"

#include "vesk/shell/app_model.h"
#include "vesk/window/plain_tooltip.h"

#include <QPointer>

namespace vesk::window {

using shell::AppModel;

ImportRow importRow(const ImportItem& item, const BookLookup& book) {
  ImportRow row;
  row.file = item.file;
  row.title = importRowTitle(item, book);
  row.status = importStatusText(item, book);
  // Unsettled is tested first, so a file still being read shows as working even if it is already
  // flagged for attention.
  row.mark = !importRowSettled(item)              ? ImportRow::Mark::working
             : importNeedsAttention(item, book) ? ImportRow::Mark::attention
                                                : ImportRow::Mark::done;
  return row;
}

// Copies of the returned function share one map from id to position, and they yield nothing once
// the model is gone. If a book indexed at 4 has since moved to 2, the id found at 4 no longer
// matches and the model's own lookup answers instead.
BookLookup bookLookup(const AppModel& model) {
  // Indexes into the books as they are now, checked on each use: the list may have been
  // replaced since.
  auto at = std::make_shared<QHash<QString, std::size_t>>();
  const auto& books = model.books();
  at->reserve(static_cast<qsizetype>(books.size()));
  for (std::size_t i = 0; i < books.size(); ++i) at->insert(books[i].id, i);
  QPointer<const AppModel> owner(&model);
  return [owner, at](const QString& id) -> std::optional<library::Book> {
    if (!owner) return std::nullopt;
    const auto& books = owner->books();
    const auto found = at->find(id);
    if (found != at->end() && *found < books.size() && books[*found].id == id) return books[*found];
    return owner->book(id);
  };
}

ImportItemsModel::ImportItemsModel(AppModel& model, QObject* parent) : KeyedRowsModel(parent), model_(model) {
  connect(&model_, &AppModel::importItemsChanged, this, [this] { refresh(false); });
  connect(&model_, &AppModel::booksChanged, this, [this] { refresh(true); });
  refresh(true);
}

void ImportItemsModel::refresh(bool booksMoved) {
  const auto& items = model_.importItems();
  std::optional<BookLookup> lookup;
  std::vector<ImportRow> next;
  next.reserve(items.size());
  settled_ = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ImportItem& item = items[i];
    settled_ += importRowSettled(item);
    // A row is made again only when its file moved on, or when its book may have.
    if (i < items_.size() && items_[i] == item && (!booksMoved || !item.book)) {
      next.push_back(row(static_cast<int>(i)));
      continue;
    }
    // Made at the first row that needs it, since indexing passes over all the books.
    if (!lookup) lookup = bookLookup(model_);
    next.push_back(importRow(item, *lookup));
  }
  // Replaced after the loop, which compares against the old items, and before setRows, so that
  // items_ and settled_ are already current when the rows change.
  items_ = items;
  setRows(std::move(next));
}

QVariant ImportItemsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ImportRow& r = row(index.row());
  switch (role) {
    case Qt::DisplayRole: return r.title;
    case Qt::AccessibleTextRole: return r.title + QStringLiteral(", ") + r.status;
    case Qt::ToolTipRole: return plainTooltip(r.file);
    default: return {};
  }
}

}  // namespace vesk::window
