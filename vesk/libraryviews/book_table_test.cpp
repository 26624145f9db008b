/*
 * Tests the book table against an app model, and the width-sharing and drawing helpers by
 * themselves. Fixture tests open a model, build a BookListModel on it and a BookTable on that;
 * being locals, they are destroyed in reverse, so the table goes before the rows it refers to. A
 * test then drives one side, by mouse and key events or by the model's setters, and checks the
 * other. Books come either through the library, which takes waiting, or straight through setBooks.
 * Tables are resized and shown before a test relies on positions.
 */
#include "vesk/libraryviews/book_table.h"

#include "vesk/libraryviews/book_cells.h"
#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/palette.h"
#include "vesk/window/window_test_library.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vesk::libraryviews {
namespace {

using library::LibrarySort;
using shell::AppModel;

// Adds to the window library fixture what these tests share: ways to fill the model, and readers
// and clickers for the table's header.
class BookTableTest : public window::test::WindowLibrary {
 protected:
  // Books added here reach the model later, so the call waits until all are there; with a count of
  // 0 it gives an empty model for setBooks. EXPECT is used because ASSERT can't return from a
  // function with a result.
  AppModel& openWith(int count) {
    auto& model = open(false);
    for (int i = 0; i < count; ++i) addBook(QStringLiteral("b%1").arg(i), QStringLiteral("Book %1").arg(i));
    EXPECT_TRUE(until([&] { return static_cast<int>(model.books().size()) == count; }));
    return model;
  }

  // Two hundred books k000 … k199, titled by `title`, set straight into the model.
  static std::vector<library::Book> twoHundredBooks(const std::function<QString(int, const QString&)>& title) {
    std::vector<library::Book> books;
    for (int i = 0; i < 200; ++i) {
      library::Book b;
      // Padded to three digits, so the order of the ids as text is also their order as numbers:
      // k009 comes before k010.
      b.id = QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0'));
      b.title = title(i, b.id);
      books.push_back(b);
    }
    return books;
  }

  // Reads from left to right as laid out, so a comparison checks the columns' order as well as
  // which are shown.
  static QStringList shownColumns(const BookTable& table) {
    QStringList out;
    const QHeaderView* header = table.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
      const int logical = header->logicalIndex(visual);
      if (!header->isSectionHidden(logical))
        out << QString::fromLatin1(bookColumn(static_cast<BookColumn>(logical)).id);
    }
    return out;
  }

  void clickHeader(BookTable& table, BookColumn column) {
    QHeaderView* header = table.horizontalHeader();
    // Ten pixels inside the section's left edge, away from the border where a press would start a
    // resize. The section has to be shown and in view.
    const int x = header->sectionViewportPosition(int(column)) + 10;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }

  // A member, so it outlives the tables that get its address, which are locals of the tests.
  QUndoStack undo_;
};

TEST_F(BookTableTest, ColumnsStartAtTheirDefaultsAndComeBackAsTheUserLeftThem) {
  auto& model = openWith(1);
  BookListModel rows(model);
  {
    // This table lives only in the inner block: by the time the second one is built, it can know
    // the layout only from the settings.
    BookTable table(rows, {});
    EXPECT_EQ(shownColumns(table), (QStringList{"title", "reading", "copy"}));
    table.setCompact(true);
    EXPECT_EQ(shownColumns(table), (QStringList{"title", "author", "reading", "copy"}));
    table.setCompact(false);

    table.setColumnShown(BookColumn::reading, false);
    table.setColumnShown(BookColumn::added, true);
    table.setColumnShown(BookColumn::title, false);  // Title stays
    // Moving and resizing through the header emits the same signals as a drag, so these lines also
    // exercise the saving.
    table.horizontalHeader()->moveSection(table.horizontalHeader()->visualIndex(int(BookColumn::copy)), 0);
    table.horizontalHeader()->resizeSection(int(BookColumn::title), 400);
    table.horizontalHeader()->resizeSection(int(BookColumn::copy), 20);  // below its minimum
    // Back at the column's minimum, though On Readers isn't the last column any more and nothing
    // gives it spare room.
    EXPECT_EQ(table.horizontalHeader()->sectionSize(int(BookColumn::copy)), 160);
    table.setCompact(true);
    // Author returns in the compact list, since no choice was stored for it, and sits in its own
    // place because the stored order includes hidden columns. Reading stays hidden in both
    // densities.
    EXPECT_EQ(shownColumns(table), (QStringList{"copy", "title", "author", "added"}));

    QMenu* menu = table.headerMenu(nullptr);
    QStringList entries;
    for (QAction* a : menu->actions()) entries << a->text();
    // Never popped up, so it doesn't delete itself.
    delete menu;
    EXPECT_EQ(entries, (QStringList{"Author", "Reading", "On Readers", "Added", "Format"}));
  }
  BookTable again(rows, {});  // a new window, wide enough for the widths it was left with
  again.resize(1200, 400);
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  EXPECT_EQ(shownColumns(again), (QStringList{"copy", "title", "added"}));
  // At 1200 wide nothing has to give way; the spare room goes to Added, the last column, and Title
  // has exactly its stored width.
  EXPECT_EQ(again.horizontalHeader()->sectionSize(int(BookColumn::title)), 400);
  // The stored JSON is compact, so there is no space after the colon.
  EXPECT_TRUE(QSettings().value("libraryColumns").toByteArray().contains("\"reading\":false"));
}

