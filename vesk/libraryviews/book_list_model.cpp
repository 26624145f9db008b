#include "vesk/libraryviews/book_list_model.h"

#include <array>

namespace vesk::libraryviews {

using library::LibrarySort;

namespace {

constexpr std::array<BookColumnSpec, kBookColumnCount> kColumns{{
    {BookColumn::title, "Title", "title", 220, 330, 300},
    {BookColumn::author, "Author", "author", 120, 200, 200},
    {BookColumn::reading, "Reading", "reading", 120, 230, 120},
    {BookColumn::copy, "On Readers", "copy", 160, 250, 300},
    {BookColumn::added, "Added", "added", 70, 90, 90},
    {BookColumn::format, "Format", "format", 70, 110, 110},
}};

bool sameIds(const std::vector<library::Book>& a, const std::vector<library::Book>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id) return false;
  return true;
}

}  // namespace

const BookColumnSpec& bookColumn(BookColumn column) { return kColumns[static_cast<std::size_t>(column)]; }

std::optional<BookColumn> bookColumnFromId(const QString& id) {
  for (const auto& spec : kColumns)
    if (id == QLatin1String(spec.id)) return spec.column;
  return std::nullopt;
}

SortIndicator sortIndicator(LibrarySort sort) {
  switch (sort) {
    case LibrarySort::added: return {BookColumn::added, Qt::AscendingOrder};
    case LibrarySort::read: return {BookColumn::reading, Qt::DescendingOrder};
    case LibrarySort::title: return {BookColumn::title, Qt::AscendingOrder};
    case LibrarySort::author: return {BookColumn::author, Qt::AscendingOrder};
  }
  return {BookColumn::added, Qt::AscendingOrder};
}

LibrarySort sortForColumn(BookColumn column) {
  switch (column) {
    case BookColumn::title: return LibrarySort::title;
    case BookColumn::author: return LibrarySort::author;
    case BookColumn::reading: return LibrarySort::read;
    default: return LibrarySort::added;
  }
}

BookListModel::BookListModel(shell::AppModel& model, QObject* parent) : QAbstractTableModel(parent), model_(model) {
  using M = shell::AppModel;
  for (auto signal : {&M::booksChanged, &M::sidebarChanged, &M::searchChanged, &M::filterAttentionChanged,
                      &M::filterOnReadersChanged, &M::filterLibraryOnlyChanged, &M::sortChanged})
    connect(&model_, signal, this, &BookListModel::refresh);
  refresh();
}

int BookListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(books_->size());
}

int BookListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kBookColumnCount; }

QVariant BookListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const library::Book& b = book(index.row());
  if (role == Qt::AccessibleDescriptionRole && index.column() == int(BookColumn::reading) &&
      (b.status == library::ReadingStatus::reading || b.status == library::ReadingStatus::paused))
    return QString::number(b.progress) + QStringLiteral(" percent read");  // the bar's label
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  switch (static_cast<BookColumn>(index.column())) {
    case BookColumn::title: return b.title;
    case BookColumn::author: return b.author;
    case BookColumn::reading: return b.statusText();
    case BookColumn::copy: return b.onReaders ? QStringLiteral("On Readers") : QString();
    case BookColumn::added: return b.addedText();
    case BookColumn::format: return b.format;
  }
  return {};
}

QVariant BookListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kBookColumnCount)
    return {};
  return QString::fromUtf8(kColumns[static_cast<std::size_t>(section)].header);
}

int BookListModel::rowOf(const QString& id) const { return rows_.value(id, -1); }

QSet<QString> BookListModel::ids(const QItemSelection& selection) const {
  QSet<QString> out;
  for (const QItemSelectionRange& range : selection)
    for (int row = range.top(); row <= range.bottom() && row < rowCount(); ++row) out.insert(book(row).id);
  return out;
}

QItemSelection BookListModel::selection(const QSet<QString>& ids) const {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(ids.size()));
  for (const QString& id : ids)
    if (const int row = rowOf(id); row >= 0) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  QItemSelection out;
  const int last = kBookColumnCount - 1;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    out.append(QItemSelectionRange(index(rows[i], 0), index(rows[j], last)));
    i = j + 1;
  }
  return out;
}

void BookListModel::refresh() {
  // The model's own list, shared rather than copied.
  auto next = model_.sharedVisibleBooks();
  if (next == books_) return;
  if (sameIds(*next, *books_)) {
    // One signal over the rows from the first changed to the last: views measure only those.
    int first = -1, last = -1;
    for (std::size_t i = 0; i < next->size(); ++i)
      if (!((*next)[i] == (*books_)[i])) {
        if (first < 0) first = int(i);
        last = int(i);
      }
    books_ = std::move(next);
    if (first >= 0) emit dataChanged(index(first, 0), index(last, kBookColumnCount - 1));
    return;
  }
  emit aboutToReplace();
  beginResetModel();
  books_ = std::move(next);
  rows_.clear();
  rows_.reserve(static_cast<qsizetype>(books_->size()));
  for (std::size_t i = 0; i < books_->size(); ++i) rows_.insert((*books_)[i].id, static_cast<int>(i));
  endResetModel();
  emit replaced();
}

}  // namespace vesk::libraryviews
