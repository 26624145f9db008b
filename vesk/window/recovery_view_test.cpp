/*
 * Drives the recovery screen through real launches on a scratch library that the tests lock,
 * damage or overwrite beforehand, and through the made-up walkthrough. A test first puts the
 * library into the wanted state with launch, makeDamaged or exec, then calls show, which launches
 * again and returns the view from inside a root view. From there it clicks buttons by their text
 * and checks both the model and the words on the page. A library opened during preparation must be
 * let go before the next step, since an open one would hold the lock.
 */
#include "vesk/window/recovery_view.h"

#include "vesk/library/library_lock.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/tab_order.h"
#include "vesk/window/callout.h"
#include "vesk/window/root_view.h"
#include "vesk/window/view_screenshots.h"
#include "vesk/window/window_test_library.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace vesk::window {
namespace {

using backup::CatalogRevisions;
using library::Scenario;
using shell::AppModel;
using shell::LaunchProblem;

// Real launches on a library in the scratch data folder.
class RecoveryScreen : public test::WindowLibrary {
 protected:
  // The views hold a reference to the model, so they are destroyed before the base fixture cleans
  // up.
  void TearDown() override {
    root_.reset();
    WindowLibrary::TearDown();
  }

  shell::LaunchResult launch() {
    // A test host opens a throwaway library; these launches need the real one, its lock and
    // its revisions, but the model starts on it as a test host (no monitor, no hub).
    qunsetenv("VESK_TEST_HOST");
    auto result = shell::launchLibrary({clock_, {.watchSystem = false}, {}});
    // Set again before returning, so the model made from this result, and whatever follows, runs
    // as a test host.
    qputenv("VESK_TEST_HOST", "1");
    return result;
  }

  QString root() const { return library::LibraryLocation::defaultLocation().root; }

  // A library with `revisions` earlier versions and one original, then a damaged catalog.
  void makeDamaged(int revisions) {
    {
      // The launch creates the library. The result and the environment end with this block, so the
      // catalog is no longer open when exec damages it.
      auto made = launch();
      auto environment = std::get<std::shared_ptr<shell::AppEnvironment>>(made);
      // Removes whatever versions the launch itself may have left, so that only those taken below
      // can count. They are dated an hour apart.
      QDir(CatalogRevisions::folderIn(root())).removeRecursively();
      for (int i = 0; i < revisions; ++i)
        environment->revisions().take(QStringLiteral("Hourly"), library::testrows::at(2).addSecs(3600 * i));
    }
    QDir().mkpath(root() + QStringLiteral("/originals"));
    // Sixty-four hex digits, the length of a SHA-256, make a name like that of a stored original;
    // the content doesn't match the name.
    QFile original(root() + QStringLiteral("/originals/") + QString(64, QLatin1Char('a')));
    ASSERT_TRUE(original.open(QIODevice::WriteOnly));
    original.write("book");
    original.close();
    // Stores a NULL and then rewrites the table's declaration to forbid it. SQLite can still open
    // the file, but its integrity check now finds a row that breaks the schema, which makes the
    // catalog damaged rather than unreadable.
    exec("CREATE TABLE spoiled(a); INSERT INTO spoiled VALUES (NULL); PRAGMA writable_schema = ON;"
         "UPDATE sqlite_schema SET sql = 'CREATE TABLE spoiled(a NOT NULL)' WHERE name = 'spoiled';");
  }

