#include "vesk/window/recovery_view.h"

#include "vesk/library/library_lock.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/callout.h"
#include "vesk/window/root_view.h"
#include "vesk/window/view_screenshots.h"
#include "vesk/window/window_test_library.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

namespace vesk::window {
namespace {

using backup::CatalogRevisions;
using library::Scenario;
using shell::AppModel;
using shell::LaunchProblem;
using Action = RecoveryOption::Action;

const library::Calendar kCalendar{QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedKingdom)};
const QDateTime kNow(QDate(2026, 10, 15), QTime(16, 0), QTimeZone::utc());

std::vector<CatalogRevisions::Revision> revisionsEveryHour(int count) {
  std::vector<CatalogRevisions::Revision> out;
  for (int i = 0; i < count; ++i)
    out.push_back({QStringLiteral("/r/%1.sqlite").arg(i), QDateTime(QDate(2026, 10, 15), QTime(13, 52), QTimeZone::utc()).addSecs(-3600 * i),
                   QStringLiteral("Hourly"), 16 - i});
  return out;
}

TEST(RecoveryLayout, ChoicesFollowTheProblemAndTheRevisions) {
  const auto inUse = recoveryLayout(LaunchProblem::inUse(), revisionsEveryHour(3), 5, kNow, kCalendar);
  EXPECT_EQ(inUse.headline, "Your library is open in another copy of vesk.");
  ASSERT_EQ(inUse.options.size(), 1u);
  EXPECT_EQ(inUse.options[0].title, "Try Opening Again");
  EXPECT_TRUE(inUse.options[0].recommended && inUse.options[0].prominent);
  EXPECT_TRUE(inUse.status.empty() && inUse.earlier.empty() && !inUse.technical);

  const auto newer = recoveryLayout(LaunchProblem::newer(), {}, 0, kNow, kCalendar);
  ASSERT_EQ(newer.options.size(), 1u);
  EXPECT_EQ(newer.options[0].title, "Use the Newer vesk");
  EXPECT_EQ(newer.options[0].button, "Try Again");
  EXPECT_TRUE(newer.options[0].recommended);
  EXPECT_FALSE(newer.options[0].prominent);

  const LaunchProblem damaged = LaunchProblem::damaged(QStringLiteral("row 3 missing from index"));
  const auto none = recoveryLayout(damaged, {}, 0, kNow, kCalendar);
  EXPECT_EQ(none.headline, "Your library needs a moment of care before it opens.");
  EXPECT_EQ(none.status, (std::vector<RecoveryStatusCard>{
                             {"0 original files", "Kept on this computer, untouched", false},
                             {"No earlier version", "None was saved", false},
                             {"The current catalog", "Damaged \u00B7 kept aside, untouched", false}}));
  ASSERT_EQ(none.options.size(), 2u);
  EXPECT_EQ(none.options[0].action, Action::tryAgain);
  EXPECT_TRUE(none.options[0].recommended);
  EXPECT_EQ(none.options[1].button, "Save All Originals\u2026");
  EXPECT_EQ(none.technical, "integrity check: row 3 missing from index");

  const auto one = recoveryLayout(damaged, revisionsEveryHour(1), 1, kNow, kCalendar);
  EXPECT_EQ(one.status[0], (RecoveryStatusCard{"1 original files", "Kept on this computer, untouched", true}));
  EXPECT_EQ(one.status[1], (RecoveryStatusCard{"An earlier version", "15 Oct 2026, 13:52 \u00B7 16 books", true}));
  ASSERT_EQ(one.options.size(), 3u);
  EXPECT_EQ(one.options[0], (RecoveryOption{"Open the Version from 13:52",
                                            "Everything as it was today, 13:52. Changes after that are lost; the "
                                            "damaged file is kept beside the library.",
                                            "Open This Version", true, true, Action::openNewest}));
  EXPECT_FALSE(one.options[1].recommended);
  EXPECT_TRUE(one.earlier.empty());

  const auto yesterday = recoveryLayout(damaged, revisionsEveryHour(1), 1, kNow.addDays(1), kCalendar);
  EXPECT_EQ(yesterday.options[0].detail,
            "Everything as it was yesterday. Changes after that are lost; the damaged file is kept beside the library.");

  const auto twenty = recoveryLayout(damaged, revisionsEveryHour(20), 1, kNow, kCalendar);
  ASSERT_EQ(twenty.earlier.size(), 12u);
  EXPECT_EQ(twenty.earlier.front().second.url, "/r/1.sqlite");
  EXPECT_EQ(twenty.earlier.back().second.url, "/r/12.sqlite");
  EXPECT_EQ(twenty.earlier.front().first, "15 Oct 2026, 12:52 \u00B7 15 books \u00B7 Hourly");

  const auto unreadable = recoveryLayout(LaunchProblem::unreadable(QStringLiteral("file is not a database")), {}, 0, kNow,
                                         kCalendar);
  EXPECT_EQ(unreadable.headline, none.headline);
  EXPECT_EQ(unreadable.technical, "file is not a database");
}

// Real launches on a library in the scratch data folder.
class RecoveryScreen : public test::WindowLibrary {
 protected:
  void TearDown() override {
    root_.reset();
    WindowLibrary::TearDown();
  }

