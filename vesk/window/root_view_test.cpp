#include "vesk/database/test_printing.h"
#include "vesk/shell/export_outcome.h"
#include "vesk/window/activity_list.h"
#include "vesk/window/activity_rows_model.h"
#include "vesk/window/drop_highlight.h"
#include "vesk/window/window_panes.h"
#include "vesk/window/first_run_view.h"
#include "vesk/window/inspector_toggle.h"
#include "vesk/window/new_collection_sheet.h"
#include "vesk/window/root_view.h"
#include "vesk/window/sidebar_status.h"
#include "vesk/shell/tab_order.h"
#include "vesk/window/view_screenshots.h"
#include "vesk/window/window_test_library.h"

#include "tests/support/epub/epub_builder.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QDialogButtonBox>
#include <QListView>
#include <QFile>
#include <QTemporaryDir>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUndoStack>

namespace vesk::window {
namespace {

using library::ImportItem;
using library::Scenario;
using library::SidebarItem;
using shell::AppModel;

class RootViewTest : public test::WindowLibrary {
 protected:
  void TearDown() override {
    root_.reset();
    WindowLibrary::TearDown();
  }
  RootView& show(AppModel& model) {
    root_ = std::make_unique<RootView>(model, WindowActions{&undo_, [this](const QString& s) { opened_ << s; },
                                                            [this] { ++settings_; }});
    root_->resize(1280, 820);
    root_->show();
    return *root_;
  }

