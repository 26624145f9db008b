#include "vesk/shell/app_model.h"

#include <QCollator>

#include <algorithm>

namespace vesk::shell {

using library::Book;
using library::Shelf;
using library::SidebarItem;

bool AppModel::needsAttention(const Book& book) {
  return book.copy == library::CopyStatus::attention || book.problem || !book.missingGlyphs.isEmpty();
}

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
  qsizetype start = 0, end = text.size();
  auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
  while (start < end && isSpace(text[start])) ++start;
  while (end > start && isSpace(text[end - 1])) --end;
  return text.mid(start, end - start);
}

}  // namespace

std::vector<Book> AppModel::visibleBooks() const {
  std::vector<Book> base;
  auto keep = [&](auto test) {
    for (const Book& b : books_)
      if (!b.trashed && test(b)) base.push_back(b);
  };
  const auto& row = sidebar_;
  if (isTrashRow(row)) {
    base = trashedBooks();
  } else if (row && row->kind == SidebarItem::Case::shelf) {
    switch (row->shelf) {
      case Shelf::all: keep([](const Book&) { return true; }); break;
      case Shelf::recent: keep([](const Book& b) { return b.addedDaysAgo <= 7; }); break;
      case Shelf::reading: keep([](const Book& b) { return b.status == library::ReadingStatus::reading; }); break;
      case Shelf::paused: keep([](const Book& b) { return b.status == library::ReadingStatus::paused; }); break;
      case Shelf::unread: keep([](const Book& b) { return b.status == library::ReadingStatus::unread; }); break;
      case Shelf::finished: keep([](const Book& b) { return b.status == library::ReadingStatus::finished; }); break;
      case Shelf::attention: keep(needsAttention); break;
    }
  } else if (row && row->kind == SidebarItem::Case::collection) {
    keep([&](const Book& b) { return std::find(b.collections.begin(), b.collections.end(), row->text) != b.collections.end(); });
  } else {
    base = libraryBooks();
  }

  if (!isTrashRow(row)) {
    std::erase_if(base, [&](const Book& b) {
      return (filterAttention_ && !needsAttention(b)) || (filterOnReaders_ && !b.onReaders) ||
             (filterLibraryOnly_ && b.onReaders);
    });
  }

  const QString query = trimSpaces(search_).toLower().normalized(QString::NormalizationForm_C);
  if (!query.isEmpty()) {
    std::erase_if(base, [&](const Book& b) {
      QStringList parts{b.title, b.author, b.series};
      QStringList names;
      for (const auto& c : b.collections) names << c;
      parts << names.join(u' ') << b.file;
      return !parts.join(u' ').toLower().normalized(QString::NormalizationForm_C).contains(query);
    });
  }
  return sorted(std::move(base));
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
  if (!search_.isEmpty()) text += QStringLiteral(" matching “") + search_ + QStringLiteral("”");
  if (hasFilters()) text += QStringLiteral(" · filtered");
  return text;
}

std::vector<Book> AppModel::selectedBooks() const {
  std::vector<Book> out;
  for (const Book* b : selectedBookRefs()) out.push_back(*b);
  return out;
}

std::vector<const Book*> AppModel::selectedBookRefs() const {
  const bool inTrash = isTrashRow(sidebar_);
  std::vector<const Book*> out;
  for (const Book& b : books_)
    if (selection_.contains(b.id) && b.trashed == inTrash) out.push_back(&b);
  return out;
}

namespace {

// The order people read lists in: digits by value, case and width apart only as a last resort.
int compareForPeople(const QString& a, const QString& b) {
  static thread_local QCollator loose = [] {
    QCollator c;
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  static thread_local QCollator strict = [] {
    QCollator c;
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseSensitive);
    return c;
  }();
  if (a == b) return 0;
  if (const int r = loose.compare(a, b)) return r;
  if (const int r = strict.compare(a, b)) return r;
  return QString::compare(a, b) < 0 ? -1 : 1;
}

}  // namespace

std::vector<Book> AppModel::sorted(std::vector<Book> list) const {
  switch (sort_) {
    case library::LibrarySort::added:
      std::stable_sort(list.begin(), list.end(),
                       [](const Book& a, const Book& b) { return a.addedDaysAgo < b.addedDaysAgo; });
      break;
    case library::LibrarySort::read:
      std::stable_sort(list.begin(), list.end(), [](const Book& a, const Book& b) {
        const auto ta = a.lastPlace ? a.lastPlace->readAt : std::nullopt;
        const auto tb = b.lastPlace ? b.lastPlace->readAt : std::nullopt;
        if (ta && tb) return *ta > *tb;
        if (ta || tb) return bool(ta);
        return a.lastPlace.has_value() && !b.lastPlace.has_value();
      });
      break;
    case library::LibrarySort::title:
      std::stable_sort(list.begin(), list.end(), [](const Book& a, const Book& b) {
        return compareForPeople(a.sortingTitle(), b.sortingTitle()) < 0;
      });
      break;
    case library::LibrarySort::author:
      std::stable_sort(list.begin(), list.end(), [](const Book& a, const Book& b) {
        return compareForPeople(a.authorSurname(), b.authorSurname()) < 0;
      });
      break;
  }
  return list;
}

void AppModel::clearSearchAndFilters() {
  setSearch(QString());
  setFilterAttention(false);
  setFilterOnReaders(false);
  setFilterLibraryOnly(false);
  setSidebar(SidebarItem::ofShelf(Shelf::all));
}

}  // namespace vesk::shell