TEST_F(BookTableTest, TheLastColumnTakesTheRoomTheOthersLeaveDownToItsMinimum) {
  auto& model = openWith(1);
  BookListModel rows(model);
  BookTable table(rows, {});
  QHeaderView* header = table.horizontalHeader();
  const int title = int(BookColumn::title), reading = int(BookColumn::reading), copy = int(BookColumn::copy);
  const int minimum = bookColumn(BookColumn::copy).minimumWidth;
  // In viewport coordinates, so equality with the viewport's width means the column ends exactly
  // at the edge.
  auto rightEdge = [&](int logical) { return header->sectionViewportPosition(logical) + header->sectionSize(logical); };
  auto laidOutAt = [&](int width) {
    table.resize(width, 400);
    table.show();
    // Lets pending events run, so the layout has settled before sizes are read.
    QCoreApplication::processEvents();
  };

  // Leaves On Readers about 200 above its minimum, so it can both fill the room and absorb what
  // Reading gives up later.
  laidOutAt(header->sectionSize(title) + header->sectionSize(reading) + minimum + 200);
  EXPECT_EQ(rightEdge(copy), table.viewport()->width());
  EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);

  // A column the user narrows keeps its width; the last one takes up the room, and its own
  // width isn't stored.
  header->resizeSection(reading, header->sectionSize(reading) - 50);
  EXPECT_EQ(rightEdge(copy), table.viewport()->width());
  const ColumnCustomization stored = ColumnCustomization::load();
  EXPECT_EQ(stored.widths.value(QStringLiteral("reading")), header->sectionSize(reading));
  EXPECT_FALSE(stored.widths.contains(QStringLiteral("copy")));

  // Too narrow for all: the last column stops at its minimum and the table scrolls.
  laidOutAt(header->sectionSize(title) + header->sectionSize(reading));
  EXPECT_EQ(header->sectionSize(copy), minimum);
  // A positive maximum means the columns together are wider than the viewport.
  EXPECT_GT(table.horizontalScrollBar()->maximum(), 0);

  // Moved off the end, it has its own width again and the new last column fills.
  laidOutAt(1200);
  header->moveSection(header->visualIndex(copy), 0);
  // No width was ever stored for On Readers, so off the end it falls back to the list default.
  EXPECT_EQ(header->sectionSize(copy), bookColumn(BookColumn::copy).listWidth);
  EXPECT_EQ(rightEdge(reading), table.viewport()->width());
}

TEST(ShareColumnRoom, OthersGiveWayBeforeOnReadersAndNoneBelowItsMinimum) {
  struct Case {
    const char* what;
    std::vector<ColumnRoom> columns;
    int room;
    std::vector<int> widths;
  };
  // The fields are wanted width, minimum and whether the column keeps longer. Together the three
  // want 810 and need at least 500, so the rooms below fall on either side of both numbers. In a
  // room of 540, 270 are missing: Title and Reading give their whole 110 each, and On Readers the
  // last 50, from 250 to 200.
  const ColumnRoom title{330, 220}, reading{230, 120}, copy{250, 160, true};
  const Case cases[] = {
      {"room to spare goes to the last", {title, reading, copy}, 900, {330, 230, 340}},
      {"exactly enough", {title, reading, copy}, 810, {330, 230, 250}},
      // The library column of the window at its default size, less the scroll bar.
      {"short: title and reading give way in proportion", {title, reading, copy}, 712, {281, 181, 250}},
      {"shorter still: On Readers too, to its minimum", {title, reading, copy}, 440, {220, 120, 160}},
      {"shorter: On Readers down to part of its slack", {title, reading, copy}, 540, {220, 120, 200}},
      {"below every minimum: all at theirs", {title, reading, copy}, 300, {220, 120, 160}},
      {"a wish below the minimum counts as the minimum", {{50, 70}, copy}, 400, {70, 330}},
      {"a pinned column keeps its width", {{300, 300}, reading, copy}, 600, {300, 120, 180}},
      {"none shown", {}, 500, {}},
  };
  for (const Case& c : cases) {
    const auto widths = shareColumnRoom(c.columns, c.room);
    EXPECT_EQ(widths, c.widths) << c.what;
    int total = 0;
    for (int w : widths) total += w;
    // Below the minimums the total is larger than the room, so the exact fill is checked only if
    // some column is above its own. A case without columns is left out as well.
    bool atMinimum = true;
    for (std::size_t i = 0; i < widths.size(); ++i) atMinimum = atMinimum && widths[i] == std::max(c.columns[i].minimum, 0);
    if (!widths.empty() && !atMinimum) {
      EXPECT_EQ(total, c.room) << c.what << ": the columns fill the room exactly";
    }
  }
}