  shell::LaunchResult launch() {
    // A test host opens a throwaway library; these launches need the real one, its lock and
    // its revisions, but the model starts on it as a test host (no monitor, no hub).
    qunsetenv("VESK_TEST_HOST");
    auto result = shell::launchLibrary({clock_, {.watchSystem = false}, {}});
    qputenv("VESK_TEST_HOST", "1");
    return result;
  }

  QString root() const { return library::LibraryLocation::defaultLocation().root; }

  // A library with `revisions` earlier versions and one original, then a damaged catalog.
  void makeDamaged(int revisions) {
    {
      auto made = launch();
      auto environment = std::get<std::shared_ptr<shell::AppEnvironment>>(made);
      QDir(CatalogRevisions::folderIn(root())).removeRecursively();
      for (int i = 0; i < revisions; ++i)
        environment->revisions().take(QStringLiteral("Hourly"), library::testrows::at(2).addSecs(3600 * i));
    }
    QDir().mkpath(root() + QStringLiteral("/originals"));
    QFile original(root() + QStringLiteral("/originals/") + QString(64, QLatin1Char('a')));
    ASSERT_TRUE(original.open(QIODevice::WriteOnly));
    original.write("book");
    original.close();
    exec("CREATE TABLE spoiled(a); INSERT INTO spoiled VALUES (NULL); PRAGMA writable_schema = ON;"
         "UPDATE sqlite_schema SET sql = 'CREATE TABLE spoiled(a NOT NULL)' WHERE name = 'spoiled';");
  }

