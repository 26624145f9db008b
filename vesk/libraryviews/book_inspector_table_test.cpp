/*
 * Drives the table and the inspector together. Mouse clicks on table rows change the selection in
 * one shared model, and the inspector, which is built on that model and has no link of its own to
 * the table, is then asked what it shows. The test waits for nothing after a click, so the change
 * has to reach the inspector before the click returns.
 */
#include "vesk/libraryviews/book_inspector.h"
#include "vesk/libraryviews/book_list_model.h"
#include "vesk/libraryviews/book_table.h"
#include "vesk/libraryviews/inspector_copies_tab.h"
#include "vesk/libraryviews/several_books.h"
#include "vesk/window/window_test_library.h"

#include <QLabel>
#include <QTest>

namespace vesk::libraryviews {
namespace {

// The inspector beside the library column's table, driven by clicks on its rows.
class InspectorWithTableTest : public window::test::WindowLibrary {};

TEST_F(InspectorWithTableTest, ClicksAndShiftClicksChooseWhatItShows) {
  auto& model = open(false);
  for (int i = 0; i < 5; ++i) addBook(QStringLiteral("b%1").arg(i), QStringLiteral("Book %1").arg(i));
  ASSERT_TRUE(until([&] { return model.books().size() == 5u; }));
  // Starts from no selection, whatever adding the books left behind, so that the empty state comes
  // first.
  model.setSelection({});
  BookListModel rows(model);
  BookTable table(rows, {});
  table.resize(700, 400);
  table.show();
  BookInspector inspector(model, {});
  inspector.resize(340, 800);
  inspector.show();
  EXPECT_EQ(inspector.content()->objectName(), QStringLiteral("noBook"));

  const auto rowAt = [&](int row) { return table.visualRect(rows.index(row, int(BookColumn::title))).center(); };
  QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rowAt(1));
  auto* single = qobject_cast<SingleBookInspector*>(inspector.content());
  ASSERT_TRUE(single);
  const QString first = single->bookID();
  EXPECT_EQ(model.selection(), QSet<QString>{first});

  // Shift extends from row 1, clicked last, to row 3: three books.
  QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::ShiftModifier, rowAt(3));
  auto* several = qobject_cast<SeveralBooksInspector*>(inspector.content());
  ASSERT_TRUE(several);
  EXPECT_EQ(several->title()->text(), QStringLiteral("3 Books Selected"));

  // Set while several books are shown; the next single book must open on it.
  model.setInspectorTab(library::InspectorTab::copies);
  QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rowAt(4));
  single = qobject_cast<SingleBookInspector*>(inspector.content());
  ASSERT_TRUE(single);
  EXPECT_NE(single->bookID(), first);
  EXPECT_TRUE(qobject_cast<CopiesTab*>(single->tab()));
}

}  // namespace
}  // namespace vesk::libraryviews