TEST_F(BookTableTest, HeaderClicksFoldIntoTheModelsSort) {
  auto& model = openWith(2);
  BookListModel rows(model);
  BookTable table(rows, {});
  // Format is hidden by default and has to be shown to be clicked; the wide window keeps each
  // clicked section in view.
  table.setColumnShown(BookColumn::format, true);
  table.resize(1400, 400);
  table.show();
  QHeaderView* header = table.horizontalHeader();

  clickHeader(table, BookColumn::reading);
  EXPECT_EQ(model.sort(), LibrarySort::read);
  // A second click on the same column changes neither the sort nor its direction, though the
  // header would turn its own arrow round.
  clickHeader(table, BookColumn::reading);
  EXPECT_EQ(model.sort(), LibrarySort::read);
  EXPECT_EQ(header->sortIndicatorSection(), int(BookColumn::reading));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

  for (BookColumn column : {BookColumn::format, BookColumn::copy}) {
    // Starts from another sort each time, so the click has to bring about the change.
    model.setSort(LibrarySort::title);
    clickHeader(table, column);
    EXPECT_EQ(model.sort(), LibrarySort::added);
    // The arrow goes to Added, the column of the resulting sort, although Added is hidden here and
    // another column was clicked.
    EXPECT_EQ(header->sortIndicatorSection(), int(BookColumn::added));
  }

  struct Case {
    LibrarySort sort;
    BookColumn column;
    Qt::SortOrder order;
  };
  for (const Case& c : {Case{LibrarySort::title, BookColumn::title, Qt::AscendingOrder},
                        Case{LibrarySort::author, BookColumn::author, Qt::AscendingOrder},
                        Case{LibrarySort::read, BookColumn::reading, Qt::DescendingOrder},
                        Case{LibrarySort::added, BookColumn::added, Qt::AscendingOrder}}) {
    model.setSort(c.sort);  // from the menu bar
    EXPECT_EQ(header->sortIndicatorSection(), int(c.column));
    EXPECT_EQ(header->sortIndicatorOrder(), c.order);
  }
}

TEST_F(BookTableTest, SelectionFollowsTheModelBothWaysAndSurvivesARebuild) {
  auto& model = openWith(4);
  BookListModel rows(model);
  BookTable table(rows, {});
  table.resize(900, 400);
  table.show();
  // From the model to the table; the selectRow below goes the other way.
  model.setSelection({"b1", "b3"});
  EXPECT_EQ(rows.ids(table.selectionModel()->selection()), (QSet<QString>{"b1", "b3"}));

  table.selectRow(rows.rowOf("b2"));
  EXPECT_EQ(model.selection(), QSet<QString>{"b2"});

  // New data for the same books keeps the selection.
  model.setSearch(QStringLiteral(""));
  auto books = model.books();
  // Only a field of one book changes, so the rows keep their books and the selection has no reason
  // to move.
  books[0].progress = 50;
  model.setBooks(books);
  EXPECT_EQ(rows.ids(table.selectionModel()->selection()), QSet<QString>{"b2"});
  EXPECT_EQ(model.selection(), QSet<QString>{"b2"});
}

