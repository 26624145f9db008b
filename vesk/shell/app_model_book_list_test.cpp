/*
 * Tests of the model's book list: which books a sidebar row, search and filters let through, in
 * what order, and with what title and subtitle. Models are built with LaunchProblem::inUse() and
 * get their books straight from setBooks. Expected lists are ids in order, so a wrong sort fails
 * as surely as a wrong filter. Two tests change one model step by step, and there the order of the
 * steps matters.
 */
#include "vesk/shell/app_model.h"

#include "vesk/database/test_printing.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>

namespace vesk::shell {
namespace {

using library::Book;
using library::SidebarItem;

Book book(const char* id, const char* title, const char* author, std::int64_t days = 1) {
  Book b;
  b.id = QString::fromLatin1(id);
  b.title = QString::fromUtf8(title);
  b.author = QString::fromUtf8(author);
  b.addedDaysAgo = days;
  return b;
}

std::vector<QString> ids(const std::vector<Book>& books) {
  std::vector<QString> out;
  for (const auto& b : books) out.push_back(b.id);
  return out;
}

std::vector<QString> list(std::initializer_list<const char*> names) {
  std::vector<QString> out;
  for (const char* n : names) out.push_back(QString::fromLatin1(n));
  return out;
}

// Five books, each placed to tell cases apart: emma is on a reader and in a collection, hobbit has
// a problem, wizard has a file name, gone is in Trash, and two has a blank author. Wizard at 7
// days and hobbit at 8 sit on either side of the limit for recent books.
class BookList : public ::testing::Test {
 protected:
  BookList() : model_(LaunchProblem::inUse()) {
    Book emma = book("emma", "Emma", "Jane Austen", 3);
    emma.collections = {QStringLiteral("Holiday")};
    emma.onReaders = true;
    Book hobbit = book("hobbit", "The Hobbit", "J. R. R. Tolkien", 8);
    hobbit.problem = QStringLiteral("Too large");
    Book wizard = book("wizard", "A Wizard of Earthsea", "Ursula K. Le Guin", 7);
    wizard.file = QStringLiteral("earthsea.epub");
    Book gone = book("gone", "Book 10", "", 1);
    gone.trashed = true;
    Book two = book("two", "Book 2", "", 1);
    model_.setBooks({emma, hobbit, wizard, gone, two});
  }
  // Members are built in this order and destroyed in reverse. QCoreApplication keeps referring to
  // argc_ and argv_, so they come before it, and the model lives entirely within the application's
  // lifetime.
  int argc_ = 1;
  char name_[8] = "test";
  char* argv_[1] = {name_};
  QCoreApplication app_{argc_, argv_};
  AppModel model_;
};

TEST_F(BookList, RowsFiltersAndSearch) {
  struct Case {
    const char* name;
    SidebarItem row;
    const char* search;
    bool attention, onReaders, libraryOnly;
    std::vector<QString> visible;
    const char* subtitle;
  };
  const SidebarItem all = SidebarItem::ofShelf(library::Shelf::all);
  // The search “  emma jane ” matches because title and author are joined by a space, “emma jane
  // austen”, and the ends of the query are trimmed; the subtitle still quotes it as typed. The two
  // reader filters exclude each other, so together they leave nothing.
  const std::vector<Case> cases = {
      {"library, newest first", all, "", false, false, false, list({"two", "emma", "wizard", "hobbit"}), "4 books"},
      {"recent: 7 in, 8 out", SidebarItem::ofShelf(library::Shelf::recent), "", false, false, false,
       list({"two", "emma", "wizard"}), "3 books"},
      {"attention", SidebarItem::ofShelf(library::Shelf::attention), "", false, false, false, list({"hobbit"}), "1 book"},
      {"collection", SidebarItem::ofCollection(QStringLiteral("Holiday")), "", false, false, false, list({"emma"}),
       "1 book"},
      {"collection names are exact", SidebarItem::ofCollection(QStringLiteral("holiday")), "", false, false, false, {},
       "0 books"},
      {"both reader filters", all, "", false, true, true, {}, "0 books · filtered"},
      {"search across title and author", all, "  emma jane ", false, false, false, list({"emma"}),
       "1 book matching “  emma jane ”"},
      {"search by file", all, "EARTHSEA.EPUB", false, false, false, list({"wizard"}),
       "1 book matching “EARTHSEA.EPUB”"},
      {"search by collection", all, "holi", false, false, false, list({"emma"}), "1 book matching “holi”"},
      {"trash ignores filters", SidebarItem::trash(), "", true, false, false, list({"gone"}),
       "Kept, with originals and notes, until you empty it. Books in Trash come off readers at their next sync."},
  };
  // Every case sets the row, the search and all three filters, so nothing carries over from the
  // case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_.setSidebar(c.row);
    model_.setSearch(QString::fromUtf8(c.search));
    model_.setFilterAttention(c.attention);
    model_.setFilterOnReaders(c.onReaders);
    model_.setFilterLibraryOnly(c.libraryOnly);
    EXPECT_EQ(ids(model_.visibleBooks()), c.visible);
    EXPECT_EQ(model_.listSubtitle(), QString::fromUtf8(c.subtitle));
  }
  // The last case left the Trash row and the attention filter on. The count depends on neither: it
  // is hobbit alone.
  EXPECT_EQ(model_.attentionCount(), 1);
}

TEST_F(BookList, Orders) {
  model_.setSort(library::LibrarySort::title);
  // Leading articles do not count here: if they did, “A Wizard of Earthsea” would come before
  // “Book 2”.
  EXPECT_EQ(ids(model_.visibleBooks()), list({"two", "emma", "hobbit", "wizard"}));
  model_.setSort(library::LibrarySort::author);
  // The blank author comes first, then Austen, Le Guin and Tolkien.
  EXPECT_EQ(ids(model_.visibleBooks()), list({"two", "emma", "wizard", "hobbit"}));
}

// Runs of digits compare by value, and letters as people read them, also where the program
// started in the C locale (Debian's own where none was chosen), whose collator orders by code.
TEST(BookOrder, TitlesCompareDigitsByValueInTheCLocale) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name};
  QCoreApplication app(argc, argv);
  const QLocale before;
  // Set before the model exists, and put back at the end so that later tests in the same process
  // keep their locale.
  QLocale::setDefault(QLocale::c());
  AppModel model(LaunchProblem::inUse());
  model.setBooks({book("491", "#491", ""), book("5", "#5", ""), book("540", "#540", ""), book("50", "#50", ""),
                  book("zola", "Zola", ""), book("ecole", "École", ""), book("apple", "apple", "")});
  model.setSort(library::LibrarySort::title);
  // Ordered by code, “#491” would precede “#5”, “Zola” would precede “apple”, and “École” would
  // come last.
  EXPECT_EQ(ids(model.visibleBooks()), list({"5", "50", "491", "540", "apple", "ecole", "zola"}));
  QLocale::setDefault(before);
}