  void exec(const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((root() + QStringLiteral("/library.sqlite")).toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  RecoveryView& show(AppModel::Services services = {}) {
    services.clock = clock_;
    services.launch = [this] { return launch(); };
    model_ = std::make_unique<AppModel>(launch(), std::move(services));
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

TEST_F(RecoveryScreen, InUseOffersTryingAgain) {
  {
    auto made = launch();
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<shell::AppEnvironment>>(made));
  }
  auto held = std::make_unique<library::LibraryLock>(root());
  RecoveryView& view = show();
  EXPECT_EQ(model_->launchProblem(), LaunchProblem::inUse());
  EXPECT_TRUE(view.texts().contains("Your library is open in another copy of vesk."));
  EXPECT_EQ(root_->window()->windowTitle(), "vesk \u2014 Library paused for recovery");
  auto* again = qobject_cast<QPushButton*>(view.button("Try Again"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->isDefault());
  EXPECT_FALSE(view.button("Save All Originals\u2026"));
  EXPECT_FALSE(view.button("Technical details"));
  again->click();
  EXPECT_EQ(model_->scenario(), Scenario::recovery);

  held.reset();
  view.button("Try Again")->click();
  EXPECT_FALSE(model_->launchProblem());
  EXPECT_EQ(model_->scenario(), Scenario::firstRun);  // the library holds no book
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(root_->splitView());
  EXPECT_FALSE(root_->recovery());
}

TEST_F(RecoveryScreen, NewerSaysWhichToUse) {
  {
    auto made = launch();
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<shell::AppEnvironment>>(made));
  }
  exec("INSERT INTO schema_migrations VALUES ('v99-from-the-future')");
  RecoveryView& newer = show();
  EXPECT_EQ(model_->launchProblem(), LaunchProblem::newer());
  EXPECT_TRUE(newer.texts().contains("Use the Newer vesk"));
  EXPECT_FALSE(qobject_cast<QPushButton*>(newer.button("Try Again"))->isDefault());
}

TEST_F(RecoveryScreen, DamagedWithoutAnEarlierVersion) {
  makeDamaged(0);
  QTemporaryDir rescue;
  ASSERT_TRUE(rescue.isValid());
  const QString folder = rescue.filePath(QStringLiteral("Rescue"));
  QDir().mkpath(folder);
  AppModel::Services services;
  services.hooks.chooseDirectory = [&](const QString&, const std::optional<QString>&) { return std::optional(folder); };
  RecoveryView& view = show(services);
  ASSERT_EQ(model_->launchProblem()->kind, LaunchProblem::Kind::damaged);
  const QStringList texts = view.texts();
  EXPECT_TRUE(texts.contains("1 original files"));
  EXPECT_TRUE(texts.contains("No earlier version"));
  EXPECT_FALSE(view.button("Open This Version"));
  EXPECT_FALSE(view.button("Earlier versions"));
  EXPECT_TRUE(texts.contains("Recommended"));

  view.button("Save All Originals\u2026")->click();
  const QString saved = QStringLiteral("Saved 1 originals (named by their SHA-256) to Rescue.");
  EXPECT_EQ(model_->recoveryProblem(), saved);
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/") + QString(64, QLatin1Char('a')) + QStringLiteral(".original")));
  // The sentence outlives a failed Try Again.
  view.button("Try Again")->click();
  EXPECT_EQ(model_->launchProblem()->kind, LaunchProblem::Kind::damaged);
  auto* callout = view.widget()->findChild<Callout*>();
  ASSERT_TRUE(callout);
  EXPECT_EQ(callout->kind(), Callout::Kind::calm);
  EXPECT_TRUE(view.texts().contains(saved));

  QAbstractButton* details = view.button("Technical details");
  ASSERT_TRUE(details);
  details->click();
  EXPECT_TRUE(view.texts().contains("integrity check: NULL value in spoiled.a"));
  writeScreenshots(*root_, QStringLiteral("recovery-damaged"));
}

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
  f.write(QByteArray(8192, 'x'));
  f.close();
  RecoveryView& view = show();
  ASSERT_EQ(model_->launchProblem()->kind, LaunchProblem::Kind::unreadable);
  view.button("Technical details")->click();
  EXPECT_TRUE(view.texts().contains(model_->launchProblem()->text));
  EXPECT_TRUE(view.texts().contains("0 original files"));
}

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
  for (int step = 0; step < 13; ++step) {
    clock_->advance(std::chrono::milliseconds(120));
    ASSERT_TRUE(until([&] { return model.recoveryPercent() == std::min(8 * (step + 1), 100); }));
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
  for (const int height : {900, 400, 900}) {
    SCOPED_TRACE(height);
    root_->resize(1280, height);
    const bool fits = height == 900;
    EXPECT_TRUE(until([&] { return view->verticalScrollBar()->isVisible() != fits; }));
    EXPECT_EQ(view->verticalScrollBar()->maximum() > 0, !fits);
  }
}

}  // namespace
}  // namespace vesk::window