TEST_F(BookTableTest, AResetKeepsTheFirstShownBookInView) {
  auto& model = openWith(0);
  // The titles let a search split the list in half: Even matches the 100 books with even numbers,
  // k100 among them.
  auto books = twoHundredBooks(
      [](int i, const QString& id) { return (i % 2 ? QStringLiteral("Odd ") : QStringLiteral("Even ")) + id; });
  for (library::Book& b : books) b.progress = 7;
  // All books have the same progress, but k007 alone gets the reading status, and its description
  // is the one read below.
  books[7].status = library::ReadingStatus::reading;
  model.setBooks(books);
  BookListModel rows(model);
  BookTable table(rows, {});
  table.resize(900, 400);
  table.show();
  EXPECT_EQ(rows.data(rows.index(rows.rowOf("k007"), int(BookColumn::reading)), Qt::AccessibleDescriptionRole),
            QStringLiteral("7 percent read"));
  table.scrollTo(rows.index(rows.rowOf("k100"), 0), QAbstractItemView::PositionAtTop);
  // Checks the starting point, so the last line can't pass without the view having been scrolled.
  ASSERT_EQ(rows.book(table.rowAt(0)).id, QStringLiteral("k100"));
  model.setSearch(QStringLiteral("Even"));  // another list that still holds k100
  ASSERT_EQ(rows.rowCount(), 100);
  EXPECT_EQ(rows.book(table.rowAt(0)).id, QStringLiteral("k100"));
}

// A selection made elsewhere (an import's new books, the grid) comes into view and is where the
// keys go on from; Home and End go to the first and last book. Before, the list kept its place and
// its current row at the top, so Tab showed nothing and Down selected the second book.
TEST_F(BookTableTest, ASelectionMadeElsewhereComesIntoViewAndTheKeysGoOnFromIt) {
  auto& model = openWith(0);
  auto books = twoHundredBooks([](int, const QString& id) { return QStringLiteral("Book ") + id; });
  model.setBooks(books);
  BookListModel rows(model);
  BookTable table(rows, {});
  table.resize(900, 400);
  table.show();
  auto shown = [&](const QString& id) {
    // The row's first cell has to lie wholly inside the viewport; a row cut off at an edge doesn't
    // count as shown.
    return table.viewport()->rect().contains(table.visualRect(rows.index(rows.rowOf(id), 0)));
  };
  // Without this, the check after the selection could pass with no scrolling at all.
  ASSERT_FALSE(shown("k150"));
  model.setSelection({"k150"});
  EXPECT_TRUE(shown("k150"));
  // Coming into view isn't enough: the current index has to move too, as the arrow keys start from
  // it.
  EXPECT_EQ(table.currentIndex().row(), rows.rowOf("k150"));
  table.setFocus();
  QTest::keyClick(&table, Qt::Key_Down);
  EXPECT_EQ(model.selection(), QSet<QString>{"k151"});
  QTest::keyClick(&table, Qt::Key_End);
  // Plain End, without Ctrl, has to reach the last book; moveCursor adds the modifier.
  EXPECT_EQ(model.selection(), QSet<QString>{"k199"});
  EXPECT_TRUE(shown("k199"));
  QTest::keyClick(&table, Qt::Key_Home);
  EXPECT_EQ(model.selection(), QSet<QString>{"k000"});

  // A book whose row comes with a later list is shown once it is there.
  library::Book late;
  late.id = QStringLiteral("k200");
  late.title = QStringLiteral("Book k200");
  // k200 has no row yet, so revealSelection can only count it as unlisted. setBooks then brings
  // the row, and the table's handler for the new list scrolls to it.
  model.setSelection({"k200"});
  books.push_back(late);
  model.setBooks(books);
  EXPECT_TRUE(shown("k200"));
  EXPECT_EQ(rows.ids(table.selectionModel()->selection()), QSet<QString>{"k200"});
}

