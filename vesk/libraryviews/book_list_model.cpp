/*
 * Presents the application model's visible books as a flat Qt table and turns each new list into
 * the smallest change signal it can. Change signals from the application model lead to refresh,
 * which compares the new shared list with the held one and picks a data change, row removals and
 * insertions, or a reset. Views read cells through shown_, whose pointers lead into lists kept
 * alive by shared pointers, while rows_ maps ids to row numbers for lookups and selections. Those
 * three members must agree once a refresh ends. The free functions tie columns to their stored ids
 * and to library sorts.
 */
#include "vesk/libraryviews/book_list_model.h"

#include <array>

namespace vesk::libraryviews {

using library::LibrarySort;

namespace {

// The entries must stand in BookColumn's order, since bookColumn uses the enum value as the index
// and headerData uses the section number.
constexpr std::array<BookColumnSpec, kBookColumnCount> kColumns{{
    {BookColumn::title, "Title", "title", 220, 330, 300},
    {BookColumn::author, "Author", "author", 120, 200, 200},
    {BookColumn::reading, "Reading", "reading", 120, 230, 120},
    {BookColumn::copy, "On Readers", "copy", 160, 250, 300},
    {BookColumn::added, "Added", "added", 70, 90, 90},
    {BookColumn::format, "Format", "format", 70, 110, 110},
}};

// Order counts: the same ids in another order give false. Other fields are not compared here, so
// refresh looks for changed books itself.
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

// Columns without a sort of their own, copy and format, fall back to the added sort.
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
  // The braced list deduces one pointer type, so a signal added here must have the same signature
  // as the others.
  for (auto signal : {&M::booksChanged, &M::sidebarChanged, &M::searchChanged, &M::filterAttentionChanged,
                      &M::filterOnReadersChanged, &M::filterLibraryOnlyChanged, &M::sortChanged})
    connect(&model_, signal, this, &BookListModel::refresh);
  refresh();
}

int BookListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int BookListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kBookColumnCount; }

QVariant BookListModel::data(const QModelIndex& index, int role) const {
  // Counts rows by shown_, so the check also holds midway through a series of removals and
  // insertions.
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

int BookListModel::firstRowOf(const QSet<QString>& ids) const {
  int first = -1;
  // A QSet has no useful order, so the smallest row is sought over the whole set.
  for (const QString& id : ids)
    if (const int row = rowOf(id); row >= 0 && (first < 0 || row < first)) first = row;
  return first;
}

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
  // Joining neighbours needs ascending rows: 5, 2, 3 sorts to 2, 3, 5 and gives the full-width
  // ranges 2 to 3 and 5 to 5. Ids without a row were dropped above.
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
  // Compares pointers, not contents: the very same list object means there is nothing to tell.
  if (next == books_) return;
  if (sameIds(*next, *books_)) {
    // One signal over the rows from the first changed to the last: views measure only those.
    int first = -1, last = -1;
    for (std::size_t i = 0; i < next->size(); ++i)
      if (!((*next)[i] == (*books_)[i])) {
        if (first < 0) first = int(i);
        last = int(i);
      }
    // Taken before the signal so that views reading back get the new values. The ids kept their
    // rows, so rows_ stays valid.
    take(std::move(next));
    if (first >= 0) emit dataChanged(index(first, 0), index(last, kBookColumnCount - 1));
    return;
  }
  if (!insertAndRemove(next)) reset(std::move(next));
}

// Replacing books_ may free the old list, so every pointer in shown_ is renewed at once. Callers
// must bring rows_ up to date themselves when ids or rows change.
void BookListModel::take(std::shared_ptr<const std::vector<library::Book>> next) {
  books_ = std::move(next);
  shown_.resize(books_->size());
  for (std::size_t i = 0; i < books_->size(); ++i) shown_[i] = &(*books_)[i];
}

