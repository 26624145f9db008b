/*
 * Runs VeskApp with real windows and a model that starts with a launch problem, so no library is
 * opened. Each test makes its own VeskApp from a factory that counts its runs, then opens scenes
 * by identifier and looks at the windows, menus and picture files that result. Menu tests trigger
 * actions and read the shared model, or change the model and read the actions. Scene content is
 * registered outside any VeskApp, so a test that sets it must clear it again.
 */
#include "vesk/shell/vesk_app.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "vesk/shell/app_model.h"
#include "vesk/shell/scene_registry.h"
#include "vesk/shell/scene_window.h"
#include "vesk/shell/shell_test_application.h"

namespace vesk::shell {
namespace {

// Windows over a model without a library (the recovery screen's state): nothing to open.
class VeskAppTest : public ::testing::Test {
 protected:
  // The factory keeps a pointer to the fixture, which outlives it because each VeskApp is a local
  // of the test's body. VeskApp::model calls it only while it holds no model, so launches should
  // never pass 1.
  VeskApp::ModelFactory countingFactory() {
    return [this] {
      ++launches;
      return std::make_shared<AppModel>(LaunchProblem::inUse());
    };
  }
  vesk::test::WidgetApplication application;
  int launches = 0;
};

TEST_F(VeskAppTest, WindowsCarryTheMarkAsTheirIcon) {
  VeskApp app(countingFactory());
  // The VeskApp constructor sets this icon for the whole application, so no window is needed to
  // read it.
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  const QImage drawn = icon.pixmap(32).toImage();
  ASSERT_FALSE(drawn.isNull());
  // In a picture 32 pixels wide and high, (16, 16) is the middle; an alpha above 0 means something
  // was drawn there.
  EXPECT_NE(drawn.pixelColor(16, 16).alpha(), 0) << "the mark's tile fills the middle";
}

TEST_F(VeskAppTest, MainWindowsShareOneModelLaunchedOnce) {
  VeskApp app(countingFactory());
  EXPECT_EQ(launches, 0) << "nothing is opened before a window asks";
  SceneWindow* first = app.newMainWindow();
  SceneWindow* second = app.newMainWindow();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  // Both windows asked for the model, but the second got the one already stored.
  EXPECT_EQ(launches, 1);
  EXPECT_EQ(&app.model(), &app.model());
  EXPECT_EQ(first->windowTitle(), "Library");
  EXPECT_NE(first->undoStack(), second->undoStack()) << "each window has its own undo";
  EXPECT_EQ(app.windows().size(), 2);
  // An unknown identifier is turned away before a window is made.
  EXPECT_EQ(app.openWindow("no-such-scene"), nullptr);
}

TEST_F(VeskAppTest, SingleWindowsRaiseAndActivityAnswersItsShortcut) {
  VeskApp app(countingFactory());
  SceneWindow* library = app.newMainWindow();
  SceneWindow* settings = app.openWindow("settings");
  EXPECT_EQ(app.openWindow("settings"), settings);

  // The shortcut opens Activity when it is closed and brings the same window back when open.
  QAction* activity = nullptr;
  // The action is found by its keys in the library window's menus, so this also proves that the
  // menu carries the shared action.
  for (QMenu* menu : library->findChildren<QMenu*>())
    for (QAction* a : menu->actions())
      if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)) activity = a;
  ASSERT_TRUE(activity);
  activity->trigger();
  SceneWindow* opened = app.window("activity");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->windowTitle(), "Activity");
  activity->trigger();
  EXPECT_EQ(app.window("activity"), opened);
  // Library, Settings and Activity: asking again for the two single scenes added none.
  EXPECT_EQ(app.windows().size(), 3);
  EXPECT_EQ(launches, 1);
}

// New Window (Ctrl+N) from a window without a menu bar opens one library window, with library
// windows open or none; the command is one action, whichever window has the keys.
TEST_F(VeskAppTest, NewWindowFromAnyWindowOpensOneLibraryWindow) {
  VeskApp app(countingFactory());
  app.newMainWindow();
  app.newMainWindow();
  QPointer<SceneWindow> settings = app.openWindow("settings");
  // Only visible windows count, since a closed one stays in windows() until it is deleted.
  const auto libraryWindows = [&] {
    int open = 0;
    for (SceneWindow* w : app.windows()) open += w->sceneId() == QLatin1String("main") && w->isVisible();
    return open;
  };
  // The first pass goes from 2 library windows to 3; the second closes all 3 and goes from 0 to 1.
  // Settings stays open throughout to take the keys.
  for (int closedFirst : {0, 1}) {
    SCOPED_TRACE(closedFirst ? "every library window closed first" : "library windows open");
    if (closedFirst) {
      // windows() returns a list of its own, so closing windows inside the loop doesn't disturb
      // it.
      for (SceneWindow* w : app.windows())
        if (w->sceneId() == QLatin1String("main")) w->close();
      ASSERT_EQ(libraryWindows(), 0);
    }
    const int before = libraryWindows();
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    QTest::keyClick(settings, Qt::Key_N, Qt::ControlModifier);
    // Leaves time for a second window to turn up, which the exact count below would catch.
    QTest::qWait(50);
    EXPECT_EQ(libraryWindows(), before + 1);
  }
}

