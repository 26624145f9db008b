#include "vesk/libraryviews/cover_grid.h"

#include "vesk/window/window_test_library.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk::libraryviews {
namespace {

class CoverGridTest : public window::test::WindowLibrary {
 protected:
  void SetUp() override {
    WindowLibrary::SetUp();
    auto& model = open(false);
    // Titles in the ids' order; no title is part of another book's file name.
    const char* titles[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"};
    for (int i = 0; i < 6; ++i) addBook(QString(QChar('a' + i)), QString::fromLatin1(titles[i]));
    ASSERT_TRUE(until([&] { return model.books().size() == 6; }));
    model.setSort(library::LibrarySort::title);
    rows_ = std::make_unique<BookListModel>(model);
    grid_ = std::make_unique<CoverGrid>(*rows_, window::WindowActions{});
    grid_->resize(900, 600);
    grid_->show();
  }
  void TearDown() override {
    grid_.reset();
    rows_.reset();
    WindowLibrary::TearDown();
  }
  int row(const char* id) const { return rows_->rowOf(QString::fromLatin1(id)); }

  std::unique_ptr<BookListModel> rows_;
  std::unique_ptr<CoverGrid> grid_;
};

TEST_F(CoverGridTest, ClicksFollowTheBrowserRules) {
  auto& model = *model_;
  ASSERT_EQ(row("a"), 0);
  using Set = QSet<QString>;
  struct Step {
    const char* what;
    int row;
    Qt::KeyboardModifiers modifiers;
    Set selection;
    std::optional<QString> anchor;
  };
  const std::vector<Step> steps{
      {"shift before any click is a plain click", row("b"), Qt::ShiftModifier, {"b"}, "b"},
      {"click", row("a"), {}, {"a"}, "a"},
      {"shift extends from the anchor", row("d"), Qt::ShiftModifier, {"a", "b", "c", "d"}, "a"},
      {"shift again measures from the same anchor", row("b"), Qt::ShiftModifier, {"a", "b"}, "a"},
      {"ctrl adds", row("f"), Qt::ControlModifier, {"a", "b", "f"}, "f"},
      {"ctrl on a selected book removes it alone", row("a"), Qt::ControlModifier, {"b", "f"}, "a"},
      {"empty space clears, the anchor stays", -1, {}, {}, "a"},
  };
  for (const Step& s : steps) {
    grid_->click(s.row, s.modifiers);
    EXPECT_EQ(model.selection(), s.selection) << s.what;
    EXPECT_EQ(grid_->anchor(), s.anchor) << s.what;
  }

  // The anchor's book filtered away: a shift-click is a plain click and moves the anchor.
  grid_->click(row("a"), {});
  model.setSearch(QStringLiteral("Echo"));
  ASSERT_EQ(rows_->rowCount(), 1);
  grid_->click(0, Qt::ShiftModifier);
  EXPECT_EQ(model.selection(), Set{"e"});
  EXPECT_EQ(grid_->anchor(), std::optional<QString>("e"));
}

TEST_F(CoverGridTest, MouseKeysAndMenus) {
  auto& model = *model_;
  const QRect b = grid_->cellRect(row("b"));
  ASSERT_EQ(grid_->bookAt(b.center()), row("b"));
  QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, b.center());
  EXPECT_EQ(model.selection(), QSet<QString>{"b"});
  QTest::mouseClick(grid_->viewport(), Qt::LeftButton, Qt::ControlModifier, grid_->cellRect(row("c")).center());
  EXPECT_EQ(model.selection(), (QSet<QString>{"b", "c"}));

  // A menu on an unselected book acts on it alone; a right click selects nothing.
  EXPECT_EQ(grid_->contextIds(row("e")), QSet<QString>{"e"});
  EXPECT_EQ(grid_->contextIds(row("c")), (QSet<QString>{"b", "c"}));
  QTest::mouseClick(grid_->viewport(), Qt::RightButton, {}, grid_->cellRect(row("e")).center());
  EXPECT_EQ(model.selection(), (QSet<QString>{"b", "c"}));