  // Runs SQL on the catalog file directly, past the application. An error is printed with the
  // failed expectation, and sqlite3_free accepts null when there was none.
  void exec(const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((root() + QStringLiteral("/library.sqlite")).toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  // Launches, builds the model and shows it in a root view. Services from the caller keep their
  // hooks, but the clock and launch are replaced: Try Again then goes through the same launch as
  // the first one, with the test host switched off for its duration.
  RecoveryView& show(AppModel::Services services = {}) {
    services.clock = clock_;
    services.launch = [this] { return launch(); };
    model_ = std::make_unique<AppModel>(launch(), std::move(services));
    // The third action is openSettings; counting its calls lets a test see that a button reached
    // it.
    root_ = std::make_unique<RootView>(*model_, WindowActions{nullptr, {}, [this] { ++settings_; }});
    root_->resize(1000, 760);
    root_->show();
    auto* view = qobject_cast<RecoveryView*>(root_->recovery());
    EXPECT_TRUE(view);
    return *view;
  }

  int settings_ = 0;
  std::unique_ptr<RootView> root_;
};

// A held lock must lead to the in-use page, where trying again is the default and neither saving
// originals nor technical details is offered. Trying again fails while the lock is held and opens
// the library once it is released.
TEST_F(RecoveryScreen, InUseOffersTryingAgain) {
  {
    // One launch creates the library, and leaving the block releases its lock so that the test can
    // take it.
    auto made = launch();
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<shell::AppEnvironment>>(made));
  }
  auto held = std::make_unique<library::LibraryLock>(root());
  RecoveryView& view = show();
  EXPECT_EQ(model_->launchProblem(), LaunchProblem::inUse());
  EXPECT_TRUE(view.texts().contains("Your library is open in another copy of vesk."));
  // Nothing is being recovered: another vesk holds the library.
  EXPECT_EQ(root_->window()->windowTitle(), "vesk \u2014 Library in use by another vesk");
  auto* again = qobject_cast<QPushButton*>(view.button("Try Again"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->isDefault());
  EXPECT_FALSE(view.button("Save All Originals\u2026"));
  EXPECT_FALSE(view.button("Technical details"));
  again->click();
  EXPECT_EQ(model_->scenario(), Scenario::recovery);

  held.reset();
  // Looked up afresh, because a rebuild after the first click would have deleted the earlier
  // button.
  view.button("Try Again")->click();
  EXPECT_FALSE(model_->launchProblem());
  EXPECT_EQ(model_->scenario(), Scenario::firstRun);  // the library holds no book
  // Deferred deletes run only from an event loop or when sent explicitly like this. The root view
  // has changed over to the library by now, so the recovery view must not be used from here on.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(root_->splitView());
  EXPECT_FALSE(root_->recovery());
}

// Every Tab stop of the recovery screen shows the focus: its scroll area is none, and its
// default button looks other with the keyboard's focus than without.
TEST_F(RecoveryScreen, EveryStopShowsTheFocus) {
  {
    auto made = launch();
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<shell::AppEnvironment>>(made));
  }
  auto held = std::make_unique<library::LibraryLock>(root());
  RecoveryView& view = show();
  root_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(root_.get()));
  // The scroll area would be a stop without any visible focus, so it must not turn up in the
  // order.
  for (QWidget* stop : shell::focusOrder(&view)) EXPECT_FALSE(qobject_cast<QScrollArea*>(stop)) << stop->metaObject()->className();
  auto* again = qobject_cast<QPushButton*>(view.button("Try Again"));
  ASSERT_TRUE(again && again->isDefault());
  // The default button as the screen opens: marked default, without the focus.
  again->clearFocus();
  // Set again after the focus is cleared, so that the two pictures differ by the focus alone and
  // not by the default mark as well.
  again->setDefault(true);
  ASSERT_FALSE(again->hasFocus());
  const QImage plain = again->grab().toImage();
  // As a press of Tab marks the window: only then do Qt's styles draw the keyboard's focus.
  again->window()->setAttribute(Qt::WA_KeyboardFocusChange);
  again->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(again->hasFocus());
  EXPECT_NE(again->grab().toImage(), plain);
}

TEST_F(RecoveryScreen, NewerSaysWhichToUse) {
  {
    auto made = launch();
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<shell::AppEnvironment>>(made));
  }
  // A migration this application doesn't know marks the catalog as written by a newer one.
  exec("INSERT INTO schema_migrations VALUES ('v99-from-the-future')");
  RecoveryView& newer = show();
  EXPECT_EQ(model_->launchProblem(), LaunchProblem::newer());
  EXPECT_TRUE(newer.texts().contains("Use the Newer vesk"));
  EXPECT_FALSE(qobject_cast<QPushButton*>(newer.button("Try Again"))->isDefault());
}

// With no version to go back to, saving the originals is the way offered. The test follows it to
// the file written, then checks that its message survives a failed retry and that the details name
// the damage.
TEST_F(RecoveryScreen, DamagedWithoutAnEarlierVersion) {
  makeDamaged(0);
  QTemporaryDir rescue;
  ASSERT_TRUE(rescue.isValid());
  const QString folder = rescue.filePath(QStringLiteral("Rescue"));
  QDir().mkpath(folder);
  AppModel::Services services;
  // Answers the folder question at once, so no dialog opens and blocks the test.
  services.hooks.chooseDirectory = [&](const QString&, const std::optional<QString>&) { return std::optional(folder); };
  RecoveryView& view = show(services);
  ASSERT_EQ(model_->launchProblem()->kind, LaunchProblem::Kind::damaged);
  const QStringList texts = view.texts();
  EXPECT_TRUE(texts.contains("1 original file"));
  EXPECT_EQ(root_->window()->windowTitle(), "vesk \u2014 Library paused for recovery");
  EXPECT_TRUE(texts.contains("No earlier version"));
  EXPECT_FALSE(view.button("Open This Version"));
  EXPECT_FALSE(view.button("Earlier versions"));
  EXPECT_TRUE(texts.contains("Recommended"));

  view.button("Save All Originals\u2026")->click();
  const QString saved = QStringLiteral("Saved 1 original (named by its SHA-256) to Rescue.");
  EXPECT_EQ(model_->recoveryProblem(), saved);
  // The copy keeps the original's name and gains an ending.
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/") + QString(64, QLatin1Char('a')) + QStringLiteral(".original")));
  // The sentence outlives a failed Try Again.
  view.button("Try Again")->click();
  EXPECT_EQ(model_->launchProblem()->kind, LaunchProblem::Kind::damaged);
  // Searched for only after the retry, so it is the callout on the page as it stands then.
  auto* callout = view.widget()->findChild<Callout*>();
  ASSERT_TRUE(callout);
  EXPECT_EQ(callout->kind(), Callout::Kind::calm);
  EXPECT_TRUE(view.texts().contains(saved));

  QAbstractButton* details = view.button("Technical details");
  ASSERT_TRUE(details);
  details->click();
  // The message follows from makeDamaged: a NULL in a column declared NOT NULL.
  EXPECT_TRUE(view.texts().contains("integrity check: NULL value in spoiled.a"));
  writeScreenshots(*root_, QStringLiteral("recovery-damaged"));
}