// A window asked for as the last one closes keeps vesk open: the quit at the last window is
// looked at once the window has come, not before.
TEST_F(VeskAppTest, AWindowAskedForAsTheLastClosesKeepsVeskOpen) {
  VeskApp app(countingFactory());
  QPointer<SceneWindow> last = app.newMainWindow();
  // Runs once exec() has started, so the close and the new window both happen inside the event
  // loop, where a quit would take effect.
  QTimer::singleShot(0, [&] {
    last->close();
    app.newMainWindow();
  });
  // An ordinary quit ends exec() with 0, so 7 can come only from this timer and shows that vesk
  // was still running after 300 ms.
  QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QApplication::exec(), 7) << "vesk quit";
  EXPECT_FALSE(app.model().quitting());
  // One window, not two: the closed one has been deleted by now, and windows() skips pointers that
  // have gone null.
  ASSERT_EQ(app.windows().size(), 1);
  EXPECT_TRUE(app.windows().front()->isVisible());
}

TEST_F(VeskAppTest, RegisteredContentFillsItsSceneAndScreenshotsAreWritten) {
  setSceneContent("appearance", [](const SceneContext& context) {
    auto* label = new QLabel(QStringLiteral("content"));
    // The context is seen only inside this function, so the label carries the result out to the
    // test.
    label->setProperty("hasModel", context.model != nullptr && context.undoStack != nullptr);
    return label;
  });
  VeskApp app(countingFactory());
  app.newMainWindow();
  SceneWindow* appearance = app.openWindow("appearance");
  auto* label = qobject_cast<QLabel*>(appearance->content());
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "content");
  EXPECT_TRUE(label->property("hasModel").toBool());
  // The label is already built and stays in its window; clearing the entry keeps this content out
  // of later tests.
  setSceneContent("appearance", {});

  app.newMainWindow();
  QTemporaryDir folder;
  QString error;
  const QStringList written = app.writeScreenshots(folder.path(), &error);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  // Sorted by name, "main-2.png" comes before "main.png" because '-' sorts before '.'. The number
  // follows the order of opening, so the library window opened last gets the 2.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name),
            (QStringList{"appearance.png", "main-2.png", "main.png"}));
  EXPECT_EQ(written.size(), 3);
}

TEST_F(VeskAppTest, ScreenshotsLeaveOutWidgetsOnTheirWayOut) {
  QPointer<QWidget> old;
  setSceneContent("appearance", [&old](const SceneContext&) {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    page->setPalette(QPalette(Qt::white));
    old = new QWidget(page);
    // Large enough to cover the whole page, so the picture's centre would be red if this widget
    // were still there.
    old->setGeometry(0, 0, 4000, 4000);
    old->setAutoFillBackground(true);
    old->setPalette(QPalette(Qt::red));
    return page;
  });
  VeskApp app(countingFactory());
  app.newMainWindow();
  SceneWindow* appearance = app.openWindow("appearance");
  // The function holds a reference to the local `old`, so it must not stay registered after this
  // test.
  setSceneContent("appearance", {});
  ASSERT_TRUE(old);
  // No event loop runs between here and the pictures, so the widget goes only because
  // writeScreenshots sends the pending deletions before it grabs a window.
  old->deleteLater();  // as a view rebuilt from a change drops its old rows
  QTemporaryDir folder;
  app.writeScreenshots(folder.path());
  const QImage shot(QDir(folder.path()).filePath("appearance.png"));
  ASSERT_FALSE(shot.isNull());
  const QPoint centre = appearance->content()->geometry().center();
  EXPECT_NE(shot.pixelColor(centre), QColor(Qt::red));
}

TEST_F(VeskAppTest, LibraryMenusCarryTheirItems) {
  VeskApp app(countingFactory());
  SceneWindow* w = app.newMainWindow();
  QStringList menus;
  // The '&' marks a menu's mnemonic letter and is no part of the title that is read.
  for (QAction* a : w->menuBar()->actions()) menus << a->text().remove('&');
  EXPECT_EQ(menus, (QStringList{"File", "Edit", "View", "Book", "Reader", "Window", "Help"}));
  QStringList titles;
  for (QAction* a : w->findChildren<QAction*>()) titles << a->text();
  for (const char* title : {"Connect Reader…", "Put on Readers", "Move to Trash", "Show Original in Files",
                            "Export Originals…", "Put Back", "Sync Now", "Install vesk on a Reader…"})
    EXPECT_TRUE(titles.contains(QString::fromUtf8(title))) << title;
  EXPECT_FALSE(titles.contains("vesk on the Web")) << "hidden without an address";
}