// Under Sort By Author a new book comes without its author, which its preparation fills in
// later: its row moves, and the selected row the person was shown stays in view, the keys going
// on from it. A selected row scrolled out of view by the person isn't brought back.
TEST_F(BookTableTest, ASelectedBookInViewThatMovesInTheOrderStaysInView) {
  auto& model = openWith(0);
  auto books = twoHundredBooks([](int, const QString& id) { return QStringLiteral("Book ") + id; });
  // Numbered authors make the order under this sort the same as that of the ids, so a new author's
  // place is known beforehand.
  for (std::size_t i = 0; i < books.size(); ++i) books[i].author = QStringLiteral("Ann M%1").arg(i, 3, 10, QLatin1Char('0'));
  model.setSort(LibrarySort::author);
  library::Book added;
  added.id = QStringLiteral("new");
  added.title = QStringLiteral("New");  // no author yet: first in the order
  struct Case {
    const char* name;
    QString author;
    bool scrolledAway;
    bool shownAfter;
  };
  // Ann M150x sorts just after Ann M150, in the middle of the list, and Zoe Zyl after all the
  // Anns. The third case repeats the first move with the row out of view beforehand.
  const Case cases[] = {
      {"to the end", QStringLiteral("Zoe Zyl"), false, true},
      {"to the middle", QStringLiteral("Ann M150x"), false, true},
      {"scrolled away by the person", QStringLiteral("Zoe Zyl"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The author set in the previous round is cleared, so the book starts at the top again.
    added.author.clear();
    std::vector<library::Book> list = books;
    list.push_back(added);
    model.setBooks(list);
    // Built anew in each round over the same model, so no scroll position or current row is
    // carried over.
    BookListModel rows(model);
    BookTable table(rows, {});
    table.resize(900, 400);
    table.show();
    auto shown = [&](const QString& id) {
      return table.viewport()->rect().contains(table.visualRect(rows.index(rows.rowOf(id), 0)));
    };
    model.setSelection({"new"});
    ASSERT_EQ(rows.rowOf("new"), 0);
    ASSERT_TRUE(shown("new"));
    // With row 100 at the top, row 0 is out of view when the list changes, so the table doesn't
    // remember it as a book to follow.
    if (c.scrolledAway) table.scrollTo(rows.index(100, 0), QAbstractItemView::PositionAtTop);
    list.back().author = c.author;
    model.setBooks(list);
    // The row has to have moved well beyond one screenful, or staying in view would prove nothing.
    ASSERT_GT(rows.rowOf("new"), 100);
    EXPECT_EQ(shown("new"), c.shownAfter);
    if (!c.shownAfter) continue;
    EXPECT_EQ(table.currentIndex().row(), rows.rowOf("new"));
    table.setFocus();
    QTest::keyClick(&table, Qt::Key_Up);
    // Up leads to the book above the new place, which shows that the current row moved along. It
    // also leaves another book selected, so selecting the new one is a real change in the next
    // round.
    EXPECT_EQ(model.selection(), QSet<QString>{rows.book(rows.rowOf("new") - 1).id});
  }
}

// With the keyboard's focus, a current row that isn't selected wears the ring: the focus shows
// even when nothing is selected.
TEST_F(BookTableTest, TheCurrentRowShowsTheFocusWhenNothingIsSelected) {
  auto& model = openWith(3);
  BookListModel rows(model);
  BookTable table(rows, {});
  table.resize(900, 400);
  table.show();
  table.activateWindow();
  // A widget has the focus only while its window is active, so the comparison has to wait for
  // that.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&table));
  model.setSelection({});
  // NoUpdate makes the row current without selecting it, the one state in which the ring is drawn.
  table.selectionModel()->setCurrentIndex(rows.index(1, 0), QItemSelectionModel::NoUpdate);
  table.clearFocus();
  const QRect row(0, table.rowViewportPosition(1), table.viewport()->width(), table.rowHeight(1));
  // The same row without the focus; the two pictures can differ only by what the focus adds.
  const QImage plain = table.viewport()->grab(row).toImage();
  table.setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(table.hasFocus());
  EXPECT_NE(table.viewport()->grab(row).toImage(), plain);
  // Taking the focus by Tab must not select anything.
  EXPECT_TRUE(model.selection().isEmpty());
}

TEST_F(BookTableTest, DoubleClickAndReturnSelectAndShowTheInspector) {
  auto& model = openWith(3);
  BookListModel rows(model);
  BookTable table(rows, {});
  table.resize(900, 400);
  table.show();
  model.setShowInspector(false);
  const int row = rows.rowOf("b1");
  const QPoint at = table.visualRect(rows.index(row, int(BookColumn::title))).center();
  QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, at);
  // Aimed at the title cell, away from the checkbox, where a double click is ignored.
  QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(model.selection(), QSet<QString>{"b1"});
  EXPECT_TRUE(model.showInspector());

  model.setShowInspector(false);
  // Return acts on the whole selection, so both books have to stay selected when the inspector
  // opens.
  model.setSelection({"b0", "b2"});
  QTest::keyClick(&table, Qt::Key_Return);
  EXPECT_EQ(model.selection(), (QSet<QString>{"b0", "b2"}));
  EXPECT_TRUE(model.showInspector());
}

TEST_F(BookTableTest, TheCheckboxActsOnItsOwnBookOnly) {
  auto& model = openWith(2);
  addBook("t", "Gone", true);
  ASSERT_TRUE(until([&] { return model.books().size() == 3; }));
  BookListModel rows(model);
  // The undo stack is passed in here, so the change made by the checkbox can be counted on it.
  BookTable table(rows, {&undo_, {}, {}});
  table.resize(1000, 400);
  table.show();
  // Both books are selected so the test can tell an action on the clicked book from one on the
  // selection.
  model.setSelection({"b0", "b1"});
  const int row = rows.rowOf("b0");
  const QRect cell = table.visualRect(rows.index(row, int(BookColumn::copy)));
  const QRect box = onReadersCheckRect(cell, rows.book(row), false);
  // An empty rectangle would make the click below land at a meaningless point.
  ASSERT_FALSE(box.isEmpty());
  QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, box.center());
  // The change reaches the model later, so it is waited for.
  ASSERT_TRUE(until([&] { return !model.book("b0")->onReaders; }));
  EXPECT_TRUE(model.book("b1")->onReaders);
  // One click makes one step to undo.
  EXPECT_EQ(undo_.count(), 1);
  EXPECT_EQ(undo_.undoText(), QStringLiteral("Take Off Readers"));
  EXPECT_EQ(model.selection(), (QSet<QString>{"b0", "b1"}));  // the click selected nothing

  // The book added with true as its last argument gets no checkbox in either density, and an empty
  // rectangle contains no point, so a click there can't change it.
  EXPECT_TRUE(onReadersCheckRect(cell, *model.book("t"), false).isEmpty());
  EXPECT_TRUE(onReadersCheckRect(cell, *model.book("t"), true).isEmpty());
  EXPECT_NE(onReadersHelp(true), onReadersHelp(false));
}

