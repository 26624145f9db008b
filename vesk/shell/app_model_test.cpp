/*
 * Exercises the model both without a library and on a real one. Cases built from a launch problem
 * construct the model directly and look at its state at once. The others open a library through
 * the fixture, write rows straight into its database and start the model on it. Rows written
 * before the start belong to its first state; rows written after it arrive through the event loop,
 * so those cases process events until the expected state shows and compare only then.
 */
#include "vesk/shell/app_model.h"

#include "vesk/core/work_threads.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/preparation/preparation_queue.h"
#include "vesk/shell/actor_call.h"
#include "vesk/shell/shell_test_library.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

namespace vesk::shell::test {
namespace {

using library::Scenario;

// A launch problem lets the model be built with no library open, so these are the values it holds
// before any library has been read.
TEST_F(ModelLibrary, DefaultsOfAFreshModel) {
  AppModel model(LaunchProblem::inUse());
  EXPECT_EQ(model.sidebar(), library::SidebarItem::ofShelf(library::Shelf::all));
  EXPECT_EQ(model.sort(), library::LibrarySort::added);
  EXPECT_EQ(model.viewMode(), library::LibraryViewMode::list);
  EXPECT_TRUE(model.showInspector());
  EXPECT_EQ(model.inspectorTab(), library::InspectorTab::overview);
  EXPECT_TRUE(model.autoBackup());
  EXPECT_EQ(model.keepSnapshots(), 12);
  EXPECT_TRUE(model.connected());
  EXPECT_EQ(model.earlierActivity().size(), 5u);
}

TEST_F(ModelLibrary, LaunchProblemShowsRecoveryWithNothingRunning) {
  AppModel model(LaunchProblem::damaged(QStringLiteral("broken")));
  EXPECT_EQ(model.scenario(), Scenario::recovery);
  EXPECT_EQ(model.launchProblem(), LaunchProblem::damaged(QStringLiteral("broken")));
  EXPECT_FALSE(model.environment());
  EXPECT_FALSE(model.hub());
  EXPECT_EQ(model.tasks().size(), 0);
  // With no library open there is no activity, and nothing can be saved.
  EXPECT_TRUE(model.recentActivity().empty());
  // With no library the result is empty, as it is for a failed write, but no alert is raised: the
  // next check tells this case apart from the one in FailedSaveAlertsAndWritesNothing.
  EXPECT_FALSE(model.save([](DatabaseConnection&) {}));
  EXPECT_FALSE(model.problemAlert());
}

// The first pair of writes repeats what a fresh model already holds, an empty search and the shelf
// of all books, and must stay silent. The second pair differs from it, so each setter signals
// exactly once.
TEST_F(ModelLibrary, EqualWritesSignalNothing) {
  AppModel model(LaunchProblem::inUse());
  QSignalSpy search(&model, &AppModel::searchChanged);
  QSignalSpy sidebar(&model, &AppModel::sidebarChanged);
  model.setSearch(QString());
  model.setSidebar(library::SidebarItem::ofShelf(library::Shelf::all));
  EXPECT_EQ(search.count(), 0);
  EXPECT_EQ(sidebar.count(), 0);
  model.setSearch(QStringLiteral("moby"));
  model.setSidebar(library::SidebarItem::trash());
  EXPECT_EQ(search.count(), 1);
  EXPECT_EQ(sidebar.count(), 1);
}

// 0 and 5 lie just outside the range and give no step; 1 and 4 are its two ends.
TEST(RestoreStep, FromIntegers) {
  EXPECT_EQ(AppModel::restoreStepFrom(0), std::nullopt);
  EXPECT_EQ(AppModel::restoreStepFrom(5), std::nullopt);
  EXPECT_EQ(AppModel::restoreStepFrom(1), AppModel::RestoreStep::choose);
  EXPECT_EQ(AppModel::restoreStepFrom(4), AppModel::RestoreStep::done);
}

// What a backup left out: each reason agrees in number with its books, alone or beside the
// missing ones.
TEST(LeftOutText, EachReasonAgreesWithItsBooks) {
  struct Case {
    std::vector<QString> missing, damaged;
    const char* text;
  };
  // The number follows the books of each reason, not the total. In the last row 1 missing and 2
  // damaged make “3 books”, yet the damaged pair alone decides “whose files here don’t match their
  // fingerprints”.
  const Case cases[] = {
      {{}, {"B"}, "The backup finished without the original of 1 book whose file here doesn’t match its fingerprint: “B”."},
      {{}, {"B", "C"},
       "The backup finished without the originals of 2 books whose files here don’t match their fingerprints: “B” and "
       "“C”."},
      {{"A"}, {"B"},
       "The backup finished without the originals of 2 books: “A”, missing from this computer’s library, and “B”, whose "
       "file here doesn’t match its fingerprint."},
      {{"A"}, {"B", "C"},
       "The backup finished without the originals of 3 books: “A”, missing from this computer’s library, and “B” and "
       "“C”, whose files here don’t match their fingerprints."},
  };
  for (const Case& c : cases) {
    AppModel::LeftOutNote note;
    note.titles = c.missing;
    note.damagedTitles = c.damaged;
    // The expected texts hold curly quotes as UTF-8 bytes, so they are decoded explicitly before
    // comparing.
    EXPECT_EQ(AppModel::leftOutText(note), QString::fromUtf8(c.text));
  }
}

// An open library brings the scheduled tasks even when it is empty, whereas a model with a launch
// problem has none.
TEST_F(ModelLibrary, EmptyLibraryStartsOnFirstRunWithNothingSelected) {
  open();
  AppModel& model = startModel();
  EXPECT_EQ(model.scenario(), Scenario::firstRun);
  EXPECT_TRUE(model.selection().isEmpty());
  EXPECT_TRUE(model.books().empty());
  EXPECT_FALSE(model.hub());
  EXPECT_TRUE(model.tasks().contains(QStringLiteral("auto-backup")));
  EXPECT_TRUE(model.tasks().contains(QStringLiteral("preparation")));
}

// Both books are written before the model starts, so they are there without waiting. The selection
// is compared with whichever book is listed first, which keeps this case independent of the sort
// order.
TEST_F(ModelLibrary, LibraryWithBooksStartsEverydayOnTheFirstBook) {
  open();
  addBook(environment_->database(), QStringLiteral("b1"), QStringLiteral("Emma"), 1);
  addBook(environment_->database(), QStringLiteral("b2"), QStringLiteral("Persuasion"), 2);
  AppModel& model = startModel();
  EXPECT_EQ(model.scenario(), Scenario::everyday);
  ASSERT_EQ(model.books().size(), 2u);
  EXPECT_EQ(model.selection(), QSet<QString>{model.books().front().id});
  EXPECT_FALSE(model.appearanceBookID().isEmpty());
}

TEST_F(ModelLibrary, ActivitySaysWhatAFullDiskHoldsUpAndWhenItIsTriedAgain) {
  open();
  addBook(environment_->database(), QStringLiteral("b1"), QStringLiteral("Emma"), 1);
  AppModel& model = startModel();
  // The job failed in this session: written before the queue's opening, it would be queued
  // again there (and, having no settings, fail for that instead).
  auto& queue = environment_->preparation();
  // An enabled queue is the sign that its opening is over, so the failed job written next stays
  // failed.
  ASSERT_TRUE(processEventsUntil([&] { return callActorBlocking(queue, [&] { return queue.isEnabled(); }); }));
  environment_->database().writer->write([&](DatabaseConnection& c) {
    c.execute(
        "INSERT INTO monitored_folder (id, bookmark, display_path, created_at, updated_at, last_error)\n"
        "VALUES ('F1', x'', '/home/me/Books', ?, ?, ?)",
        clock_->now(), clock_->now(), import::FolderMonitor::diskFullText());
    c.execute(
        "INSERT INTO job (id, kind, state, book_id, title, detail, error, created_at, updated_at, finished_at)\n"
        "VALUES ('J1', 'prepare', 'failed', 'b1', 'Preparing “Emma”', 'It’s prepared once there’s space again.',\n"
        "        'the disk is full', ?, ?, ?)",
        clock_->now(), clock_->now(), clock_->now());
  });
  // The folder’s error counts as an entry of its own beside the failed job, which makes two. Its
  // title takes the last part of the path: /home/me/Books becomes “Books”.
  ASSERT_TRUE(processEventsUntil([&] { return model.recentActivity().size() == 2; }));
  const auto entries = model.recentActivity();
  EXPECT_EQ(entries[0].status, library::CopyStatus::attention);
  EXPECT_EQ(entries[0].title, "Waiting to add books from “Books”");
  EXPECT_EQ(entries[0].detail, "The library’s disk is full, so new books here wait until there’s space.");
  EXPECT_EQ(entries[1].title, "Couldn’t prepare “Emma”");
  // The job’s error comes first and its detail second, joined as sentences. Only the start is
  // compared, because what follows the dot separator isn’t fixed by the rows above.
  EXPECT_TRUE(entries[1].detail.startsWith("the disk is full. It’s prepared once there’s space again. · "))
      << entries[1].detail.toStdString();
}

TEST_F(ModelLibrary, ActivityNamesBooksAsTheLibraryDoesNotAsTheirFilesDid) {
  open();
  addBook(environment_->database(), QStringLiteral("b1"), QStringLiteral("Moby-Dick"), 1);
  // Titled when queued, before the file was read; the last has no book any more.
  const std::vector<std::tuple<const char*, const char*, const char*, const char*>> jobs{
      {"J1", "complete", "b1", "Preparing “moby dick”"},
      {"J2", "failed", "b1", "Preparing “moby dick” for Desk"},
      {"J3", "canceled", nullptr, "Preparing “gone”"},
  };
  environment_->database().writer->write([&](DatabaseConnection& c) {
    // Each job finishes a minute after the one before: J1 at 60 seconds, J2 at 120, J3 at 180. The
    // newest is listed first, so the expected order below is J3, J2, J1.
    int minute = 0;
    for (const auto& [id, state, book, title] : jobs)
      c.execute("INSERT INTO job (id, kind, state, book_id, title, created_at, updated_at, finished_at)\n"
                "VALUES (?, 'prepare', ?, ?, ?, ?, ?, ?)",
                id, state, book ? std::optional<QString>(QString::fromUtf8(book)) : std::nullopt, title,
                clock_->now(), clock_->now(), clock_->now().addSecs(60 * ++minute));
  });
  AppModel& model = startModel();
  ASSERT_TRUE(processEventsUntil([&] { return model.recentActivity().size() == 3; }));
  QStringList titles;
  for (const auto& entry : model.recentActivity()) titles << entry.title;
  // J1 and J2 take the name from their book but keep the rest of their title, such as “for Desk”.
  // J3 has no book to ask and falls back on the name it was queued with. The opening words come
  // from the state.
  EXPECT_EQ(titles, (QStringList{"Stopped preparing “gone”", "Couldn’t prepare “Moby-Dick” for Desk",
                                 "Prepared “Moby-Dick”"}));
}

TEST_F(ModelLibrary, CommittedChangesArriveAsSnapshots) {
  open();
  AppModel& model = startModel();
  QSignalSpy books(&model, &AppModel::booksChanged);
  addBook(environment_->database(), QStringLiteral("b1"), QStringLiteral("Emma"), 1);
  ASSERT_TRUE(processEventsUntil([&] { return model.books().size() == 1; }));
  // Only a lower bound is checked: the new book must not slip in without a signal, however many
  // signals its arrival takes.
  EXPECT_GE(books.count(), 1);
  // Books that came without the first-run page's import (a watched folder) end the first run.
  EXPECT_EQ(model.scenario(), Scenario::everyday);
}

// Books are assembled away from the main thread, yet the model never shows a snapshot with the
// books of another: each arrives with its own, and a rebuild on the spot is never undone by an
// older assembly finishing after it.
TEST_F(ModelLibrary, SnapshotsArriveWithTheirOwnBooks) {
  open();
  AppModel& model = startModel();
  int mismatches = 0;
  // Runs on both signals, so whichever is sent first must already find the snapshot and the list
  // of books holding the same ids.
  const auto agree = [&] {
    QSet<QString> held, listed;
    for (const BookRecord& b : model.snapshot().books) held.insert(b.id);
    for (const library::Book& b : model.books()) listed.insert(b.id);
    if (held != listed) ++mismatches;
  };
  QObject::connect(&model, &AppModel::booksChanged, agree);
  QObject::connect(&model, &AppModel::snapshotChanged, agree);
  // Events are processed at 0, 4 and 8 and a rebuild is forced at 0, 5 and 10. Changes therefore
  // pile up between turns of the event loop, and immediate rebuilds overtake assemblies still
  // under way.
  for (int i = 0; i < 12; ++i) {
    addBook(environment_->database(), QStringLiteral("b%1").arg(i), QStringLiteral("Book %1").arg(i), i);
    if (i % 4 == 0) QCoreApplication::processEvents();
    if (i % 5 == 0) model.rebuild();
  }
  ASSERT_TRUE(processEventsUntil([&] { return model.books().size() == 12; }));
  // The assembly asked for first may finish after the immediate rebuild; processing events gives
  // its late result the chance to do harm before the last checks.
  model.rebuildSoon();
  model.rebuild();
  processEvents();
  EXPECT_EQ(model.books().size(), 12u);
  EXPECT_EQ(mismatches, 0);
}

// Holds the one thread each pool is left with: a computer with one processor, busy.
class OneBusyThread {
 public:
  // The old thread count is read before it is lowered, so that it can be restored. The semaphore
  // starts with nothing to acquire and is already constructed when the body runs, so the task can
  // block on it at once.
  explicit OneBusyThread(QThreadPool& pool) : pool_(pool), threads_(pool.maxThreadCount()) {
    pool_.setMaxThreadCount(1);
    pool_.start([this] { free_.acquire(); });
  }
  // The release must come first: waiting for a task that is still blocked would never end. The
  // wait also keeps the semaphore alive until the task has finished with it.
  ~OneBusyThread() {
    free_.release();
    pool_.waitForDone();
    pool_.setMaxThreadCount(threads_);
  }