// With a single version, the card offers it and the list of earlier ones stays away, since it
// would have no rows. Opening it must clear the problem and end in the done phase.
TEST_F(RecoveryScreen, DamagedOpensItsNewestVersion) {
  makeDamaged(1);
  RecoveryView& view = show();
  ASSERT_TRUE(view.texts().contains("An earlier version"));
  EXPECT_FALSE(view.button("Earlier versions"));
  auto* open = qobject_cast<QPushButton*>(view.button("Open This Version"));
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->isDefault());
  open->click();
  EXPECT_FALSE(model_->launchProblem());
  EXPECT_EQ(model_->recoveryPhase(), AppModel::RecoveryPhase::done);
  EXPECT_NE(model_->scenario(), Scenario::recovery);
  // The damaged catalog was kept beside the library.
  EXPECT_FALSE(QDir(root()).entryList({QStringLiteral("damaged-*")}, QDir::Dirs).isEmpty());
}

// The whole way round: a library is filled, closed, damaged and reopened through the default
// button. No version is taken by hand here, unlike in makeDamaged, so the one offered must come
// from the application's own running and closing.
TEST_F(RecoveryScreen, ALibraryUsedQuitAndDamagedComesBackByTheRecommendedWay) {
  {
    AppModel::Services services;
    services.clock = clock_;
    model_ = std::make_unique<AppModel>(launch(), services);
    // Books as an import leaves them: their originals stored, their rows written.
    for (const QString& title : {QStringLiteral("Emma"), QStringLiteral("Persuasion"), QStringLiteral("Middlemarch")}) {
      const QByteArray bytes = title.toUtf8();
      // put stores the bytes and returns their name, which ties the three rows below to the stored
      // file.
      const QString sha = QString::fromStdString(model_->environment()->objects().put(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size())),
          library::ObjectStore::Kind::originals));
      database().writer->write([&](DatabaseConnection& c) {
        using namespace library::testrows;
        c.insert(original(sha, title + QStringLiteral(".epub")));
        c.insert(book(title, title, sha, at(2)));
        c.insert(source(sha, title, at(2)));
      });
    }
    // The model learns of the rows some time after the write, so the test waits for it. The
    // collection needs a book that the model has.
    ASSERT_TRUE(until([&] { return model_->books().size() == 3; }));
    model_->createCollection(QStringLiteral("Favourites"), {QStringLiteral("Emma")});
    ASSERT_TRUE(until([&] { return !model_->collections().empty(); }));
    clock_->advance(std::chrono::minutes(20));
    // Quit.
    model_->closeLibrary();
    // The weak pointer is taken before the model goes, and the wait lasts until the last owner has
    // let go of the environment. Damaging the file earlier would change it under an open library.
    std::weak_ptr<shell::AppEnvironment> environment = model_->environment();
    model_.reset();
    ASSERT_TRUE(until([&] { return environment.expired(); }));
  }
  exec("CREATE TABLE spoiled(a); INSERT INTO spoiled VALUES (NULL); PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET sql = 'CREATE TABLE spoiled(a NOT NULL)' WHERE name = 'spoiled';");

  RecoveryView& view = show();
  ASSERT_EQ(model_->launchProblem()->kind, LaunchProblem::Kind::damaged);
  EXPECT_TRUE(view.texts().contains("Recommended"));
  auto* open = qobject_cast<QPushButton*>(view.button("Open This Version"));
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->isDefault());
  open->click();
  ASSERT_FALSE(model_->launchProblem());
  // Books and collection must both be back, which shows that the version was taken after the last
  // change.
  ASSERT_TRUE(until([&] { return model_->books().size() == 3 && !model_->collections().empty(); }));
  EXPECT_EQ(model_->collections(), std::vector<QString>{"Favourites"});
}