TEST_F(BookTableTest, RowsGrowToHoldTheStatusListAndItsCheckbox) {
  auto& model = open(false);
  const auto book = [](const char* id, library::CopyStatus copy, std::vector<const char*> readers) {
    library::Book b;
    b.id = QString::fromUtf8(id);
    b.title = b.id;
    b.copy = copy;
    b.onReaders = true;
    for (const char* reader : readers) {
      library::ReaderPresence p;
      p.readerID = p.reader = QString::fromUtf8(reader);
      p.status = copy;
      // One presence for each reader, each with the copy's own status, which gives the status list
      // its lines.
      b.presences.push_back(p);
    }
    return b;
  };
  library::Book four = book("four", library::CopyStatus::attention, {"Desk", "Bag", "Bed", "Train"});
  // A single letter, which gives the warning line checked at the end its count of 1.
  four.missingGlyphs = QStringLiteral("\u0416");
  // The first book needs more room than the default row offers and the second doesn't, so both
  // sides of the minimum height are covered.
  model.setBooks({four, book("one", library::CopyStatus::on, {"Desk"})});
  BookListModel rows(model);
  BookTable table(rows, {&undo_, {}, {}});
  table.resize(1000, 600);
  table.show();
  const QFont font = window::textFont(window::TextStyle::callout);
  for (const char* id : {"four", "one"}) {
    const int row = rows.rowOf(QString::fromUtf8(id));
    ASSERT_GE(row, 0);
    const QRect cell = table.visualRect(rows.index(row, int(BookColumn::copy)));
    const auto lines = window::statusListRows(rows.book(row), window::StatusListStyle::full);
    const int block = qCeil(statusRowsHeight(lines, window::StatusListStyle::full, font));
    // The block is taken as centred in its cell: 40 high in a row of 54, it would start 7 below
    // the top. A block taller than the row makes this negative and fails the first check.
    const int top = cell.top() + (cell.height() - block) / 2;
    // The warning line and the last reader's line lie inside the row, and so does the checkbox.
    EXPECT_GE(top, cell.top()) << id;
    // QRect::bottom() is the last row of pixels inside, one less than top plus height, hence the +
    // 1.
    EXPECT_LE(top + block, cell.bottom() + 1) << id;
    EXPECT_TRUE(cell.contains(onReadersCheckRect(cell, rows.book(row), false))) << id;
  }
  EXPECT_EQ(window::statusListRows(rows.book(rows.rowOf("four")), window::StatusListStyle::full).front().text,
            QStringLiteral("1 letter shows as boxes"));
  EXPECT_EQ(table.rowHeight(rows.rowOf("one")), 54);
  EXPECT_GT(table.rowHeight(rows.rowOf("four")), 54);
  table.setCompact(true);
  // The compact list shows text only, so the same book fits the density's own height.
  EXPECT_EQ(table.rowHeight(rows.rowOf("four")), 24);
}