  QUndoStack undo_;
  std::unique_ptr<RootView> root_;
  QStringList opened_;
  int settings_ = 0;
};

TEST_F(RootViewTest, RecoveryShowsAlone) {
  model_ = std::make_unique<AppModel>(LaunchProblem::inUse(), AppModel::Services{});
  RootView& root = show(*model_);
  EXPECT_EQ(model_->scenario(), Scenario::recovery);
  EXPECT_TRUE(root.recovery());
  EXPECT_FALSE(root.splitView());
  EXPECT_FALSE(root.findChild<Sidebar*>());
}

TEST_F(RootViewTest, ColumnsAndTheInspectorRule) {
  AppModel& model = open(false);
  RootView& root = show(model);
  MainSplitView* split = root.splitView();
  ASSERT_TRUE(split);
  const QList<int> sizes = split->splitter()->sizes();
  EXPECT_EQ(sizes.front(), 230);
  EXPECT_EQ(split->sidebar()->minimumWidth(), 200);
  EXPECT_EQ(split->sidebar()->maximumWidth(), 320);
  EXPECT_EQ(split->inspector()->minimumWidth(), 310);  // its three tabs whole beside a scroll bar
  EXPECT_EQ(split->inspector()->maximumWidth(), 420);

  // A new library starts in the first run: its view, no inspector, and turning it on waits.
  EXPECT_EQ(model.scenario(), Scenario::firstRun);
  EXPECT_TRUE(qobject_cast<FirstRunView*>(split->detail()));
  model.setSidebar(SidebarItem::ofReader("desk"));
  EXPECT_TRUE(qobject_cast<FirstRunView*>(split->detail()));
  EXPECT_FALSE(split->inspector()->isVisible());
  model.setShowInspector(false);
  split->setInspectorShown(true);
  EXPECT_FALSE(model.showInspector());

  model.setScenario(Scenario::everyday);
  model.setShowInspector(true);
  model.setSidebar(SidebarItem::saved());
  EXPECT_FALSE(split->inspector()->isVisible());
  split->setInspectorShown(false);
  EXPECT_TRUE(model.showInspector());
  model.setSidebar(SidebarItem::ofShelf(library::Shelf::all));
  EXPECT_TRUE(split->inspector()->isVisible());
  model.setSidebar(std::nullopt);
  EXPECT_FALSE(qobject_cast<FirstRunView*>(split->detail()));
  EXPECT_TRUE(split->inspector()->isVisible());
}

// In a window too narrow for three columns, the sidebar the person shows pushes the inspector
// out: it closes, so its one toggle press brings it back in place of the sidebar.
TEST_F(RootViewTest, AnInspectorPushedOutByTheSidebarIsClosed) {
  AppModel& model = open(false);
  model.setScenario(Scenario::everyday);
  model.setShowInspector(true);
  RootView& root = show(model);
  MainSplitView* split = root.splitView();
  ASSERT_TRUE(split);
  // Narrower than the three columns need, wide enough for two.
  const QWidget* columns[] = {split->sidebar(), split->detail(), split->inspector()};
  int need = 0;
  for (const QWidget* column : columns) need += std::max(column->minimumWidth(), column->minimumSizeHint().width());
  root.resize(need - 40, 560);
  EXPECT_TRUE(split->inspector()->isVisible());
  EXPECT_FALSE(split->sidebarShown()) << "the inspector, opened by the person, keeps its column";

  split->setSidebarShown(true);
  EXPECT_TRUE(split->sidebarShown());
  EXPECT_FALSE(split->inspector()->isVisible());
  EXPECT_FALSE(model.showInspector()) << "an inspector that isn't shown isn't left wished";

  InspectorToggle toggle(model);
  EXPECT_EQ(toggle.text(), "Show Inspector");
  toggle.click();
  EXPECT_TRUE(split->inspector()->isVisible());
  EXPECT_FALSE(split->sidebarShown());
  EXPECT_EQ(toggle.text(), "Hide Inspector");
}

// Where the sidebar gives way, a backup that wants a look is told at the window's foot: no good
// state takes room there, and the sidebar, shown again, takes its line back.
TEST_F(RootViewTest, ABackupWarningStaysOnScreenWhereTheSidebarGivesWay) {
  AppModel& model = open(false);
  model.setScenario(Scenario::everyday);
  model.setShowInspector(true);
  model.setSidebar(SidebarItem::ofShelf(library::Shelf::all));
  RootView& root = show(model);
  MainSplitView* split = root.splitView();
  ASSERT_TRUE(split);
  // Narrower than the three columns' needs: the sidebar gives way to the inspector.
  root.resize(600, 600);
  ASSERT_FALSE(split->sidebarShown());
  SidebarStatus* foot = split->backupFoot();

  QTemporaryDir backups;
  const QString latest = backups.filePath("vesk-backup-1");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QString title;  // empty: the foot is hidden
  };
  const Case cases[] = {
      {"no folder chosen", [] {}, "Not backed up"},
      {"the folder gone",
       [&] {
         model.setBackupFolder(backups.filePath("gone"));
         model.setBackupFolderFound(false);
       },
       "Backup folder not found"},
      {"the latest backup damaged",
       [&] {
         model.setBackupFolder(backups.path());
         model.setBackupFolderFound(true);
         model.setBackupSnapshots({{latest, model.now(), backup::FolderBackup::Scope::complete, true, 1}});
         model.setSnapshotCheck(shell::SnapshotCheck{latest, 1, 0, std::nullopt});
       },
       "Latest backup damaged"},
      {"books in no backup", [&] {
         model.setSnapshotCheck(std::nullopt);
         model.setOriginalsSinceBackup(AppModel::OriginalsSinceBackup{latest, 1, {}});
       },
       "1 book not backed up yet"},
      {"backed up", [&] { model.setOriginalsSinceBackup(AppModel::OriginalsSinceBackup{latest, 0, {}}); }, {}},
      {"backing up", [&] { model.setBackupRunning(true); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(foot->isVisibleTo(split), !c.title.isEmpty());
    if (c.title.isEmpty()) {
      EXPECT_EQ(split->splitter()->geometry(), split->rect());
      continue;
    }
    ASSERT_EQ(foot->lines().size(), 1u);
    EXPECT_EQ(foot->lines().front().title, c.title);
    // Below the columns, whole, at the window's foot.
    EXPECT_EQ(foot->geometry().bottom(), split->rect().bottom());
    EXPECT_EQ(split->splitter()->geometry().bottom() + 1, foot->geometry().top());
    EXPECT_GE(foot->height(), foot->sizeHint().height());
    // One text line, the title's words on it.
    for (QLabel* label : foot->lineWidget(0)->findChildren<QLabel*>()) EXPECT_FALSE(label->wordWrap());
  }

  model.setBackupRunning(false);
  model.setBackupFolderFound(false);
  ASSERT_TRUE(foot->isVisibleTo(split));
  QTest::mouseClick(foot->lineWidget(0), Qt::LeftButton);
  EXPECT_EQ(settings_, 1);
  writeScreenshots(root, QStringLiteral("backup-foot"));
  split->setSidebarShown(true);
  EXPECT_TRUE(split->sidebarShown());
  EXPECT_FALSE(foot->isVisibleTo(split));
  EXPECT_EQ(split->sidebar()->status()->lines().front().title, "Backup folder not found");
}

TEST_F(RootViewTest, SheetsAndAlertFollowTheirProperties) {
  AppModel& model = open(false);
  model.setScenario(Scenario::everyday);
  MainSplitView* split = show(model).splitView();
  model.setNewCollectionSheet(true);
  ASSERT_TRUE(qobject_cast<NewCollectionSheet*>(split->sheet()));
  EXPECT_EQ(split->sheet()->windowModality(), Qt::WindowModal);
  model.setNewCollectionSheet(false);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(split->sheet());

  model.setBookInfoSheet(QStringLiteral("b1"));
  ASSERT_TRUE(split->sheet());
  split->sheet()->reject();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(model.bookInfoSheet(), std::nullopt);

  model.setProblemAlert(QString());
  ASSERT_TRUE(split->alert());
  EXPECT_TRUE(split->alert()->isVisible());
  EXPECT_EQ(split->alert()->text(), "");
  model.setProblemAlert(QStringLiteral("<b>x</b> failed"));
  EXPECT_EQ(split->alert()->textFormat(), Qt::PlainText);
  split->alert()->button(QMessageBox::Ok)->click();
  EXPECT_EQ(model.problemAlert(), std::nullopt);
}

// The alert of an export that wrote the damaged file of a book titled with one long word (276
// letters, no space) wraps the title on a 1024 × 600 screen: the whole box, its OK button and
// every line of its text inside the screen.
TEST_F(RootViewTest, AnExportAlertWrapsALongTitleInsideTheScreen) {
  AppModel& model = open(false);
  model.setScenario(Scenario::everyday);
  MainSplitView* split = show(model).splitView();
  const QString title = QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis").repeated(6) + QStringLiteral("Closes");
  shell::ExportOutcome outcome;
  outcome.exported = 1;
  outcome.damaged = {title};
  outcome.remedy = QStringLiteral("Restore them from the backup of 25 Dec 2026.");
  ASSERT_TRUE(outcome.alertText());
  model.setProblemAlert(*outcome.alertText());
  QMessageBox* alert = split->alert();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
  const QRect screen(0, 0, 1024, 600);
  EXPECT_LE(alert->frameGeometry().width(), screen.width());
  EXPECT_LE(alert->frameGeometry().height(), screen.height());
  for (const QLabel* label : alert->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    EXPECT_LE(label->minimumSizeHint().width(), label->width()) << label->text().left(80).toStdString();
    EXPECT_LE(label->mapTo(alert, QPoint(label->width(), 0)).x(), alert->width());
  }
  EXPECT_EQ(alert->text().remove(QChar(0x200B)), *outcome.alertText());
  QAbstractButton* ok = alert->button(QMessageBox::Ok);
  ASSERT_TRUE(ok);
  EXPECT_LE(ok->mapTo(alert, QPoint(ok->width(), ok->height())).x(), alert->width());
  ok->click();
  EXPECT_EQ(model.problemAlert(), std::nullopt);
}

// An export that couldn't finish, of a few books and of many with long titles: its alert says the
// cause once, names the books it didn't reach in a list that scrolls, and keeps to the screen
// with its button in reach.
TEST_F(RootViewTest, AnExportThatCouldntFinishListsItsBooksInsideTheScreen) {
  AppModel& model = open(false);
  model.setScenario(Scenario::everyday);
  MainSplitView* split = show(model).splitView();
  for (const int count : {3, 1000}) {
    SCOPED_TRACE(count);
    shell::ExportOutcome outcome;
    outcome.asked = count;
    outcome.exported = count / 3;
    outcome.folder = QStringLiteral("exp");
    outcome.halt = shell::ExportOutcome::Halt::noRoom;
    for (int i = outcome.exported; i < count; ++i)
      outcome.notReached.push_back(QStringLiteral("EPUB 3.0 Reference Manual (copy %1) ").arg(i).repeated(8));
    outcome.notHere = {QStringLiteral("e078 haruko jpeg"), QStringLiteral("e079 haruko png")};
    const auto told = outcome.alert();
    ASSERT_TRUE(told);
    model.setProblemAlertBooks(AppModel::AlertBooks{told->text, told->books});
    model.setProblemAlert(told->text);
    QMessageBox* alert = split->alert();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    QCoreApplication::processEvents();
    const QRect screen(0, 0, 1024, 600);
    EXPECT_LE(alert->frameGeometry().height(), screen.height());
    EXPECT_LE(alert->frameGeometry().width(), screen.width());
    const auto* list = alert->findChild<QPlainTextEdit*>(QStringLiteral("alertBooks"));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->toPlainText().count(u'\n') + 1, qsizetype(told->books.size()));
    EXPECT_TRUE(list->toPlainText().contains(outcome.notReached.back()));
    QAbstractButton* ok = alert->button(QMessageBox::Ok);
    ASSERT_TRUE(ok);
    const QPoint corner = ok->mapTo(alert, QPoint(ok->width(), ok->height()));
    EXPECT_LE(corner.y(), alert->height());
    EXPECT_GE(ok->mapTo(alert, QPoint()).y(), list->mapTo(alert, QPoint(0, list->height())).y());
    ok->click();
    EXPECT_EQ(model.problemAlert(), std::nullopt);
    EXPECT_EQ(model.problemAlertBooks(), std::nullopt);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Every Tab stop of the first run shows the focus: its scroll area is none, and "Choose Books…",
// its default button, looks other with the keyboard's focus than without.
TEST_F(RootViewTest, TheFirstRunsStopsShowTheFocus) {
  AppModel& model = open(false);
  RootView& root = show(model);
  root.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
  auto* first = qobject_cast<FirstRunView*>(root.splitView()->detail());
  ASSERT_TRUE(first);
  const auto stops = shell::focusOrder(first);
  EXPECT_FALSE(stops.empty());
  for (QWidget* stop : stops) EXPECT_FALSE(qobject_cast<QScrollArea*>(stop)) << stop->metaObject()->className();
  QPushButton* choose = first->chooseBooks();
  // The default button as the screen opens: marked default, without the focus.
  choose->clearFocus();
  choose->setDefault(true);
  ASSERT_FALSE(choose->hasFocus());
  const QImage plain = choose->grab().toImage();
  // As a press of Tab marks the window: only then do Qt's styles draw the keyboard's focus.
  root.window()->setAttribute(Qt::WA_KeyboardFocusChange);
  choose->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(choose->hasFocus());
  EXPECT_NE(choose->grab().toImage(), plain);
}

// On a small screen the introduction stands above the import: the import's summary, once it
// starts, is scrolled up into view rather than left below the fold.
TEST_F(RootViewTest, AFirstImportOnASmallScreenComesIntoView) {
  AppModel& model = open(false);
  RootView& root = show(model);
  root.resize(1024, 560);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  auto* first = qobject_cast<FirstRunView*>(root.splitView()->detail());
  ASSERT_TRUE(first);
  ASSERT_FALSE(first->wide());
  QWidget* viewport = first->scrollArea()->viewport();
  const auto top = [&] { return first->panel()->mapTo(viewport, QPoint(0, 0)).y(); };
  EXPECT_GT(first->dropZone()->mapTo(viewport, QPoint(0, 0)).y(), viewport->height() / 2) << "the introduction first";

  model.setImporting(true);
  ASSERT_TRUE(first->panel()->isVisible());
  EXPECT_GE(top(), 0);
  EXPECT_LT(top(), viewport->height() / 4);
}

TEST_F(RootViewTest, FirstRunWidthDropsAndLeaving) {
  AppModel& model = open(false);
  RootView& root = show(model);
  auto* first = qobject_cast<FirstRunView*>(root.splitView()->detail());
  ASSERT_TRUE(first);
  first->setColumnWidth(900);
  EXPECT_FALSE(first->wide());
  first->setColumnWidth(901);
  EXPECT_TRUE(first->wide());
  EXPECT_EQ(root.window()->windowTitle(), "Library \u2014 No books yet");
  // A real library offers two ways besides dropping.
  EXPECT_EQ(first->alternatives()->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly).size(), 3);

  first->chooseBooks()->click();
  EXPECT_TRUE(model.fileImporterShown());
  model.setFileImporterShown(false);
  // Return that nothing in the window takes acts as "Choose Books…", as in a dialog.
  QTest::keyClick(root.findChild<Sidebar*>()->list(), Qt::Key_Return);
  EXPECT_TRUE(model.fileImporterShown());
  model.setFileImporterShown(false);

  // While an import runs, a drop is neither highlighted nor taken, and says why.
  model.setImporting(true);
  EXPECT_FALSE(first->addBooks()->isEnabled());
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/tmp/a.epub")});
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(first, &enter);
  EXPECT_FALSE(first->dropTarget()->targeted());
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(first, &drop);
  EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction);
  EXPECT_EQ(model.problemAlert(), kStillAddingBooks);
  model.setProblemAlert(std::nullopt);

  ImportItem a{QStringLiteral("one.epub"), std::nullopt, ImportItem::State::prepared, QStringLiteral("One"), {}, false};
  ImportItem b{QStringLiteral("notes.txt"), std::nullopt, ImportItem::State::unsupported, {}, {}, false};
  model.setImportItems({a, b});
  EXPECT_FALSE(first->dropZone()->isVisible());
  EXPECT_TRUE(first->panel()->texts().contains("Adding 2 Books\u2026"));
  EXPECT_FALSE(first->panel()->goToLibrary());
  model.setImporting(false);
  EXPECT_TRUE(first->panel()->texts().contains("Your Library Has Begun"));
  EXPECT_TRUE(first->panel()->texts().contains("Added 1 \u00B7 Not a book vesk reads 1. Originals are stored on this computer."));
  writeScreenshots(*root_, QStringLiteral("first-run-imported"));
  ASSERT_TRUE(first->panel()->goToLibrary());
  first->panel()->goToLibrary()->click();
  EXPECT_TRUE(model.importItems().empty());
  EXPECT_EQ(model.scenario(), Scenario::everyday);
}

TEST_F(RootViewTest, DropOnTheFirstRunViewImports) {
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  const auto write = [&](const QString& name, const std::vector<std::uint8_t>& bytes) {
    QFile f(files.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return QUrl::fromLocalFile(f.fileName());
  };
  const auto epub = [](const std::string& text) {
    return vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", "<h1>" + text + "</h1><p>" + text + "</p>").build();
  };
  AppModel& model = open(false);
  RootView& root = show(model);
  auto* first = qobject_cast<FirstRunView*>(root.splitView()->detail());
  ASSERT_TRUE(first);
  std::vector<std::vector<ImportItem::State>> seen;
  QObject::connect(&model, &AppModel::importItemsChanged, [&] {
    std::vector<ImportItem::State> states;
    for (const auto& row : model.importItems()) states.push_back(row.state);
    if (seen.empty() || seen.back() != states) seen.push_back(states);
  });

  const auto dropUrls = [&](const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(first, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(first, &drop);
    return drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction;
  };
  EXPECT_TRUE(dropUrls({write("one.epub", epub("One")), write("two.epub", epub("Two")), write("notes.txt", {'h', 'i'})}));
  ASSERT_TRUE(model.importing());
  // The panel takes the drop zone's place at once; its rows come when the files are found.
  EXPECT_FALSE(first->dropZone()->isVisible());
  EXPECT_TRUE(first->panel()->texts().contains("Adding Books\u2026"));
  // A second drop while the first runs is refused and says why.
  EXPECT_FALSE(dropUrls({write("three.epub", epub("Three"))}));
  EXPECT_EQ(model.problemAlert(), kStillAddingBooks);
  ASSERT_TRUE(until([&] { return !model.importing(); }));

  using State = ImportItem::State;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), (std::vector<State>{State::reading, State::reading, State::reading}));
  EXPECT_EQ(seen.back(), (std::vector<State>{State::prepared, State::prepared, State::unsupported}));
  EXPECT_TRUE(first->panel()->texts().contains("Added 2 \u00B7 Not a book vesk reads 1. Originals are stored on this computer."));
  ASSERT_TRUE(until([&] { return model.libraryBooks().size() == 2; }));
  EXPECT_EQ(root.window()->windowTitle(), "Library \u2014 2 books");
  ASSERT_TRUE(first->panel()->goToLibrary());
  first->panel()->goToLibrary()->click();
  EXPECT_EQ(model.scenario(), Scenario::everyday);
  EXPECT_EQ(model.selection().size(), 2);
}

// Files that are all refused begin no library: the panel says nothing was added and, with the
// library still empty, keeps the person on the first run with other files as the way on.
TEST_F(RootViewTest, RefusedFilesBeginNoLibrary) {
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(files.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return std::filesystem::path(f.fileName().toStdString());
  };
  AppModel& model = open(false);
  RootView& root = show(model);
  auto* first = qobject_cast<FirstRunView*>(root.splitView()->detail());
  ASSERT_TRUE(first);
  const auto finish = [&](const std::vector<std::filesystem::path>& paths) {
    model.importFiles(paths);
    return until([&] { return !model.importing() && first->panel()->goToLibrary(); });
  };

  ASSERT_TRUE(finish({write("scan.pdf", "%PDF-1.7\n")}));
  const QStringList texts = first->panel()->texts();
  EXPECT_TRUE(texts.contains("No Books Were Added")) << texts.join('|').toStdString();
  EXPECT_FALSE(texts.contains("Your Library Has Begun"));
  EXPECT_TRUE(texts.contains("Not a book vesk reads 1. Nothing was added. Your library is unchanged."));
  EXPECT_FALSE(texts.contains(libraryReassurance(model.environment()->location().root)));
  EXPECT_FALSE(texts.contains("Put vesk on Your Reader"));
  EXPECT_FALSE(first->panel()->goToLibrary()->isVisibleTo(first));
  QPushButton* other = first->panel()->addMore();
  EXPECT_EQ(other->text(), "Try Other Files");
  EXPECT_TRUE(other->isDefault());
  writeScreenshots(*root_, QStringLiteral("first-run-nothing-added"));
  // Return that nothing in the window takes acts as it, once the panel made again for the
  // library's observed books is shown (a layout shows a new child from the event loop).
  ASSERT_TRUE(until([&] { return first->panel()->defaultButton()->isVisible(); }));
  QTest::keyClick(root.findChild<Sidebar*>()->list(), Qt::Key_Return);
  EXPECT_TRUE(model.importItems().empty());
  EXPECT_TRUE(first->dropZone()->isVisible());
  EXPECT_EQ(model.scenario(), Scenario::firstRun);

  // With books from an earlier drop the library has begun: going to it stays on offer.
  const auto epub = vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", "<h1>One</h1><p>One</p>").build();
  ASSERT_TRUE(finish({write("one.epub", QByteArray(reinterpret_cast<const char*>(epub.data()),
                                                   static_cast<qsizetype>(epub.size())))}));
  EXPECT_TRUE(first->panel()->texts().contains("Your Library Has Begun"));
  first->panel()->addMore()->click();
  ASSERT_TRUE(finish({write("two.pdf", "%PDF-1.7\n")}));
  EXPECT_TRUE(first->panel()->texts().contains("No Books Were Added"));
  // The library's books reach the panel once the catalog's change is observed.
  EXPECT_TRUE(until([&] { return first->panel()->goToLibrary()->isVisibleTo(first); }));
}

// Qt's own chooser, as on a desktop without a portal: names typed, or items clicked in its list.
TEST_F(RootViewTest, TheAddBooksChooserTakesFilesAndFolders) {
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  const auto touch = [&](const QString& name) {
    QDir().mkpath(QFileInfo(files.filePath(name)).path());
    QFile f(files.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a book");
  };
  for (const char* name : {"one.epub", "two.epub", "shelf/three.epub", "shelf/four.md", "shelf/notes.txt",
                           "unpacked/META-INF/container.xml", "unpacked/mimetype"})
    touch(QString::fromUtf8(name));
  struct Case {
    const char* typed;       // into the name field, then Return
    QStringList clicked;     // in the list, then the Open button
    std::vector<QString> rows;  // none: the dialog stays open, showing `opened`
    const char* opened = "shelf";
    const char* shown = "";                // the folder the list shows
    const char* strayOutside = nullptr;    // selected though the list doesn't show it
  };
  const std::vector<Case> cases{
      {R"("one.epub" "two.epub")", {}, {"one.epub", "two.epub"}},
      {nullptr, {"shelf"}, {"four.md", "three.epub"}},
      {nullptr, {"one.epub", "unpacked"}, {"one.epub", "unpacked"}},
      // Typing a path selects each folder it passes through: only what the list shows counts.
      {nullptr, {"three.epub"}, {}, "unpacked", "shelf", "unpacked"},
      // Typing a folder's name goes into it, as the dialog always does.
      {"shelf", {}, {}},
  };
  AppModel& model = open(false);
  MainSplitView* split = show(model).splitView();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : c.clicked.join(' ').toStdString().c_str());
    model.setImportItems({});
    model.setFileImporterShown(true);
    auto* chooser = qobject_cast<QFileDialog*>(split->fileChooser());
    ASSERT_TRUE(chooser);
    chooser->setDirectory(files.filePath(QString::fromUtf8(c.shown)));
    if (c.typed) {
      chooser->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(chooser));
      auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_TRUE(name);
      name->setFocus();
      QTest::keyClicks(name, QString::fromUtf8(c.typed));
      QTest::keyClick(name, Qt::Key_Return);
    } else {
      auto* list = chooser->findChild<QListView*>(QStringLiteral("listView"));
      ASSERT_TRUE(list);
      auto* items = qobject_cast<QFileSystemModel*>(list->model());
      ASSERT_TRUE(items);
      Qt::KeyboardModifiers modifiers;
      if (c.strayOutside) {
        list->selectionModel()->select(items->index(files.filePath(QString::fromUtf8(c.strayOutside))),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        modifiers = Qt::ControlModifier;
      }
      for (const QString& item : c.clicked) {
        const QModelIndex index = items->index(QDir(files.filePath(QString::fromUtf8(c.shown))).filePath(item));
        ASSERT_TRUE(until([&] { return !list->visualRect(index).isEmpty(); }));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(index).center());
        modifiers = Qt::ControlModifier;
      }
      auto* buttons = chooser->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      ASSERT_TRUE(buttons && buttons->button(QDialogButtonBox::Open));
      QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
    }
    if (c.rows.empty()) {
      QCoreApplication::processEvents();
      EXPECT_TRUE(model.fileImporterShown());
      EXPECT_EQ(QDir(chooser->directory()).dirName(), c.opened);
      EXPECT_TRUE(model.importItems().empty());
      model.setFileImporterShown(false);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      continue;
    }
    ASSERT_TRUE(until([&] { return !model.fileImporterShown(); }));
    // The chosen folders are walked on the import's thread: the rows follow.
    ASSERT_TRUE(until([&] { return !model.importItems().empty(); }));
    std::vector<QString> rows;
    for (const auto& row : model.importItems()) rows.push_back(row.file);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.rows);
    ASSERT_TRUE(until([&] { return !model.importing(); }));
  }
}