 private:
  QThreadPool& pool_;
  const int threads_;
  QSemaphore free_;
};

// Painting waits on Qt's shared pool, which on a computer with one processor has one thread:
// with it and the helpers' one thread taken, books are still assembled away from the main
// thread, and a model that goes while it assembles leaves nothing running that reaches it.
TEST_F(ModelLibrary, BooksAreAssembledWithEveryPoolDownToOneBusyThread) {
  open();
  for (int i = 0; i < 600; ++i)
    addBook(environment_->database(), QStringLiteral("b%1").arg(i), QStringLiteral("Book %1").arg(i), i);
  AppModel& model = startModel();
  ASSERT_EQ(model.books().size(), 600u);
  // The pools are taken only after the model has started with its 600 books, so the single book
  // added next is what has to be assembled under these conditions.
  const OneBusyThread painting(*QThreadPool::globalInstance());
  const OneBusyThread helpers(*WorkThreads::helpers());
  addBook(environment_->database(), QStringLiteral("b600"), QStringLiteral("Book 600"), 600);
  EXPECT_TRUE(processEventsUntil([&] { return model.books().size() == 601; }));
  model.rebuildSoon();
  // The fixture owns the model, so the local reference is dead from here on. Processing events
  // afterwards lets anything still addressed to the model arrive.
  model_.reset();
  processEvents();
}

TEST_F(ModelLibrary, FirstRunImportLeadsOutThroughItsPanel) {
  open();
  AppModel& model = startModel();
  // One default item is enough to count as an import on the first-run page. Without it the first
  // book would end the first run, as in CommittedChangesArriveAsSnapshots.
  model.setImportItems({library::ImportItem{}});
  addBook(environment_->database(), QStringLiteral("b1"), QStringLiteral("Emma"), 1);
  ASSERT_TRUE(processEventsUntil([&] { return model.books().size() == 1; }));
  EXPECT_EQ(model.scenario(), Scenario::firstRun);
  // "Add More Books" shows the drop zone again: the books already there keep it up.
  model.setImportItems({});
  addBook(environment_->database(), QStringLiteral("b2"), QStringLiteral("Persuasion"), 2);
  ASSERT_TRUE(processEventsUntil([&] { return model.books().size() == 2; }));
  EXPECT_EQ(model.scenario(), Scenario::firstRun);
}

TEST_F(ModelLibrary, FailedSaveAlertsAndWritesNothing) {
  open();
  AppModel& model = startModel();
  const auto result = model.save([&](DatabaseConnection& c) -> bool {
    // This line is written before the failing statement, so the count of zero below shows that
    // both are rolled back together.
    model.journal(c, QStringLiteral("test"), QStringLiteral("Nothing"));
    c.execute("INSERT INTO no_such_table VALUES (1)");
    return true;
  });
  EXPECT_FALSE(result);
  ASSERT_TRUE(model.problemAlert());
  // Worded for a person, not the database's own text.
  EXPECT_EQ(*model.problemAlert(), QStringLiteral("That change couldn’t be saved: the library’s catalog couldn’t be read or written"));
  const auto rows = environment_->database().writer->read(
      [](DatabaseConnection& c) { return c.fetchValue<qint64>("SELECT count(*) FROM library_op"); });
  EXPECT_EQ(rows, 0);
  // A false result is a success.
  EXPECT_EQ(model.save([](DatabaseConnection&) { return false; }), std::optional<bool>(false));
}

TEST_F(ModelLibrary, NoticesAreNewEvenWithTheSameText) {
  struct Recorder : Announcer {
    std::vector<QString> said;
    void announce(const QString& text) override { said.push_back(text); }
  };
  auto recorder = std::make_shared<Recorder>();
  AppModel::Services services;
  services.hooks.announcer = recorder;
  AppModel model(LaunchProblem::inUse(), services);
  QSignalSpy notices(&model, &AppModel::noticeChanged);
  // Unlike the setters that ignore an equal value, each call signals and is announced again, so a
  // repeated action is heard twice. The second argument is what gives the notice its undo action.
  model.recordNotice(QStringLiteral("Moved 1 book to Trash."), true);
  model.recordNotice(QStringLiteral("Moved 1 book to Trash."), true);
  EXPECT_EQ(notices.count(), 2);
  EXPECT_EQ(recorder->said.size(), 2u);
  EXPECT_EQ(model.notice()->action, Notice::Action::undo);
}

}  // namespace
}  // namespace vesk::shell::test