void BookListModel::reset(std::shared_ptr<const std::vector<library::Book>> next) {
  emit aboutToReplace();
  beginResetModel();
  take(std::move(next));
  rows_.clear();
  rows_.reserve(static_cast<qsizetype>(books_->size()));
  for (std::size_t i = 0; i < books_->size(); ++i) rows_.insert((*books_)[i].id, static_cast<int>(i));
  endResetModel();
  emit replaced();
}

// Example: from A B C D to A X C, the removed runs are 1 to 1 and 3 to 3, and the inserted run is
// 1 to 1. Removing row 3, then row 1, leaves A C; inserting at 1 gives A X C.
bool BookListModel::insertAndRemove(const std::shared_ptr<const std::vector<library::Book>>& next) {
  // Past this many runs a view re-lays everything once rather than shifting its rows per run.
  constexpr int kMostRuns = 16;
  const std::vector<library::Book>& before = *books_;
  const std::vector<library::Book>& after = *next;
  QHash<QString, int> nextRows;
  nextRows.reserve(static_cast<qsizetype>(after.size()));
  for (std::size_t j = 0; j < after.size(); ++j) nextRows.insert(after[j].id, static_cast<int>(j));

  // Runs of old rows that go, as [first, last]; the kept books must be in the new list's order.
  std::vector<std::pair<int, int>> removed, inserted;
  int lastKept = -1;
  for (int i = 0; i < int(before.size()); ++i) {
    const int j = nextRows.value(before[std::size_t(i)].id, -1);
    if (j < 0) {
      if (!removed.empty() && removed.back().second == i - 1) removed.back().second = i;
      else removed.emplace_back(i, i);
    } else if (j < lastKept) {
      // From A B to B A, A sets lastKept to 1 and B then maps to 0, so the order has changed and
      // refresh falls back to a reset.
      return false;
    } else {
      lastKept = j;
    }
  }
  // Runs of new rows that come, numbered as in the new list.
  for (int j = 0; j < int(after.size()); ++j) {
    // rows_ still describes the old list here, so an id missing from it is a new book.
    if (rows_.contains(after[std::size_t(j)].id)) continue;
    if (!inserted.empty() && inserted.back().second == j - 1) inserted.back().second = j;
    else inserted.emplace_back(j, j);
  }
  // Decided before the first signal, so that a false return leaves the model untouched for reset.
  // Sixteen runs in total still pass.
  if (removed.size() + inserted.size() > std::size_t(kMostRuns)) return false;

  emit aboutToReplace();
  // From the bottom up, so that the rows above keep their numbers.
  for (auto run = removed.rbegin(); run != removed.rend(); ++run) {
    beginRemoveRows({}, run->first, run->second);
    // The erase must sit between the begin and end calls, since rowCount reads the size of shown_.
    shown_.erase(shown_.begin() + run->first, shown_.begin() + run->second + 1);
    endRemoveRows();
  }
  // From the top down: the rows above a run are already the new list's.
  for (const auto& [first, last] : inserted) {
    beginInsertRows({}, first, last);
    std::vector<const library::Book*> added;
    for (int j = first; j <= last; ++j) added.push_back(&after[std::size_t(j)]);
    shown_.insert(shown_.begin() + first, added.begin(), added.end());
    endInsertRows();
  }
  // The kept books may have changed too.
  int first = -1, last = -1;
  // Must run before take, which points every row at the new list and would hide the differences.
  // Inserted rows already point there and are skipped by the pointer test.
  for (std::size_t i = 0; i < after.size(); ++i)
    if (shown_[i] != &after[i] && !(*shown_[i] == after[i])) {
      if (first < 0) first = int(i);
      last = int(i);
    }
  take(next);
  // Replaced before the last two signals, so that their receivers look up ids in the new
  // numbering.
  rows_ = std::move(nextRows);
  if (first >= 0) emit dataChanged(index(first, 0), index(last, kBookColumnCount - 1));
  emit replaced();
  return true;
}

}  // namespace vesk::libraryviews
