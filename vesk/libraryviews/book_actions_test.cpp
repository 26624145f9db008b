/*
 * Tests the books' menu at three stages: the entries computed from the model, the QMenu built from
 * them, and the effect of running one. The first two tests fill a model by hand and read the
 * result back at once. The last one goes through the library fixture, where a command's result has
 * to be waited for before it shows in the model. It gets its entries from bookActions too, so a
 * command runs there only if the menu would offer it in that state.
 */
#include "vesk/libraryviews/book_actions.h"

#include "vesk/backup/launch_problem.h"
#include "vesk/window/window_test_library.h"

#include <QMenu>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace vesk::libraryviews {
namespace {

using library::Book;
using library::SidebarItem;

// The menu as texts: "—" for a divider, the submenu's entries in brackets.
QStringList texts(const std::vector<BookAction>& items) {
  QStringList out;
  for (const auto& item : items) {
    if (item.kind == BookAction::Kind::divider) out << QStringLiteral("—");
    else out << item.text;
    // The bracketed text is a separate element after the submenu's own title, so one entry with
    // children adds two strings: "Add to Collection", then "[Sea & Sky, —, New Collection…]".
    if (!item.children.empty()) out << QStringLiteral("[") + texts(item.children).join(QStringLiteral(", ")) + "]";
  }
  return out;
}

Book actionBook(const QString& id, bool onReaders) {
  Book b;
  b.id = id;
  b.onReaders = onReaders;
  return b;
}

// One model serves all the cases; only the sidebar row and the ids change between them. Books a
// and b are on readers and c is not, so a set with all three must offer both reader commands,
// while a single book gets just the one that would change it.
TEST(BookActionsTest, ItemsFollowTheRowAndTheBooks) {
  shell::AppModel model(LaunchProblem::inUse());
  model.setBooks({actionBook("a", true), actionBook("b", true), actionBook("c", false)});
  model.setCollections({QStringLiteral("Sea & Sky")});
  const QString collections = QStringLiteral("[Sea & Sky, —, New Collection…]");
  struct Case {
    const char* name;
    SidebarItem row;
    QSet<QString> ids;
    QStringList expected;
  };
  // The edge cases matter most here. An empty set still gives "Put Back" in Trash but no entries
  // at all on a shelf. The id "zz" matches no book, yet it gets the single-book menu without
  // either reader command.
  const std::vector<Case> cases{
      {"trash, nothing", SidebarItem::trash(), {}, {"Put Back"}},
      {"trash, books", SidebarItem::trash(), {"a", "c"}, {"Put Back"}},
      {"nothing", SidebarItem::ofShelf(library::Shelf::all), {}, {}},
      {"one on readers",
       SidebarItem::ofShelf(library::Shelf::all),
       {"a"},
       {"Get Info", "Edit Book Information…", "Preview Reading Appearance…", "—", "Take Off Readers",
        "Add to Collection", collections, "—", "Show Original in Files", "Export Original…", "—", "Move to Trash"}},
      {"one off readers", SidebarItem::ofCollection("x"), {"c"},
       {"Get Info", "Edit Book Information…", "Preview Reading Appearance…", "—", "Put on Readers",
        "Add to Collection", collections, "—", "Show Original in Files", "Export Original…", "—", "Move to Trash"}},
      {"three, mixed",
       SidebarItem::ofShelf(library::Shelf::reading),
       {"a", "b", "c"},
       {"Put on Readers", "Take Off Readers", "Add to Collection", collections, "—", "Export Originals…", "—",
        "Move 3 Books to Trash"}},
      {"unknown id", SidebarItem::ofShelf(library::Shelf::all), {"zz"},
       {"Get Info", "Edit Book Information…", "Preview Reading Appearance…", "—", "Add to Collection", collections,
        "—", "Show Original in Files", "Export Original…", "—", "Move to Trash"}},
  };
  for (const Case& c : cases) {
    model.setSidebar(c.row);
    EXPECT_EQ(texts(bookActions(model, c.ids)), c.expected) << c.name;
  }
}

TEST(BookActionsTest, MenuShowsDataTextsAsTheyAre) {
  shell::AppModel model(LaunchProblem::inUse());
  model.setBooks({actionBook("a", true)});
  model.setCollections({QStringLiteral("Sea & Sky")});
  QWidget parent;
  QMenu* menu = bookActionsMenu(model, {}, {"a"}, &parent);
  QMenu* sub = nullptr;
  // The submenu is found by its having a menu, not by its title; the assertion below must stop the
  // test if there is none, since the lines after it dereference the pointer.
  for (QAction* action : menu->actions())
    if (action->menu()) sub = action->menu();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->actions().front()->text(), QStringLiteral("Sea && Sky"));
  EXPECT_EQ(sub->actions().back()->text(), QStringLiteral("New Collection…"));
}