TEST_F(RootViewTest, NewCollectionSheet) {
  AppModel& model = open(false);
  NewCollectionSheet sheet(model);
  EXPECT_FALSE(sheet.createButton()->isEnabled());
  sheet.nameField()->setText(QStringLiteral(" \t "));
  EXPECT_FALSE(sheet.createButton()->isEnabled());
  sheet.nameField()->setText(QStringLiteral("\n"));
  EXPECT_TRUE(sheet.createButton()->isEnabled());
  EXPECT_FALSE(sheet.smartToggle()->isEnabled());
  model.setSearch(QStringLiteral(" "));
  EXPECT_TRUE(sheet.smartToggle()->isEnabled());
  model.setSearch(QString());
  EXPECT_FALSE(sheet.smartToggle()->isEnabled());

  sheet.show();
  sheet.nameField()->setText(QStringLiteral("Trip"));
  QTest::keyClick(&sheet, Qt::Key_Escape);
  EXPECT_EQ(sheet.result(), QDialog::Rejected);
  sheet.show();
  QTest::keyClick(sheet.nameField(), Qt::Key_Return);
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  // The new collection holds the selection and is selected.
  ASSERT_TRUE(until([&] { return model.collections() == std::vector<QString>{"Trip"}; }));
  EXPECT_EQ(model.sidebar(), SidebarItem::ofCollection("Trip"));

  // With the search toggle on, the members are the books the list shows.
  addBook("b1", "Emma");
  addBook("b2", "Persuasion");
  ASSERT_TRUE(until([&] { return model.libraryBooks().size() == 2; }));
  model.setSidebar(SidebarItem::ofShelf(library::Shelf::all));
  model.setSelection({"b1", "b2"});
  model.setSearch(QStringLiteral("persu"));
  NewCollectionSheet smart(model);
  smart.nameField()->setText(QStringLiteral(" Austen "));
  smart.smartToggle()->setChecked(true);
  smart.createButton()->click();
  ASSERT_TRUE(until([&] { return model.collections().size() == 2; }));
  const auto members = database().writer->read([](DatabaseConnection& c) {
    return c.fetchValues<QString>(
        "SELECT m.book_id FROM collection_member m JOIN collection c ON c.id = m.collection_id WHERE c.name = 'Austen'");
  });
  EXPECT_EQ(members, std::vector<QString>{"b2"});
  EXPECT_EQ(model.sidebar(), SidebarItem::ofCollection("Austen"));

  // A name already taken makes nothing and moves nothing.
  model.setSidebar(SidebarItem::ofShelf(library::Shelf::all));
  const auto journalRows = [&] {
    return database().writer->read([](DatabaseConnection& c) { return c.fetchValues<QString>("SELECT summary FROM library_op"); });
  };
  const auto before = journalRows();
  NewCollectionSheet again(model);
  again.nameField()->setText(QStringLiteral("Trip "));
  again.createButton()->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(model.collections().size(), 2u);
  EXPECT_EQ(journalRows(), before);
  EXPECT_EQ(model.sidebar(), SidebarItem::ofShelf(library::Shelf::all));
}