// Of twenty versions one has its own card and the list stops at twelve, so seven aren't shown.
TEST_F(RecoveryScreen, TwentyVersionsListTwelveOlderOnes) {
  makeDamaged(20);
  RecoveryView& view = show();
  QAbstractButton* earlier = view.button("Earlier versions");
  ASSERT_TRUE(earlier);
  earlier->click();
  int opens = 0;
  for (QAbstractButton* b : view.widget()->findChildren<QAbstractButton*>())
    if (b->text() == "Open" && b->isVisibleTo(&view)) ++opens;
  EXPECT_EQ(opens, 12);
}

TEST_F(RecoveryScreen, UnreadableShowsTheReasonAlone) {
  QDir().mkpath(root());
  QFile f(root() + QStringLiteral("/library.sqlite"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Bytes without SQLite's header: the file can't be read as a database at all, which is another
  // kind of problem than damage inside a readable one.
  f.write(QByteArray(8192, 'x'));
  f.close();
  RecoveryView& view = show();
  ASSERT_EQ(model_->launchProblem()->kind, LaunchProblem::Kind::unreadable);
  view.button("Technical details")->click();
  EXPECT_TRUE(view.texts().contains(model_->launchProblem()->text));
  // No originals folder was made, and the count must then be zero.
  EXPECT_TRUE(view.texts().contains("0 original files"));
}

// Walks the made-up recovery from the choices to the library. The settings buttons only raise the
// counter, and Try Again leaves the phase at waiting.
TEST_F(RecoveryScreen, WalkthroughEndsOnGoingToTheLibrary) {
  AppModel& model = open(false);
  model.switchScenario(Scenario::recovery);
  root_ = std::make_unique<RootView>(model, WindowActions{nullptr, {}, [this] { ++settings_; }});
  root_->show();
  auto* view = qobject_cast<RecoveryView*>(root_->recovery());
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->texts().contains("Open the Version from 13:52"));
  view->button("Review the Backup\u2026")->click();
  EXPECT_EQ(settings_, 1);
  view->button("Try Again")->click();
  EXPECT_EQ(model.recoveryPhase(), AppModel::RecoveryPhase::waiting);

  view->button("Open This Version")->click();
  EXPECT_EQ(model.recoveryPhase(), AppModel::RecoveryPhase::working);
  ASSERT_TRUE(view->progress());
  EXPECT_EQ(view->progress()->value(), 0);
  std::vector<int> seen;
  // Each 120 ms step adds 8 percent: step 0 gives 8, step 11 gives 96, and step 12 is held at 100
  // instead of 104. Time moves only by the test's clock, so no step can be missed.
  for (int step = 0; step < 13; ++step) {
    clock_->advance(std::chrono::milliseconds(120));
    ASSERT_TRUE(until([&] { return model.recoveryPercent() == std::min(8 * (step + 1), 100); }));
    // The thirteenth step brings up the result page, which has no bar, so it adds no value.
    if (view->progress()) seen.push_back(view->progress()->value());
  }
  EXPECT_EQ(seen.size(), 12u);  // the last step ends on the result page
  EXPECT_EQ(seen.back(), 96);
  ASSERT_TRUE(until([&] { return model.recoveryPhase() == AppModel::RecoveryPhase::done; }));
  EXPECT_TRUE(view->texts().contains("Your library is open again."));
  view->button("Back Up Now\u2026")->click();
  EXPECT_EQ(settings_, 2);
  view->button("Go to Your Library")->click();
  EXPECT_EQ(model.scenario(), Scenario::everyday);
  // Leaving for the library resets the walkthrough, so that it would begin anew.
  EXPECT_EQ(model.recoveryPhase(), AppModel::RecoveryPhase::waiting);
  EXPECT_EQ(model.recoveryPercent(), 0);
}

// The choices page fits a window of ordinary height: the scroll bar comes only for a short one.
TEST_F(RecoveryScreen, ScrollsOnlyWhenThePageDoesNotFit) {
  AppModel& model = open(false);
  model.switchScenario(Scenario::recovery);
  root_ = std::make_unique<RootView>(model, WindowActions{nullptr, {}, [this] { ++settings_; }});
  root_->resize(1280, 900);
  root_->show();
  auto* view = qobject_cast<RecoveryView*>(root_->recovery());
  ASSERT_TRUE(view);
  // Back to 900 at the end, to see that the bar also goes away again.
  for (const int height : {900, 400, 900}) {
    SCOPED_TRACE(height);
    root_->resize(1280, height);
    const bool fits = height == 900;
    // True when the bar is visible on a page that doesn't fit, or hidden on one that does. It is
    // waited for because the layout may settle after the resize.
    EXPECT_TRUE(until([&] { return view->verticalScrollBar()->isVisible() != fits; }));
    EXPECT_EQ(view->verticalScrollBar()->maximum() > 0, !fits);
  }
}

}  // namespace
}  // namespace vesk::window