// The list is kept between changes: each step changes one input after the list was read.
TEST_F(BookList, ListFollowsEachChange) {
  struct Step {
    const char* name;
    std::function<void(AppModel&)> change;
    std::vector<QString> visible;
  };
  auto renamed = [](AppModel& m) {
    auto books = m.books();
    for (auto& b : books)
      if (b.id == QStringLiteral("two")) b.title = QStringLiteral("Wuthering Heights");
    m.setBooks(books);
  };
  // Each step builds on the ones before. Clearing the search leaves the library-only filter on, so
  // emma stays out. After the title sort, two and more are both “Wuthering Heights” and keep the
  // order they have in the books.
  const std::vector<Step> steps = {
      {"search", [](AppModel& m) { m.setSearch(QStringLiteral("wuthering")); }, {}},
      {"a book's new title is searched", renamed, list({"two"})},
      {"a new book is searched",
       [](AppModel& m) {
         auto books = m.books();
         books.push_back(book("more", "Wuthering Heights", "Emily Brontë", 9));
         m.setBooks(books);
       },
       list({"two", "more"})},
      {"filter", [](AppModel& m) { m.setFilterLibraryOnly(true); }, list({"two", "more"})},
      {"search cleared", [](AppModel& m) { m.setSearch({}); }, list({"two", "wizard", "hobbit", "more"})},
      {"sort", [](AppModel& m) { m.setSort(library::LibrarySort::title); },
       list({"hobbit", "wizard", "two", "more"})},
      {"row", [](AppModel& m) { m.setSidebar(SidebarItem::ofShelf(library::Shelf::attention)); }, list({"hobbit"})},
  };
  // Reading the list first fills the kept copy, so the first step already has something stale to
  // replace.
  EXPECT_EQ(ids(model_.visibleBooks()), list({"two", "emma", "wizard", "hobbit"}));
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(model_);
    EXPECT_EQ(ids(model_.visibleBooks()), step.visible);
    // The subtitle starts with the count, so the text before its first space is compared: “2 books
    // matching …” gives 2.
    EXPECT_EQ(model_.listSubtitle().section(u' ', 0, 0).toInt(), static_cast<int>(step.visible.size()));
  }
}

TEST_F(BookList, TitlesAndSelection) {
  EXPECT_EQ(model_.listTitle(), QStringLiteral("Library"));
  // No reader “r1” was set up, so the title falls back to the general word.
  model_.setSidebar(SidebarItem::ofReader(QStringLiteral("r1")));
  EXPECT_EQ(model_.listTitle(), QStringLiteral("Reader"));
  // Both ids stay selected throughout; the row decides which of them counts. Gone is hidden in the
  // reader row, and emma is hidden in Trash.
  model_.setSelection({QStringLiteral("emma"), QStringLiteral("gone")});
  EXPECT_EQ(ids(model_.selectedBooks()), list({"emma"}));
  model_.setSidebar(SidebarItem::trash());
  EXPECT_EQ(ids(model_.selectedBooks()), list({"gone"}));
  model_.clearSearchAndFilters();
  EXPECT_EQ(model_.sidebar(), SidebarItem::ofShelf(library::Shelf::all));
}

}  // namespace
}  // namespace vesk::shell