// A change of row and back keeps the library's page: its toolbar, and the Activity list open
// over it, stay. A change the model makes (a reader merged or forgotten, Show the Library) does so
// while the list may be open.
TEST_F(RootViewTest, AnOpenActivityListOutlivesAVisitToAnotherPage) {
  AppModel& model = open(false);
  model.setScenario(Scenario::everyday);
  MainSplitView* split = show(model).splitView();
  QPointer<QWidget> library = split->detail();
  auto* button = library->findChild<ActivityToolbarButton*>();
  ASSERT_TRUE(button);
  button->click();
  QPointer<QWidget> popover = button->popover();
  ASSERT_TRUE(popover && popover->isVisible());
  const int least = split->minimumSizeHint().width();
  for (const SidebarItem& away : {SidebarItem::saved(), SidebarItem::ofReader("desk"), SidebarItem::saved()}) {
    model.setSidebar(away);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(split->detail(), library.data());
    model.setSidebar(SidebarItem::ofShelf(library::Shelf::all));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(library);
    ASSERT_TRUE(popover);
    EXPECT_EQ(split->detail(), library.data());
    EXPECT_TRUE(popover->isVisible());
    // The page kept aside doesn't widen the column it isn't in.
    EXPECT_EQ(split->minimumSizeHint().width(), least);
  }
  popover->close();
}