// Over the recovery screen (a library that couldn't open: a full disk, a lock held elsewhere)
// Add Books… and New Collection… are off, their shortcuts with them, so nothing is asked for
// that would open by itself once the library opens; they come back with the library.
TEST_F(VeskAppTest, FileItemsWaitForTheLibrary) {
  VeskApp app(countingFactory());
  SceneWindow* w = app.newMainWindow();
  AppModel& model = app.model();
  ASSERT_EQ(model.scenario(), library::Scenario::recovery);
  QList<QAction*> items;
  // Asking for a shortcut leaves out an action that has the New Collection… title but no keys.
  for (QAction* a : w->findChildren<QAction*>())
    if (a->text() == QStringLiteral("Add Books…") ||
        (a->text() == QStringLiteral("New Collection…") && !a->shortcut().isEmpty()))
      items << a;
  ASSERT_EQ(items.size(), 2);
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  for (QAction* a : items) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  // The keys are pressed as well, since a disabled action must not answer its shortcut either.
  QTest::keyClick(w, Qt::Key_O, Qt::ControlModifier);
  QTest::keyClick(w, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(model.fileImporterShown());
  EXPECT_FALSE(model.newCollectionSheet());
  model.setScenario(library::Scenario::everyday);
  for (QAction* a : items) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
}

TEST_F(VeskAppTest, InspectorItemKeepsTheWishOnlyWhereItCounts) {
  VeskApp app(countingFactory());
  SceneWindow* w = app.newMainWindow();
  QAction* inspector = nullptr;
  // The title changes with the state, so both wordings are looked for and the pointer is kept.
  for (QAction* a : w->findChildren<QAction*>())
    if (a->text() == "Hide Inspector" || a->text() == "Show Inspector") inspector = a;
  ASSERT_TRUE(inspector);
  AppModel& model = app.model();
  model.setScenario(library::Scenario::everyday);
  model.setShowInspector(true);
  model.setSidebar(library::SidebarItem::saved());
  // The title tells what is on screen, not the stored wish, which is still true here.
  EXPECT_EQ(inspector->text(), "Show Inspector");
  inspector->trigger();
  EXPECT_TRUE(model.showInspector()) << "Saved hides the inspector without forgetting it";
  model.setScenario(library::Scenario::firstRun);
  model.setSidebar(std::nullopt);
  inspector->trigger();
  EXPECT_TRUE(model.showInspector()) << "the first run keeps it closed without a write";
  model.setScenario(library::Scenario::everyday);
  // Back in the everyday state the stored wish shows again, and the trigger below does change it.
  EXPECT_EQ(inspector->text(), "Hide Inspector");
  inspector->trigger();
  EXPECT_FALSE(model.showInspector());
}

TEST_F(VeskAppTest, FilterItemsExcludeEachOtherAndFollowTheModel) {
  VeskApp app(countingFactory());
  SceneWindow* w = app.newMainWindow();
  const auto action = [&](const QString& title) -> QAction* {
    for (QAction* a : w->findChildren<QAction*>())
      if (a->text() == title) return a;
    return nullptr;
  };
  AppModel& model = app.model();
  QAction* onReaders = action("On Readers");
  QAction* libraryOnly = action("Library Only");
  QAction* clear = action("Clear Filters");
  ASSERT_TRUE(onReaders && libraryOnly && clear);
  EXPECT_FALSE(clear->isEnabled());
  // Library Only goes on first, so that turning on On Readers has something to switch off.
  libraryOnly->trigger();
  onReaders->trigger();
  EXPECT_TRUE(model.filterOnReaders());
  EXPECT_FALSE(model.filterLibraryOnly());
  EXPECT_TRUE(onReaders->isChecked());
  EXPECT_FALSE(libraryOnly->isChecked());
  EXPECT_TRUE(clear->isEnabled());
  model.setSearch("kept");
  clear->trigger();
  EXPECT_FALSE(model.filterOnReaders());
  EXPECT_EQ(model.search(), "kept") << "the search text stays";

  // A reader page: the View choices are off.
  model.setSidebar(library::SidebarItem::saved());
  EXPECT_FALSE(action("as List")->isEnabled());
  // Moving on to Trash shows that the item is turned on again and doesn't stay off after Saved.
  model.setSidebar(library::SidebarItem::trash());
  EXPECT_TRUE(action("as List")->isEnabled());
}

}  // namespace
}  // namespace vesk::shell