  // Ctrl+A takes the books shown, not the library.
  model.setSearch(QStringLiteral("Delta"));
  QTest::keyClick(grid_.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(model.selection(), QSet<QString>{"d"});

  model.setShowInspector(false);
  QTest::mouseDClick(grid_->viewport(), Qt::LeftButton, {}, grid_->cellRect(0).center());
  EXPECT_EQ(model.selection(), QSet<QString>{"d"});
  EXPECT_TRUE(model.showInspector());
}

// The keys walk the grid as a file browser's: arrows by cell and by row, Home and End, Shift
// extending from the anchor, Return showing the inspector; the first key takes the first book.
TEST_F(CoverGridTest, TheKeysWalkTheGrid) {
  auto& model = *model_;
  grid_->resize(560, 600);  // two rows of three
  const int columns = grid_->columnCount();
  ASSERT_EQ(columns, 3);
  grid_->setFocus();
  model.setSelection({});
  using Set = QSet<QString>;
  auto id = [&](int r) { return rows_->book(r).id; };
  struct Step {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Set selection;
  };
  const std::vector<Step> steps{
      {"the first key takes the first book", Qt::Key_Right, {}, {id(0)}},
      {"right", Qt::Key_Right, {}, {id(1)}},
      {"down a row", Qt::Key_Down, {}, {id(1 + columns)}},
      {"left", Qt::Key_Left, {}, {id(columns)}},
      {"up a row", Qt::Key_Up, {}, {id(0)}},
      {"up from the top row stays", Qt::Key_Up, {}, {id(0)}},
      {"end", Qt::Key_End, {}, {id(5)}},
      {"home", Qt::Key_Home, {}, {id(0)}},
      {"shift extends from the anchor", Qt::Key_Right, Qt::ShiftModifier, {id(0), id(1)}},
      {"and again", Qt::Key_Right, Qt::ShiftModifier, {id(0), id(1), id(2)}},
      {"a plain key starts afresh", Qt::Key_Left, {}, {id(1)}},
  };
  for (const Step& s : steps) {
    QTest::keyClick(grid_.get(), s.key, s.modifiers);
    EXPECT_EQ(model.selection(), s.selection) << s.what;
  }
  model.setShowInspector(false);
  QTest::keyClick(grid_.get(), Qt::Key_Return);
  EXPECT_TRUE(model.showInspector());
  EXPECT_EQ(model.selection(), Set{id(1)});
}

// With the keyboard's focus the current book wears the ring, and a selection made elsewhere comes
// into view.
TEST_F(CoverGridTest, TheCurrentBookShowsTheFocusAndASelectionComesIntoView) {
  grid_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(grid_.get()));
  model_->setSelection({QStringLiteral("b")});
  grid_->clearFocus();
  const QRect cell = grid_->cellRect(row("b")).adjusted(-6, -6, 6, 6);
  const QImage plain = grid_->viewport()->grab(cell).toImage();
  grid_->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(grid_->hasFocus());
  EXPECT_NE(grid_->viewport()->grab(cell).toImage(), plain);

  grid_->resize(900, 420);
  ASSERT_FALSE(grid_->viewport()->rect().contains(grid_->cellRect(row("f"))));
  model_->setSelection({QStringLiteral("f")});
  EXPECT_TRUE(grid_->viewport()->rect().contains(grid_->cellRect(row("f"))));
}

TEST_F(CoverGridTest, CellsAreReadByAssistiveTechnology) {
  QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(grid_.get());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->role(), QAccessible::List);
  ASSERT_EQ(grid->childCount(), 6);
  QAccessibleInterface* charlie = grid->child(row("c"));
  ASSERT_TRUE(charlie);
  EXPECT_EQ(charlie->role(), QAccessible::ListItem);
  EXPECT_TRUE(charlie->text(QAccessible::Name).startsWith(QStringLiteral("Charlie, ")));
  EXPECT_EQ(grid->indexOfChild(charlie), row("c"));
  const QRect cell = grid_->cellRect(row("c"));
  EXPECT_EQ(charlie->rect(), QRect(grid_->viewport()->mapToGlobal(cell.topLeft()), cell.size()));
  EXPECT_EQ(grid->childAt(charlie->rect().center().x(), charlie->rect().center().y()), charlie);
  EXPECT_FALSE(charlie->state().selected);
  charlie->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(model_->selection(), QSet<QString>{"c"});
  EXPECT_TRUE(charlie->state().selected);
}

TEST_F(CoverGridTest, ColumnsFitTheWidth) {
  struct Case {
    int width;
    int columns;
  };
  for (const Case& c : {Case{400, 2}, Case{900, 5}, Case{200, 1}}) {
    grid_->resize(c.width, 600);
    EXPECT_EQ(grid_->columnCount(), c.columns) << c.width;
    const QRect first = grid_->cellRect(0);
    EXPECT_EQ(first.left(), CoverGrid::kInsetX);
    EXPECT_EQ(first.top(), CoverGrid::kInsetY);
  }
}

}  // namespace
}  // namespace vesk::libraryviews
