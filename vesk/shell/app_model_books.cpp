/*
 * Works out what the book list shows and says. The sidebar row, filters and search pick books out
 * of books_, the chosen sort orders them, and the result is kept until it is dropped. The subtitle
 * counts that list, and the selection is narrowed to it, so a hidden book cannot be acted on.
 * Lists and selection references have separate caches, both filled on demand from const methods.
 */
#include "vesk/shell/app_model.h"

#include "vesk/library/book_attention.h"
#include "vesk/shell/people_collator.h"

#include <algorithm>

namespace vesk::shell {

using library::Book;
using library::needsAttention;
using library::Shelf;
using library::SidebarItem;

std::vector<Book> AppModel::libraryBooks() const {
  std::vector<Book> out;
  std::copy_if(books_.begin(), books_.end(), std::back_inserter(out), [](const Book& b) { return !b.trashed; });
  return out;
}

std::vector<Book> AppModel::trashedBooks() const {
  std::vector<Book> out;
  std::copy_if(books_.begin(), books_.end(), std::back_inserter(out), [](const Book& b) { return b.trashed; });
  return out;
}

int AppModel::attentionCount() const {
  // Counted in place: the views ask on every change of the books.
  return static_cast<int>(
      std::count_if(books_.begin(), books_.end(), [](const Book& b) { return !b.trashed && needsAttention(b); }));
}

bool AppModel::hasFilters() const { return filterAttention_ || filterOnReaders_ || filterLibraryOnly_; }

namespace {

bool isTrashRow(const std::optional<SidebarItem>& row) { return row && row->kind == SidebarItem::Case::trash; }

// White space at both ends, line breaks kept.
QString trimSpaces(const QString& text) {
  // The text kept is the half-open range from start to end. For “  emma ” that is 2 to 6, so four
  // characters are taken; for blanks alone the two meet and the result is empty.
  qsizetype start = 0, end = text.size();
  auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
  while (start < end && isSpace(text[start])) ++start;
  while (end > start && isSpace(text[end - 1])) --end;
  return text.mid(start, end - start);
}

// The order people read lists in: digits by value, case and width apart only as a last resort.
int compareForPeople(const QString& a, const QString& b) {
  // Built at the first comparison on each thread and kept from then on, so a sort does not set up
  // a collator per comparison.
  static thread_local QCollator loose = peopleCollator(Qt::CaseInsensitive);
  static thread_local QCollator strict = peopleCollator(Qt::CaseSensitive);
  if (a == b) return 0;
  // The loose collator decides first, so “apple” and “Apple” stay together; the strict one
  // separates them, and plain code order settles what is left. Only identical strings give 0.
  if (const int r = loose.compare(a, b)) return r;
  if (const int r = strict.compare(a, b)) return r;
  return QString::compare(a, b) < 0 ? -1 : 1;
}

// Stable: ties keep the order of `books`.
template <class Item, class BookOf>
void sortBooks(std::vector<Item>& list, library::LibrarySort sort, BookOf of) {
  // The accessor turns a list item into a Book, which lets the same code sort books and pointers
  // to books.
  switch (sort) {
    case library::LibrarySort::added:
      std::stable_sort(list.begin(), list.end(),
                       [&](const Item& a, const Item& b) { return of(a).addedDaysAgo < of(b).addedDaysAgo; });
      break;
    case library::LibrarySort::read:
      std::stable_sort(list.begin(), list.end(), [&](const Item& x, const Item& y) {
        const Book &a = of(x), &b = of(y);
        // This makes three groups: books with a reading time, latest first; then those with a last
        // place but no time; then those with no last place. Within the last two groups the
        // incoming order stays.
        const auto ta = a.lastPlace ? a.lastPlace->readAt : std::nullopt;
        const auto tb = b.lastPlace ? b.lastPlace->readAt : std::nullopt;
        if (ta && tb) return *ta > *tb;
        if (ta || tb) return bool(ta);
        return a.lastPlace.has_value() && !b.lastPlace.has_value();
      });
      break;
    case library::LibrarySort::title:
      std::stable_sort(list.begin(), list.end(), [&](const Item& a, const Item& b) {
        return compareForPeople(of(a).sortingTitle(), of(b).sortingTitle()) < 0;
      });
      break;
    case library::LibrarySort::author:
      std::stable_sort(list.begin(), list.end(), [&](const Item& a, const Item& b) {
        return compareForPeople(of(a).authorSurname(), of(b).authorSurname()) < 0;
      });
      break;
  }
}

// What a search looks in, folded the way the query is.
QString searchText(const Book& b) {
  // Fields are joined by spaces, so a query can run from the end of one into the start of the
  // next, in this order: title, author, series, collections, file.
  QStringList parts{b.title, b.author, b.series};
  QStringList names;
  for (const auto& c : b.collections) names << c;
  parts << names.join(u' ') << b.file;
  return parts.join(u' ').toLower().normalized(QString::NormalizationForm_C);
}

}  // namespace

// The kept list is good only while books, row, search, filters and sort stay as they were, so a
// change to any of them has to reset visibleBooks_. Callers share one vector they cannot modify.
std::shared_ptr<const std::vector<Book>> AppModel::sharedVisibleBooks() const {
  if (visibleBooks_) return visibleBooks_;
  const auto& row = sidebar_;
  const bool inTrash = isTrashRow(row);
  auto inRow = [&](const Book& b) {
    // Trash and library never mix: a trashed book shows only in the Trash row, and that row shows
    // every one of them.
    if (b.trashed != inTrash) return false;
    if (inTrash) return true;
    if (row && row->kind == SidebarItem::Case::shelf) {
      switch (row->shelf) {
        case Shelf::all: return true;
        // The limit is inclusive: a book added 7 days ago is in, one added 8 days ago is out.
        case Shelf::recent: return b.addedDaysAgo <= 7;
        case Shelf::reading: return b.status == library::ReadingStatus::reading;
        case Shelf::paused: return b.status == library::ReadingStatus::paused;
        case Shelf::unread: return b.status == library::ReadingStatus::unread;
        case Shelf::finished: return b.status == library::ReadingStatus::finished;
        case Shelf::attention: return needsAttention(b);
      }
    }
    if (row && row->kind == SidebarItem::Case::collection)
      return std::find(b.collections.begin(), b.collections.end(), row->text) != b.collections.end();
    // Reached with no row at all, and for reader and saved rows: these show the whole library
    // outside Trash.
    return true;
  };
  auto filteredOut = [&](const Book& b) {
    return !inTrash && ((filterAttention_ && !needsAttention(b)) || (filterOnReaders_ && !b.onReaders) ||
                        (filterLibraryOnly_ && b.onReaders));
  };

  // Folded in the same way as searchText, so that case does not matter and an accent matches
  // whether it was stored as one character or two.
  const QString query = trimSpaces(search_).toLower().normalized(QString::NormalizationForm_C);
  // Texts are made only once something is searched for, one per book at the same index as in
  // books_. The size check cannot notice a renamed book, so a change of books has to clear them
  // too.
  if (!query.isEmpty() && searchTexts_.size() != books_.size()) {
    searchTexts_.clear();
    searchTexts_.reserve(books_.size());
    for (const Book& b : books_) searchTexts_.push_back(searchText(b));
  }

  // Pointers are picked and ordered; each shown book is copied once, at the end.
  std::vector<const Book*> picked;
  for (std::size_t i = 0; i < books_.size(); ++i) {
    const Book& b = books_[i];
    // The order of these tests matters: without a query searchTexts_ may be empty, and the
    // isEmpty() test keeps it from being indexed.
    if (inRow(b) && !filteredOut(b) && (query.isEmpty() || searchTexts_[i].contains(query))) picked.push_back(&b);
  }
  sortBooks(picked, sort_, [](const Book* b) -> const Book& { return *b; });

  auto out = std::make_shared<std::vector<Book>>();
  out->reserve(picked.size());
  for (const Book* b : picked) out->push_back(*b);
  visibleBooks_ = std::move(out);
  return visibleBooks_;
}

QString AppModel::listTitle() const {
  if (!sidebar_) return QStringLiteral("Library");
  switch (sidebar_->kind) {
    case SidebarItem::Case::shelf:
      switch (sidebar_->shelf) {
        case Shelf::all: return QStringLiteral("Library");
        case Shelf::recent: return QStringLiteral("Recently Added");
        case Shelf::reading: return QStringLiteral("Reading");
        case Shelf::paused: return QStringLiteral("Paused");
        case Shelf::unread: return QStringLiteral("Unread");
        case Shelf::finished: return QStringLiteral("Finished");
        case Shelf::attention: return QStringLiteral("Needs Attention");
      }
      break;
    case SidebarItem::Case::collection: return sidebar_->text;
    case SidebarItem::Case::reader: {
      // An id that no longer matches a reader still gets a title.
      const auto r = reader(sidebar_->text);
      return r ? r->name : QStringLiteral("Reader");
    }
    case SidebarItem::Case::trash: return QStringLiteral("Trash");
    case SidebarItem::Case::saved: return QStringLiteral("Saved");
  }
  return QStringLiteral("Library");
}

QString AppModel::listSubtitle() const {
  if (isTrashRow(sidebar_))
    return QStringLiteral(
        "Kept, with originals and notes, until you empty it. Books in Trash come off readers at their next sync.");
  const auto n = visibleBooks().size();
  QString text = QString::number(n) + (n == 1 ? QStringLiteral(" book") : QStringLiteral(" books"));
  // Quotes the search as typed, not the folded query. With a filter on as well, the whole reads “1
  // book matching “holi” · filtered”.
  if (!search_.isEmpty()) text += QStringLiteral(" matching “") + search_ + QStringLiteral("”");
  if (hasFilters()) text += QStringLiteral(" · filtered");
  return text;
}

std::vector<Book> AppModel::selectedBooks() const {
  std::vector<Book> out;
  for (const Book* b : selectedBookRefs()) out.push_back(*b);
  return out;
}

// The pointers lead into books_, so they hold only until the books change, and selectedRefs_ must
// be reset by then. An empty selection is kept as a result too.
std::vector<const Book*> AppModel::selectedBookRefs() const {
  // Many views ask after each change: worked out once per change of books, selection or list.
  if (!selectedRefs_) selectedRefs_ = findSelectedBooks();
  return *selectedRefs_;
}

std::vector<const Book*> AppModel::findSelectedBooks() const {
  std::vector<const Book*> out;
  if (selection_.isEmpty()) return out;
  // Only what the list shows: a book the search or a filter hides is neither inspected nor acted on.
  QSet<QString> shown;
  // Two passes, because the visible list holds copies: the first collects the ids shown, the
  // second finds those books in books_. The result therefore follows the order of books_, not the
  // order on screen.
  for (const Book& b : visibleBooks())
    if (selection_.contains(b.id)) shown.insert(b.id);
  for (const Book& b : books_)
    if (shown.contains(b.id)) out.push_back(&b);
  return out;
}

std::vector<Book> AppModel::sorted(std::vector<Book> list) const {
  sortBooks(list, sort_, [](const Book& b) -> const Book& { return b; });
  return list;
}

void AppModel::clearSearchAndFilters() {
  // Goes through the setters rather than the fields, so each change is handled as if it had been
  // made singly. The row returns to the whole library, even from Trash.
  setSearch(QString());
  setFilterAttention(false);
  setFilterOnReaders(false);
  setFilterLibraryOnly(false);
  setSidebar(SidebarItem::ofShelf(Shelf::all));
}

}  // namespace vesk::shell
