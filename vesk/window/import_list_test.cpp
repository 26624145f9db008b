#include "vesk/shell/app_model.h"
#include "vesk/window/first_run_view.h"
#include "vesk/window/fonts.h"
#include "vesk/window/import_items_model.h"
#include "vesk/window/import_list.h"
#include "vesk/window/test_row_changes.h"
#include "vesk/window/view_screenshots.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vesk::window {
namespace {

using library::ImportItem;
using State = ImportItem::State;
using shell::AppModel;

class ImportRows : public ::testing::Test {
 protected:
  ImportRows() : model_(shell::LaunchProblem::inUse()) {}

  static std::vector<ImportItem> files(int n) {
    std::vector<ImportItem> items;
    for (int i = 0; i < n; ++i)
      items.push_back({QStringLiteral("book %1.epub").arg(i, 4, 10, QLatin1Char('0')), std::nullopt, State::reading,
                       std::nullopt, std::nullopt, false});
    return items;
  }

  AppModel model_;
};

TEST_F(ImportRows, AFileMovingOnChangesItsOwnRow) {
  auto items = files(1000);
  model_.setImportItems(items);
  ImportItemsModel rows(model_);
  QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ImportList list(rows);
  list.resize(480, 400);
  list.show();
  ASSERT_EQ(rows.rowCount(), 1000);
  // An editor open on another row stays open, on its row, through the changes.
  const QPersistentModelIndex other = rows.index(10);
  list.openPersistentEditor(other);
  QWidget* editor = list.indexWidget(other);
  ASSERT_TRUE(editor);

  test::RowChanges announced(rows);
  items[500].state = State::preparing;
  items[500].book = QStringLiteral("b500");
  model_.setImportItems(items);
  EXPECT_EQ(announced.changed, (std::vector<std::pair<int, int>>{{500, 500}}));
  EXPECT_EQ(rows.row(500).status, QStringLiteral("Kept on this computer \u00B7 preparing\u2026"));

  // The book arriving names the row after it; rows without a book are not looked at again.
  library::Book book;
  book.id = QStringLiteral("b500");
  book.title = QStringLiteral("Emma");
  book.author = QStringLiteral("Jane Austen");
  model_.setBooks({book});
  items[500].state = State::prepared;
  model_.setImportItems(items);
  EXPECT_EQ(announced.changed, (std::vector<std::pair<int, int>>{{500, 500}, {500, 500}, {500, 500}}));
  EXPECT_EQ(rows.row(500).title, QStringLiteral("Emma"));
  EXPECT_EQ(rows.row(500).status, QStringLiteral("Added \u00B7 \u2068Jane Austen\u2069 \u00B7 ready to preview"));
  EXPECT_EQ(rows.row(500).mark, ImportRow::Mark::done);
  EXPECT_EQ(rows.settled(), 1);

  EXPECT_FALSE(announced.reshaped());
  ASSERT_TRUE(other.isValid());
  EXPECT_EQ(other.row(), 10);
  EXPECT_EQ(list.indexWidget(other), editor);
}

TEST_F(ImportRows, RowsAtReadingHeightScrollInsideTheCard) {
  model_.setImporting(true);
  model_.setImportItems(files(1000));
  ImportPanel panel(model_, WindowActions{});
  panel.resize(520, 640);
  panel.setAvailableHeight(600);
  panel.show();
  QApplication::processEvents();
  ImportList* list = panel.list();

  // A row holds its title over its status with room around them.
  const int lines = QFontMetrics(serifFont(16)).height() + QFontMetrics(textFont(TextStyle::caption)).height();
  EXPECT_GE(list->sizeHintForRow(0), lines + 18);
  EXPECT_EQ(list->visualRect(list->model()->index(1, 0)).top(), list->rowHeight());
  // The card stays within its room; its list scrolls.
  EXPECT_LE(panel.sizeHint().height(), 600);
  EXPECT_GE(list->height(), 3 * list->rowHeight());
  EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
  EXPECT_TRUE(panel.texts().contains(QStringLiteral("Adding 1000 Books\u2026")));
  EXPECT_TRUE(panel.texts().contains(QStringLiteral("0 of 1000 done")));
  writeScreenshots(panel, QStringLiteral("import-panel-many"));

  // A few files: the list is as tall as its rows and doesn't scroll.
  auto few = files(2);
  model_.setImportItems(few);
  QApplication::processEvents();
  EXPECT_EQ(list->height(), 2 * list->rowHeight());
  EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
  few[0].state = State::alreadyHere;
  model_.setImportItems(few);
  EXPECT_TRUE(panel.texts().contains(QStringLiteral("1 of 2 done")));

  // Once everything has settled the count gives way to the summary and the next steps.
  few[1].state = State::unsupported;
  model_.setImportItems(few);
  model_.setImporting(false);
  EXPECT_TRUE(panel.texts().contains(QStringLiteral("Your Library Has Begun")));
  EXPECT_FALSE(panel.progress()->isVisible());
  EXPECT_TRUE(panel.goToLibrary());
  EXPECT_LE(panel.sizeHint().height(), 600);
}

// The finished panel offers to choose a backup folder only while none is chosen: one chosen in
// Settings while the panel is shown takes the step away, and the steps left keep their order.
TEST_F(ImportRows, TheNextStepsOfferNoBackupFolderOnceOneIsChosen) {
  auto done = files(1);
  done[0].state = State::alreadyHere;
  model_.setImportItems(done);
  ImportPanel panel(model_, WindowActions{});
  panel.resize(520, 640);
  panel.show();
  QApplication::processEvents();
  const auto stepsShown = [&] {
    QStringList steps;
    const QStringList texts = panel.texts();
    for (const QString& title : {QStringLiteral("Put vesk on Your Reader"), QStringLiteral("Choose a Backup Folder")})
      if (texts.contains(title)) steps << title;
    return steps;
  };
  ASSERT_EQ(stepsShown(), (QStringList{"Put vesk on Your Reader", "Choose a Backup Folder"}));
  EXPECT_TRUE(panel.texts().contains(QStringLiteral("2")));

  model_.setBackupFolder(QStringLiteral("/media/drive/vesk-backups"));
  QApplication::processEvents();
  EXPECT_EQ(stepsShown(), (QStringList{"Put vesk on Your Reader"}));
  EXPECT_TRUE(panel.texts().contains(QStringLiteral("1")));
  EXPECT_FALSE(panel.texts().contains(QStringLiteral("2")));
  writeScreenshots(panel, QStringLiteral("import-panel-backup-folder-chosen"));
}

// Seen in the first-run column at the window's size: the page itself doesn't scroll while
// hundreds of files are added, the list inside the card does.
TEST_F(ImportRows, TheFirstRunPageKeepsTheCardInView) {
  FirstRunView view(model_, WindowActions{});
  view.resize(1000, 760);
  view.show();
  model_.setImporting(true);
  model_.setImportItems(files(300));
  QApplication::processEvents();
  auto* page = view.findChild<QScrollArea*>();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->verticalScrollBar()->maximum(), 0);
  EXPECT_GT(view.panel()->list()->verticalScrollBar()->maximum(), 0);
  writeScreenshots(view, QStringLiteral("first-run-adding-300"));
}

}  // namespace
}  // namespace vesk::window