TEST_F(BookTableTest, ContextClicksActOnTheSelectionOrTheClickedRow) {
  auto& model = openWith(3);
  BookListModel rows(model);
  BookTable table(rows, {});
  table.resize(900, 400);
  table.show();
  model.setSelection({"b0", "b1"});
  // The centre of the row's first cell, in the viewport's coordinates as contextIds expects them.
  auto at = [&](const QString& id) { return table.visualRect(rows.index(rows.rowOf(id), 0)).center(); };
  EXPECT_EQ(table.contextIds(at("b0")), (QSet<QString>{"b0", "b1"}));
  EXPECT_EQ(table.contextIds(at("b2")), QSet<QString>{"b2"});
  // Three rows of 54 end at 162, so this point is on no row.
  EXPECT_EQ(table.contextIds(QPoint(5, 390)), QSet<QString>{});  // below the last row
  QTest::mouseClick(table.viewport(), Qt::RightButton, {}, at("b2"));
  // The press on b2, which isn't selected, leaves the selection as it was.
  EXPECT_EQ(model.selection(), (QSet<QString>{"b0", "b1"}));
}

// On a selected row every glyph stands out from the selection's fill, light and dark: the
// green ones would otherwise sink into the green.
TEST(StatusRowsTest, GlyphsOnTheSelectionStandOutFromIt) {
  using library::CopyStatus;
  for (const auto kind : {window::AppearanceKind::light, window::AppearanceKind::dark}) {
    // Appearance is shared by the whole process, so the last line of this test sets it back to
    // light. The palette is read after the change to get this appearance's colours.
    window::Appearance::current().set({kind, false});
    const QPalette palette = QApplication::palette();
    const QColor fill = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor text = palette.color(QPalette::Active, QPalette::HighlightedText);
    for (const CopyStatus status : {CopyStatus::on, CopyStatus::queued, CopyStatus::update, CopyStatus::preparing,
                                    CopyStatus::library, CopyStatus::attention}) {
      SCOPED_TRACE(std::to_string(int(kind)) + " status " + std::to_string(int(status)));
      QImage image(120, 20, QImage::Format_ARGB32_Premultiplied);
      image.fill(fill);
      QPainter p(&image);
      // Only a copy being prepared has a progress to draw; the other statuses are drawn without
      // one.
      const std::optional<double> progress = status == CopyStatus::preparing ? std::optional(0.6) : std::nullopt;
      paintStatusRows(p, QRectF(0, 0, 120, 20), {{status, QStringLiteral("On Desk"), progress}},
                      window::StatusListStyle::full, window::textFont(window::TextStyle::callout), text, 0, true);
      // Painting has to end before the pixels are read.
      p.end();
      int farthest = 0;  // how far the glyph's most distinct pixel lies from the fill, in lightness
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < 10; ++x)
          farthest = std::max(farthest, std::abs(QColor(image.pixel(x, y)).lightness() - fill.lightness()));
      // Lightness runs from 0 to 255. Only the ten leftmost columns are searched, which keeps most
      // of the label's text from passing in place of the glyph.
      EXPECT_GE(farthest, 80);
    }
  }
  window::Appearance::current().set({window::AppearanceKind::light, false});
}

// A change of one book tells the views of its row alone: the table measures only that row again.
TEST_F(BookTableTest, AChangedBookIsTheOnlyRowTheListReportsChanged) {
  auto& model = openWith(5);
  BookListModel rows(model);
  BookTable table(rows, {});
  std::vector<std::pair<int, int>> changed;
  // Connected after the table is built, so only changes after that point are recorded.
  QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
    changed.emplace_back(from.row(), to.row());
  });
  QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
  model.editBookInfo(QStringLiteral("b2"), QStringLiteral("Renamed"), QString(), &undo_);
  const int row = rows.rowOf(QStringLiteral("b2"));
  // The edit comes back through the model later; the recorded ranges are compared once the new
  // title is there.
  ASSERT_TRUE(until([&] { return rows.book(row).title == QStringLiteral("Renamed"); }));
  EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{row, row}}));
  EXPECT_EQ(resets.count(), 0);
}