class BookActionsLibrary : public window::test::WindowLibrary {};

// The steps build on one another: book a is taken off the readers, put back on, inspected and at
// last moved to Trash, each time with the menu computed afresh.
TEST_F(BookActionsLibrary, CommandsGoToTheModelWithTheWindowsUndo) {
  auto& model = open(false);
  addBook("a", "Alpha");
  addBook("b", "Beta");
  ASSERT_TRUE(until([&] { return model.books().size() == 2; }));
  QUndoStack undo;
  QStringList opened;
  window::WindowActions actions{&undo, [&](const QString& scene) { opened << scene; }, {}};
  // Runs the first top-level entry of the wanted kind. Entries inside the collections submenu
  // aren't searched, and a kind the menu doesn't offer is recorded as a failure without ending the
  // test.
  auto run = [&](BookAction::Kind kind, const QSet<QString>& ids) {
    for (const auto& item : bookActions(model, ids))
      if (item.kind == kind) return runBookAction(model, actions, item, ids);
    ADD_FAILURE() << "no item " << int(kind);
  };

  // The book has to start on the readers, or the menu would have no "Take Off Readers" to run.
  ASSERT_TRUE(model.book("a")->onReaders);
  run(BookAction::Kind::takeOffReaders, {"a"});
  ASSERT_TRUE(until([&] { return !model.book("a")->onReaders; }));
  EXPECT_EQ(undo.undoText(), QStringLiteral("Take Off Readers"));
  run(BookAction::Kind::putOnReaders, {"a"});
  ASSERT_TRUE(until([&] { return model.book("a")->onReaders; }));
  EXPECT_EQ(undo.undoText(), QStringLiteral("Put on Readers"));

  // Each of the three values starts different from what Get Info must leave behind, so a step it
  // skipped would show.
  model.setSelection({"b"});
  model.setShowInspector(false);
  model.setInspectorTab(library::InspectorTab::copies);
  run(BookAction::Kind::getInfo, {"a"});
  EXPECT_EQ(model.selection(), QSet<QString>{"a"});
  EXPECT_TRUE(model.showInspector());
  EXPECT_EQ(model.inspectorTab(), library::InspectorTab::overview);

  run(BookAction::Kind::previewAppearance, {"b"});
  EXPECT_EQ(model.appearanceBookID(), QStringLiteral("b"));
  EXPECT_EQ(opened, QStringList{"appearance"});

  run(BookAction::Kind::editInformation, {"b"});
  EXPECT_EQ(model.bookInfoSheet(), std::optional<QString>("b"));

  // Without an undo stack the command still runs.
  actions.undo = nullptr;
  run(BookAction::Kind::moveToTrash, {"a"});
  // A book in Trash stays in the model with its flag set; the pointer is tested first because the
  // condition is polled while the model changes.
  ASSERT_TRUE(until([&] { return model.book("a") && model.book("a")->trashed; }));
}

}  // namespace
}  // namespace vesk::libraryviews
