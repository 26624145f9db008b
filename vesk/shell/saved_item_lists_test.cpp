/*
 * Checks how saved items are filtered, searched, counted and picked, using four items the fixture
 * builds afresh for each test. Both tests first pass them through activeSavedItems, which drops
 * the removed item and lays unsaved notes over stored ones, then feed that list to the functions
 * under test. Results are mostly compared as lists of ids, so order counts as well as membership.
 */
#include "vesk/shell/saved_item_lists.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace vesk::shell {
namespace {

using library::SavedItem;
using library::SavedKind;

// Leaves bookID, hasConflict and removed at their defaults; the fixture sets them where needed. A
// null reader is what the "here" filter below matches.
SavedItem item(const char* id, const char* book, std::optional<QString> reader, SavedKind kind, const char* quote,
               const char* note = "", const char* author = "Ada Lindqvist") {
  SavedItem s;
  s.id = id;
  s.book = book;
  s.readerID = std::move(reader);
  s.kind = kind;
  s.quote = quote;
  s.note = note;
  s.author = author;
  return s;
}

QStringList ids(const std::vector<SavedItem>& items) {
  QStringList out;
  for (const SavedItem& s : items) out << s.id;
  return out;
}

QStringList ids(const std::vector<const SavedItem*>& items) {
  QStringList out;
  for (const SavedItem* s : items) out << s->id;
  return out;
}

// The pointers aim into the given vector, so it must outlive the result and not be resized
// meanwhile.
std::vector<const SavedItem*> refs(const std::vector<SavedItem>& items) {
  std::vector<const SavedItem*> out;
  for (const SavedItem& s : items) out.push_back(&s);
  return out;
}

class SavedItemListsTest : public ::testing::Test {
 protected:
  SavedItemListsTest() {
    items = {item("a", "Maps", QString("myvesk"), SavedKind::passage, "A map is a promise"),
             item("b", "Rivers", std::nullopt, SavedKind::bookmark, ""),
             item("c", "Maps", QString("desk"), SavedKind::passage, "Solid lines", "", "Jun Okada"),
             item("gone", "Maps", QString("myvesk"), SavedKind::passage, "Removed")};
    // Two books share the title "Maps".
    items[0].bookID = items[3].bookID = QString("m1");
    items[1].bookID = QString("r1");
    // Same title as m1 but another id, so filtering on m1 must find a and not c.
    items[2].bookID = QString("m2");
    items[2].hasConflict = true;  // two current versions, empty note
    items[3].removed = true;
  }
  std::vector<SavedItem> items;
};

TEST_F(SavedItemListsTest, FiltersAndSearchNarrowInOrder) {
  const auto active = activeSavedItems(items, {{"b", "remember the bridge"}});
  ASSERT_EQ(ids(active), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(active[1].note, "remember the bridge") << "an unsaved note shows in place of the stored one";

  struct Case {
    const char* name;
    SavedItemFilters filters;
    QStringList expected;
  };
  // The notes case keeps b for its unsaved note and c for its conflict; a has neither. In the line
  // break case, a trimmed search would be "map" and match a's quote, so the empty result shows
  // that the break is kept.
  const Case cases[] = {
      {"no filters", {}, {"a", "b", "c"}},
      {"a book, by id", {QString("m1"), {}, {}, false, {}}, {"a"}},
      {"made here", {{}, QString("here"), {}, false, {}}, {"b"}},
      {"one reader", {{}, QString("desk"), {}, false, {}}, {"c"}},
      {"bookmarks", {{}, {}, library::SavedFilter::bookmarks, false, {}}, {"b"}},
      {"notes keep a conflict with an empty note", {{}, {}, library::SavedFilter::notes, false, {}}, {"b", "c"}},
      {"to check", {{}, {}, {}, true, {}}, {"c"}},
      {"search finds the unsaved note", {{}, {}, {}, false, "BRIDGE"}, {"b"}},
      {"search trims spaces and ignores case", {{}, {}, {}, false, "  \tokada "}, {"c"}},
      {"a search of spaces shows everything", {{}, {}, {}, false, "   "}, {"a", "b", "c"}},
      {"a line break is searched for", {{}, {}, {}, false, "\nmap"}, {}},
  };
  // Built in the order of active, one text per item; both overloads must give the same answer.
  std::vector<QString> texts;
  for (const SavedItem& s : active) texts.push_back(savedSearchText(s));
  for (const Case& c : cases) {
    EXPECT_EQ(ids(visibleSavedItems(active, c.filters)), c.expected) << c.name;
    EXPECT_EQ(ids(visibleSavedItems(active, c.filters, texts)), c.expected) << c.name << ", texts folded once";
  }
}

TEST_F(SavedItemListsTest, BooksCountsAndSelection) {
  const auto active = activeSavedItems(items, {});
  EXPECT_EQ(savedItemBooks(active), (std::vector<SavedBookChoice>{
                                        {"m1", "Maps \u00B7 Ada Lindqvist"}, {"r1", "Rivers"}, {"m2", "Maps \u00B7 Jun Okada"}}));
  // An item of no book in the library offers no entry.
  auto loose = active;
  // item() sets no bookID, so this fourth item must leave the choices at three.
  loose.push_back(item("d", "Elsewhere", std::nullopt, SavedKind::bookmark, ""));
  EXPECT_EQ(savedItemBooks(loose).size(), 3u);
  EXPECT_EQ(savedToCheckCount(active), 1);
  // An empty selection means the whole list.
  EXPECT_EQ(ids(selectedSavedItems(refs(active), {})), (QStringList{"a", "b", "c"}));
  // The result follows the list's order, not the selection's, and an id absent from the list is
  // ignored.
  EXPECT_EQ(ids(selectedSavedItems(refs(active), {"c", "a", "gone"})), (QStringList{"a", "c"}));
  EXPECT_EQ(savedItemCountText(1), "1 item");
  EXPECT_EQ(savedItemCountText(3), "3 items");
}

}  // namespace
}  // namespace vesk::shell