// Books added or taken away among many are told as those rows alone; the selection, the current
// row and the first shown book stay on their books. A new order is one reset.
TEST_F(BookTableTest, AddedAndRemovedBooksAreTheOnlyRowsTheListReports) {
  auto& model = openWith(0);
  model.setSort(LibrarySort::title);
  auto book = [](const QString& id) {
    library::Book b;
    b.id = id;
    b.title = QStringLiteral("Book ") + id;
    return b;
  };
  std::vector<library::Book> books;
  // Ids in steps of ten, k000 to k590, leave gaps where later books can go between two rows.
  for (int i = 0; i < 60; ++i) books.push_back(book(QStringLiteral("k%1").arg(i * 10, 3, 10, QLatin1Char('0'))));
  model.setBooks(books);
  BookListModel rows(model);
  BookTable table(rows, {});
  table.resize(900, 300);
  table.show();
  model.setSelection({"k100", "k400"});
  // Selection, current row and top row are set to different places, so each has to be kept for
  // itself.
  table.selectionModel()->setCurrentIndex(rows.index(rows.rowOf("k400"), 0), QItemSelectionModel::NoUpdate);
  table.scrollTo(rows.index(rows.rowOf("k300"), 0), QAbstractItemView::PositionAtTop);
  ASSERT_EQ(rows.book(table.rowAt(0)).id, QStringLiteral("k300"));

  using Runs = std::vector<std::pair<int, int>>;
  Runs inserted, removed;
  QObject::connect(&rows, &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });
  QObject::connect(&rows, &QAbstractItemModel::rowsRemoved,
                   [&](const QModelIndex&, int first, int last) { removed.emplace_back(first, last); });
  QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
  // An ASSERT in here leaves only the lambda; the test itself goes on.
  auto expectKept = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(rows.ids(table.selectionModel()->selection()), (QSet<QString>{"k100", "k400"}));
    EXPECT_EQ(model.selection(), (QSet<QString>{"k100", "k400"}));
    ASSERT_TRUE(table.currentIndex().isValid());
    EXPECT_EQ(rows.book(table.currentIndex().row()).id, QStringLiteral("k400"));
    EXPECT_EQ(rows.book(table.rowAt(0)).id, QStringLiteral("k300"));
    // Each row's book has to lead back to that row, which fails if the ids' row numbers aren't
    // brought up to date after a partial change.
    for (int row = 0; row < rows.rowCount(); ++row)
      ASSERT_EQ(rows.rowOf(rows.book(row).id), row) << what;
  };

  books.push_back(book("k205"));  // between k200 and k210, above the first shown row
  model.setBooks(books);
  // k000 to k200 fill rows 0 to 20, so k205 becomes row 21.
  EXPECT_EQ(inserted, (Runs{{21, 21}}));
  EXPECT_EQ(rows.rowCount(), 61);
  expectKept("one added");

  inserted.clear();
  books.erase(books.begin() + 5, books.begin() + 7);  // k050, k060
  // Two books before it are already gone from the vector, so k470, once at 47, is at 45.
  books.erase(books.begin() + 45);  // k470
  books.push_back(book("k555"));
  books.push_back(book("k556"));
  model.setBooks(books);
  // In the table k205 pushed k470 to row 48. The runs come from the bottom up, so taking out 48
  // leaves the numbers 5 and 6 valid.
  EXPECT_EQ(removed, (Runs{{48, 48}, {5, 6}}));
  // Of 61 rows 58 are left after the removals, with k550 at 53, so the two new books become 54 and
  // 55.
  EXPECT_EQ(inserted, (Runs{{54, 55}}));
  EXPECT_EQ(rows.book(54).id, QStringLiteral("k555"));
  expectKept("some added and some removed");
  EXPECT_EQ(resets.count(), 0);

  model.setSort(LibrarySort::added);  // the same books in another order
  // The reset count was 0 up to here, so this one belongs to the new order alone.
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(rows.ids(table.selectionModel()->selection()), (QSet<QString>{"k100", "k400"}));
}

// Fractions outside 0 to 1 have to be clamped: -3 draws like 0 and 7 like 1. On a track of 100
// pixels, 0.5 fills up to 50, so the sample at 5 has the ink and the one at 95 doesn't.
TEST(ReadingBarTest, DrawsWithinTheTrack) {
  struct Case {
    double fraction;
    bool filledStart, filledEnd;
  };
  for (const Case& c : {Case{0, false, false}, Case{1, true, true}, Case{0.5, true, false}, Case{-3, false, false},
                        Case{7, true, true}}) {
    QImage image(100, 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintReadingBar(p, QRectF(0, 0, 100, 3), c.fraction);
    p.end();
    const QRgb ink = window::paletteColor(window::PaletteColor::ink).rgb();
    // Read in the middle of the bar's three rows of pixels, a little in from each end.
    EXPECT_EQ(image.pixel(5, 1) == ink, c.filledStart) << c.fraction;
    EXPECT_EQ(image.pixel(95, 1) == ink, c.filledEnd) << c.fraction;
  }
}

}  // namespace
}  // namespace vesk::libraryviews