TEST_F(RootViewTest, ActivityRowsAndCancel) {
  hub_->connected = {"desk"};
  AppModel& model = open(true);
  ActivityList list(model);
  EXPECT_TRUE(list.texts().contains("Nothing running."));
  EXPECT_TRUE(list.texts().contains("Nothing yet."));
  ActivityToolbarButton button(model);
  EXPECT_FALSE(button.busy());
  EXPECT_EQ(button.toolTip(), "Activity");

  database().writer->write([&](DatabaseConnection& c) {
    c.insert(library::testrows::reader("desk", "Desk", QStringLiteral("x4"), library::testrows::at(2)));
  });
  ASSERT_TRUE(until([&] { return model.readers().size() == 1; }));
  shell::ReaderHubInterface::Sync sync;
  sync.phase = library::SyncPhase::syncing;
  sync.stage = 3;
  hub_->syncs["desk"] = sync;
  hub_->onChange();
  EXPECT_TRUE(list.texts().contains("Syncing Desk"));
  EXPECT_TRUE(list.texts().contains("Check the copies"));
  EXPECT_TRUE(button.busy());
  EXPECT_DOUBLE_EQ(button.progress(), 0.6);
  EXPECT_EQ(button.toolTip(), "Activity \u00B7 1 running");
  // The hub reports the stop at once, while the list is still handling the click on Cancel.
  hub_->whenStopped = [this](const QString& reader) {
    hub_->syncs.remove(reader);
    hub_->onChange();
  };
  list.resize(380, 440);
  list.show();
  int syncRow = -1;
  for (int row = 0; row < list.rows()->rowCount(); ++row)
    if (list.rows()->row(row).text == "Syncing Desk") syncRow = row;
  ASSERT_GE(syncRow, 0);
  const QRect cancel = list.cancelRect(syncRow);
  ASSERT_TRUE(list.view()->viewport()->rect().contains(cancel));
  QTest::mouseClick(list.view()->viewport(), Qt::LeftButton, {}, cancel.center());
  EXPECT_TRUE(hub_->calls.contains("stop desk"));
  EXPECT_FALSE(list.texts().contains("Syncing Desk"));
  EXPECT_TRUE(list.texts().contains("Nothing running."));
}

}  // namespace
}  // namespace vesk::window
