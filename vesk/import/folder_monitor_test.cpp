// The folder monitor as a driver of scans: folder checks and writes, event batches into scan
// requests, debouncing, one scan loop per folder, the sweep, wake and mount, start and stop.
// Scans are recorded here instead of run; the scan itself has its own tests.
#include "vesk/import/folder_monitor.h"

#include "vesk/database/library_op_record.h"
#include "vesk/database/monitored_candidate_record.h"
#include "vesk/import/folder_monitor_test_library.h"
#include "vesk/platform/system_events.h"
#include "vesk/preparation/test_failure.h"

#include <qcoro/qcorotask.h>

#include <future>

namespace vesk::import {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Scope = FolderMonitor::Scope;

// Replaces the scan with a record of its folder and scope, so a test can tell which scans were
// started, in what order and how they were merged, without a book being read.
class RecordingMonitor : public FolderMonitor {
 public:
  RecordingMonitor(AppDatabase database, MonitoredSourceService& sources, fs::path library,
                   Clock& clock, Tuning tuning, SystemEvents* events)
      : FolderMonitor(std::move(database), sources, std::move(library), clock, tuning, events) {}

  struct Call {
    QString folder;
    Scope scope;
    // Compares folder and scope together; scanned() and the searches with std::find rely on it.
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> scans;
  // While set, a scan waits until the test finishes it.
  std::shared_ptr<QPromise<void>> gate;

 protected:
  QCoro::Task<> scan(QString folder, Scope scope) override {
    // Recorded before the gate is looked at, so a scan that is still waiting already counts as
    // started.
    scans.push_back({folder, scope});
    if (!gate) co_return;
    // The future is held by the coroutine itself, so a test may reset the gate once it has
    // finished the promise. Scans started after the reset find no gate and end at once.
    QFuture<void> open = gate->future();
    co_await open;
  }
};

// Gives each test a recording monitor over the test library, with a clock moved by hand and system
// events the test emits itself. The monitor isn't started: a test that needs streams or sweeps
// calls start().
class FolderMonitorTest : public test::MonitorLibrary {
 protected:
  void SetUp() override {
    MonitorLibrary::SetUp();
    monitor_ = std::shared_ptr<RecordingMonitor>(
        new RecordingMonitor(database_, *sources_, library_, *clock_, tuning_, &events_));
  }
  void TearDown() override {
    // Stopped before the base class takes down the library the monitor works on. A test may have
    // let go of the monitor itself, hence the check.
    if (monitor_) monitor_->stop();
    MonitorLibrary::TearDown();
  }

  QString add(const fs::path& folder) { return QCoro::waitFor(monitor_->add(folder, true)); }

  // Tries to add the folder and answers the Problem it failed with. Success gives nullopt and
  // leaves the folder added; an error of another type also gives nullopt, but fails the test.
  std::optional<FolderMonitor::Problem> refusal(const fs::path& folder) {
    const std::exception_ptr error = preparation::test::failureOf(monitor_->add(folder, true));
    try {
      if (error) std::rethrow_exception(error);
    } catch (const FolderMonitor::Problem& problem) {
      return problem;
    } catch (...) {
      ADD_FAILURE() << "not a Problem";
    }
    return std::nullopt;
  }

  // Moves the clock on in steps, letting what wakes run after each.
  void pass(std::chrono::milliseconds total, std::chrono::milliseconds step = 100ms) {
    // Runs whole steps until the total is reached: 119,000 ms in steps of 11,900 is ten steps,
    // while a total that isn't a multiple would overshoot.
    for (auto t = 0ms; t < total; t += step) {
      clock_->advance(step);
      settle();
    }
  }

  // Waits until enough scans are recorded, then compares the whole list in order. A surplus scan
  // already recorded fails the comparison, which is why tests clear the list between phases.
  bool scanned(const std::vector<RecordingMonitor::Call>& expected) {
    return processEventsUntil([&] { return monitor_->scans.size() >= expected.size(); }) &&
           monitor_->scans == expected;
  }

  // An empty relative path stands for the monitored folder itself; it is left unjoined, because
  // joining would add a trailing slash.
  FolderEvents::Event event(const std::string& relative, std::uint32_t flags = FolderEvents::itemModified) {
    return {relative.empty() ? books_.string() : (books_ / relative).string(), flags};
  }

  // A book row and its original, for candidates to point at; answers its source.
  QString addBook(DatabaseConnection& c, const QString& id) {
    // The source is the letter a 64 times on each call, so the candidates made from it share one
    // original.
    const QString sha = QString::fromLatin1(QByteArray(64, 'a'));
    c.execute("INSERT INTO original (sha256, size, file_name, format, imported_at) VALUES (?, 1, 'b.epub', 'EPUB', ?)",
              sha, clock_->now());
    c.execute("INSERT INTO book (id, title, added_at, updated_at, current_source) VALUES (?, 'B', ?, ?, ?)", id,
              clock_->now(), clock_->now(), sha);
    return sha;
  }

  void start() {
    QCoro::waitFor(monitor_->start());
    // Starting scans the enabled folders already in the catalog; those are dropped here so that a
    // test sees what it causes itself.
    monitor_->scans.clear();
  }

  // Declared before the monitor, which is given its address, so that it is destroyed after it.
  SystemEvents events_;
  std::shared_ptr<RecordingMonitor> monitor_;
};

// Fixes how a waiting request and a newer one become one. A whole-folder scope absorbs paths, two
// sets of paths are united, and the flag of a whole-folder scope stays true once either side has
// it, so merging never asks for less than was already owed.
TEST(FolderMonitorScope, MergeTable) {
  const Scope ab = Scope::paths({"a", "b"});
  const struct {
    std::optional<Scope> waiting;
    Scope newer, merged;
  } cases[] = {
      {std::nullopt, Scope::all(false), Scope::all(false)},
      {std::nullopt, ab, ab},
      {Scope::all(true), Scope::all(false), Scope::all(true)},
      {Scope::all(false), Scope::all(true), Scope::all(true)},
      {Scope::all(false), Scope::all(false), Scope::all(false)},
      {Scope::all(true), ab, Scope::all(true)},
      {ab, Scope::paths({"b", "c"}), Scope::paths({"a", "b", "c"})},
      {ab, Scope::all(false), Scope::all(false)},
      {ab, Scope::all(true), Scope::all(true)},
  };
  for (const auto& c : cases) EXPECT_EQ(Scope::merge(c.waiting, c.newer), c.merged);
}

// Adds through a symbolic link and checks that the row, its identity and its bookmark are about
// the real folder. The row and its journal entry are written and the first scan is asked for even
// though the monitor was never started.
TEST_F(FolderMonitorTest, AddingWritesTheFolderAndItsJournalAndScansIt) {
  fs::create_directories(root_ / "Shelf/Books");
  fs::create_directory_symlink(root_ / "Shelf", root_ / "link");
  const QString id = add(root_ / "link/Books");

  const auto row = folderRow(id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->displayPath.toStdString(), (root_ / "Shelf/Books").string());  // the real path
  EXPECT_EQ(row->rootId, FolderMonitor::rootIdentity((root_ / "Shelf/Books").string()));
  EXPECT_EQ(FolderMonitor::resolve(row->bookmark), root_ / "Shelf/Books");
  EXPECT_TRUE(row->enabled && row->recursive);
  EXPECT_EQ(row->generation, 1);
  // The clock stands still unless moved, so the time can be compared exactly.
  EXPECT_EQ(row->createdAt, clock_->now());
  EXPECT_FALSE(row->lastScan || row->lastError);
  const auto journal = all<LibraryOpRecord>();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].kind, "monitor");
  EXPECT_EQ(journal[0].summary, "Monitoring Books");

  EXPECT_TRUE(scanned({{id, Scope::all(true)}}));
  EXPECT_FALSE(monitor_->isWatching(id));  // not started: no stream
}

// Goes through the reasons for a refusal: not a folder, holding or lying inside the library,
// overlapping a monitored folder, and holding backups. The exact kind is compared, since several
// reasons could fit one path.
TEST_F(FolderMonitorTest, FoldersThatCantBeAdded) {
  using Kind = FolderMonitor::Problem::Kind;
  test::writeFile(root_ / "plain.epub", "x");
  fs::create_directories(library_ / "inside");
  fs::create_directories(root_ / "Paused/Deeper");
  fs::create_directories(root_ / "Backups/Inner");
  fs::create_directories(root_ / "Books2");
  add(books_);
  const QString paused = add(root_ / "Paused");
  // A paused folder still takes up its place: adding "Paused/Deeper" below must be refused as an
  // overlap.
  QCoro::waitFor(monitor_->setEnabled(paused, false));
  database_.writer->write([&](DatabaseConnection& c) {
    // The destination lies one level below "Backups", so the table can try both a folder that
    // holds it and the destination itself.
    c.execute("INSERT INTO backup_destination (id, bookmark, display_path, scope) VALUES ('D', x'00', ?, 'library')",
              QString::fromStdString((root_ / "Backups/Inner").string()));
  });

  // An overlap names the folder already monitored, not the one being added; the message shown to
  // the user includes it.
  const QString books = QString::fromStdString(books_.string());
  const struct {
    fs::path folder;
    Kind kind;
    QString overlapped;
  } cases[] = {
      {root_ / "plain.epub", Kind::notAFolder, {}},
      {root_ / "missing", Kind::notAFolder, {}},
      {library_, Kind::holdsLibrary, {}},
      {root_, Kind::holdsLibrary, {}},
      {library_ / "inside", Kind::insideLibrary, {}},
      {books_, Kind::overlaps, books},
      {books_ / "..", Kind::holdsLibrary, {}},
      {root_ / "Paused/Deeper", Kind::overlaps, QString::fromStdString((root_ / "Paused").string())},
      {root_ / "Backups", Kind::holdsBackups, {}},
      {root_ / "Backups/Inner", Kind::holdsBackups, {}},
  };
  // The books_ / ".." case gets the same answer as root_, which shows that the path is resolved
  // before it is compared.
  for (const auto& c : cases) {
    const auto problem = refusal(c.folder);
    ASSERT_TRUE(problem) << c.folder;
    EXPECT_EQ(*problem, FolderMonitor::Problem(c.kind, c.overlapped)) << c.folder;
  }
  // Made after the table has run; the messages are checked apart from the kinds, because the
  // overlap text is built with a path.
  fs::create_directories(books_ / "Sub");
  EXPECT_EQ(refusal(books_ / "Sub")->description(), "It overlaps a folder already monitored (" + books + ").");
  EXPECT_EQ(refusal(root_ / "plain.epub")->description(), "Choose a folder.");
  EXPECT_EQ(refusal(library_)->description(), "vesk’s own library can’t be monitored.");
  EXPECT_EQ(refusal(root_ / "Backups")->description(), "A backup folder can’t be monitored.");

  EXPECT_EQ(all<MonitoredFolderRecord>().size(), 2u);  // nothing written by a refusal
  EXPECT_NO_THROW(add(root_ / "Books2"));                // a shared beginning isn't an overlap
}

// Both adds are begun before either is waited for, so each could pass a check made before the
// other has written its row. Which of the two wins is left open; that exactly one does is not.
TEST_F(FolderMonitorTest, OfTwoOverlappingFoldersAddedAtOnceOnlyOneIsAdded) {
  fs::create_directories(books_ / "Sub");
  auto outer = monitor_->add(books_, true);
  auto inner = monitor_->add(books_ / "Sub", true);
  const bool outerFailed = preparation::test::failureOf(std::move(outer)) != nullptr;
  const bool innerFailed = preparation::test::failureOf(std::move(inner)) != nullptr;
  EXPECT_NE(outerFailed, innerFailed);
  EXPECT_EQ(all<MonitoredFolderRecord>().size(), 1u);
}

// Feeds batches straight to receive() and reads the request owed before the clock moves, so the
// translation of events into a scope is tested without a scan running.
TEST_F(FolderMonitorTest, ABatchBecomesOneRequestOfItsPathsOrTheWholeFolder) {
  start();
  const QString id = add(books_);
  monitor_->scans.clear();
  // The scan that came with adding must be over first, so that the state seen below comes from the
  // batches alone.
  ASSERT_TRUE(processEventsUntil([&] { return !monitor_->isScanning(id); }));
  ASSERT_TRUE(monitor_->isWatching(id));

  auto many = [&](int n) {
    std::vector<FolderEvents::Event> batch;
    for (int i = 0; i < n; ++i) batch.push_back(event("f" + std::to_string(i) + ".md"));
    return batch;
  };
  // 512 distinct paths are still listed one by one; with the 513th the request turns into a scan
  // of the whole folder.
  std::set<std::string> first512;
  for (int i = 0; i < 512; ++i) first512.insert("f" + std::to_string(i) + ".md");
  // Adds "2" to the folder's own path, so a plain prefix comparison would wrongly take this file
  // for one inside it.
  const std::string sibling = books_.string() + "2/x.md";
  const struct {
    const char* name;
    std::vector<FolderEvents::Event> batch;
    std::optional<Scope> owed;
  } cases[] = {
      {"512 paths", many(512), Scope::paths(first512)},
      {"513 paths", many(513), Scope::all(false)},
      {"the folder itself", {event("")}, std::nullopt},
      {"a sibling sharing its beginning", {{sibling, FolderEvents::itemCreated}}, std::nullopt},
      {"nested path", {event("Sub/a.epub"), event("Sub/a.epub")}, Scope::paths({"Sub/a.epub"})},
      {"dropped events", {event("a.md"), event("", FolderEvents::kernelDropped)}, Scope::all(false)},
      {"a refused watch", {event("New", FolderEvents::mustScanSubDirs)}, Scope::all(false)},
  };
  for (const auto& c : cases) {
    // An event for the folder itself owes nothing, and a repeated path counts once. Dropped events
    // or a refused watch mean that changes may be unknown, so the paths in the batch give way to a
    // whole scan.
    monitor_->receive(id, books_.string(), c.batch);
    EXPECT_EQ(monitor_->owed(id), c.owed) << c.name;
    // A request owed is also one that is settling, as the quiet period has not run out.
    EXPECT_EQ(monitor_->isSettling(id), c.owed.has_value()) << c.name;
    monitor_->stop();  // forget the request
    // Starting again brings back the stream that stop() dropped; without it the next batch would
    // be ignored, as the check after the loop shows.
    start();
  }
  monitor_->stop();
  monitor_->receive(id, books_.string(), {event("a.md")});  // stop dropped the stream
  EXPECT_FALSE(monitor_->owed(id));
}

// Shows that each batch begins the quiet period anew. The first comes at 0 ms and the second at
// 500; at 1,400 nothing has run, though the first is long past, and by 1,600 one scan has taken
// both paths.
TEST_F(FolderMonitorTest, BatchesWithinTheQuietPeriodMakeOneScanAfterTheLast) {
  start();
  const QString id = add(books_);
  ASSERT_TRUE(scanned({{id, Scope::all(true)}}));
  ASSERT_TRUE(processEventsUntil([&] { return !monitor_->isScanning(id); }));
  monitor_->scans.clear();

  monitor_->receive(id, books_.string(), {event("a.md")});
  pass(500ms);
  monitor_->receive(id, books_.string(), {event("b.md")});
  // 900 ms after the second batch, but 1,400 after the first: a period counted from the first
  // would have ended by now.
  pass(900ms);
  EXPECT_TRUE(monitor_->scans.empty());
  pass(200ms);
  EXPECT_TRUE(scanned({{id, Scope::paths({"a.md", "b.md"})}}));
  EXPECT_FALSE(monitor_->isSettling(id));
}

// Holds a scan open at the gate while three requests arrive, two asked for directly and one
// through the debounce. A folder has one scan at a time, so they wait and are merged into a single
// one.
TEST_F(FolderMonitorTest, RequestsDuringAScanRunAfterItAsOneMergedScan) {
  monitor_->gate = std::make_shared<QPromise<void>>();
  monitor_->gate->start();
  const QString id = add(books_);
  ASSERT_TRUE(scanned({{id, Scope::all(true)}}));

  monitor_->startScan(id, Scope::paths({"a.md"}));
  monitor_->startScan(id, Scope::paths({"b.md"}));
  // With no quiet period to wait out, this settles as soon as the clock moves, while the first
  // scan is still held.
  monitor_->schedule(id, Scope::paths({"c.md"}), 0ms);
  pass(100ms);  // the settled request joins the others behind the running scan
  EXPECT_EQ(monitor_->scans.size(), 1u);
  EXPECT_EQ(monitor_->owed(id), Scope::paths({"a.md", "b.md", "c.md"}));

  // Finished first and reset next, so that the held scan ends and the merged one that follows
  // isn't held in its turn.
  monitor_->gate->finish();
  monitor_->gate.reset();
  EXPECT_TRUE(scanned({{id, Scope::all(true)}, {id, Scope::paths({"a.md", "b.md", "c.md"})}}));
  EXPECT_TRUE(processEventsUntil([&] { return monitor_->idle(); }));
}

// A request still in its quiet period isn't swept up by the end of a running scan. It keeps its
// own timer, so a file that is still being written isn't read early.
TEST_F(FolderMonitorTest, ARequestSettlingAtTheEndOfAScanStartsItsOwnScanLater) {
  monitor_->gate = std::make_shared<QPromise<void>>();
  monitor_->gate->start();
  const QString id = add(books_);
  ASSERT_TRUE(scanned({{id, Scope::all(true)}}));
  // Uses the usual quiet period. The clock doesn't move until pass() below, so this can't have
  // settled when the first scan ends.
  monitor_->schedule(id, Scope::paths({"a.md"}));
  monitor_->gate->finish();
  monitor_->gate.reset();
  ASSERT_TRUE(processEventsUntil([&] { return !monitor_->isScanning(id); }));
  EXPECT_EQ(monitor_->scans.size(), 1u);
  pass(1000ms);
  EXPECT_TRUE(scanned({{id, Scope::all(true)}, {id, Scope::paths({"a.md"})}}));
}

// Follows one monitor through its life: start, the regular sweep, wake, mount and stop. Start,
// wake and mount ask for scans with the flag set, the sweep for scans without it, and the paused
// folder is left out throughout.
TEST_F(FolderMonitorTest, StartWatchesAndVerifiesEnabledFoldersThenSweepsAndRescansOnWakeAndMount) {
  fs::create_directories(root_ / "Comics");
  fs::create_directories(root_ / "Paused");
  const QString books = add(books_);
  // Moves the clock between the adds so that the rows have different creation times; scanned()
  // compares the order of the folders too.
  clock_->advance(1ms);
  const QString comics = add(root_ / "Comics");
  clock_->advance(1ms);
  const QString paused = add(root_ / "Paused");
  QCoro::waitFor(monitor_->setEnabled(paused, false));
  ASSERT_TRUE(processEventsUntil([&] { return monitor_->idle(); }));
  monitor_->scans.clear();

  QCoro::waitFor(monitor_->start());
  EXPECT_TRUE(scanned({{books, Scope::all(true)}, {comics, Scope::all(true)}}));
  EXPECT_TRUE(monitor_->isWatching(books) && monitor_->isWatching(comics));
  EXPECT_FALSE(monitor_->isWatching(paused));
  QCoro::waitFor(monitor_->start());  // a second start does nothing
  EXPECT_EQ(monitor_->scans.size(), 2u);
  monitor_->scans.clear();

  // 119 s pass without a sweep and one second more brings it, so the interval is 120 s. The long
  // steps keep the number of event-loop rounds small.
  pass(119'000ms, 11'900ms);
  EXPECT_TRUE(monitor_->scans.empty());
  pass(1000ms);
  EXPECT_TRUE(scanned({{books, Scope::all(false)}, {comics, Scope::all(false)}}));
  monitor_->scans.clear();

  emit events_.woke();
  EXPECT_TRUE(scanned({{books, Scope::all(true)}, {comics, Scope::all(true)}}));
  ASSERT_TRUE(processEventsUntil([&] { return monitor_->idle(); }));
  monitor_->scans.clear();
  emit events_.mounted();
  EXPECT_TRUE(scanned({{books, Scope::all(true)}, {comics, Scope::all(true)}}));
  // Waits until the scans have ended, so that those of the next phase start at once and are not
  // merged behind running ones.
  ASSERT_TRUE(processEventsUntil([&] { return monitor_->idle(); }));
  monitor_->scans.clear();

  monitor_->stop();
  EXPECT_FALSE(monitor_->isWatching(books));
  // Longer than the sweep interval, and followed by a wake: neither the timer nor the system
  // events may reach a stopped monitor.
  pass(121'000ms, 12'100ms);
  emit events_.woke();
  settle();
  EXPECT_TRUE(monitor_->scans.empty());
}

// Two starts are under way at once, with a stop between them. The first must notice, when the
// catalog finally answers, that it has been overtaken; otherwise the folder would be scanned twice
// or two sweeps would run.
TEST_F(FolderMonitorTest, AStartOutrunByAStopAndAnotherStartGivesWay) {
  const QString id = add(books_);
  ASSERT_TRUE(processEventsUntil([&] { return monitor_->idle(); }));
  monitor_->scans.clear();
  // The catalog's writer is held, so that the first start is still waiting for the catalog
  // when it is stopped: a free catalog may answer before start() returns.
  std::promise<void> release;
  auto holding = database_.writer->asyncWrite(
      [held = release.get_future().share()](DatabaseConnection&) { held.wait(); });
  // Not waited for here: the writer is held until the promise is set, so waiting now could block
  // the test for good.
  auto first = monitor_->start();  // waits for the catalog
  monitor_->stop();
  auto second = monitor_->start();
  // Lets the writer go only after both starts are waiting, which makes the order of events the
  // same on each run.
  release.set_value();
  QCoro::waitFor(std::move(holding));
  QCoro::waitFor(std::move(first));
  QCoro::waitFor(std::move(second));
  EXPECT_TRUE(scanned({{id, Scope::all(true)}}));
  EXPECT_EQ(clock_->sleeping(), 1u);  // one sweep
  EXPECT_TRUE(monitor_->isWatching(id));
}

// stop() doesn't cut off a running scan; the folder counts as scanning until the gate opens. It
// does keep streams from being made, whichever call would make one.
TEST_F(FolderMonitorTest, StoppingDuringAScanLetsItFinishAndMakesNoStreamUntilTheNextStart) {
  start();
  monitor_->gate = std::make_shared<QPromise<void>>();
  monitor_->gate->start();
  const QString id = add(books_);
  ASSERT_TRUE(scanned({{id, Scope::all(true)}}));
  monitor_->stop();
  monitor_->gate->finish();
  monitor_->gate.reset();
  EXPECT_TRUE(processEventsUntil([&] { return !monitor_->isScanning(id); }));

  // Enabling a folder makes a stream on a started monitor, but here it changes just the row, and
  // the stream comes with the next start.
  QCoro::waitFor(monitor_->setEnabled(id, true));
  EXPECT_FALSE(monitor_->isWatching(id));
  QCoro::waitFor(monitor_->start());
  EXPECT_TRUE(monitor_->isWatching(id));
}

// The event names the path the folder already has, so nothing has moved. The folder is scanned
// whole after the usual quiet period and is still watched afterwards.
TEST_F(FolderMonitorTest, ARootChangeRewatchesAndScansTheWholeFolder) {
  start();
  const QString id = add(books_);
  ASSERT_TRUE(processEventsUntil([&] { return monitor_->idle(); }));
  monitor_->scans.clear();
  monitor_->receive(id, books_.string(), {event("", FolderEvents::rootChanged)});
  pass(1000ms);
  EXPECT_TRUE(scanned({{id, Scope::all(false)}}));
  EXPECT_TRUE(monitor_->isWatching(id));
}

// A report that the root changed carries a path, and the monitor must decide whether the folder
// there is its own. The first half reports a stranger and expects the row to stay; the second
// moves the real folder and expects the row to follow.
TEST_F(FolderMonitorTest, AFolderMovedOnItsDiskIsFollowedWhenItIsTheOneChosen) {
  start();
  const QString id = add(books_);
  ASSERT_TRUE(processEventsUntil([&] { return monitor_->idle(); }));
  const MonitoredFolderRecord before = *folderRow(id);

  // Another folder reported at a new path isn't taken for it.
  const fs::path other = root_ / "Other";
  fs::create_directories(other);
  monitor_->scans.clear();
  monitor_->receive(id, books_.string(), {{other.string(), FolderEvents::rootChanged}});
  ASSERT_TRUE(processEventsUntil([&] { return monitor_->isSettling(id); }));  // once the row is read
  pass(1000ms);
  // The report isn't ignored: the folder is still scanned whole, but its bookmark keeps pointing
  // to the old place.
  EXPECT_TRUE(scanned({{id, Scope::all(false)}}));
  EXPECT_EQ(folderRow(id)->bookmark, before.bookmark);

  // Moved for real: the folder's own stream reports where it went.
  const fs::path moved = root_ / "Moved" / "Books";
  // A rename doesn't make the parent directory, so it has to exist beforehand.
  fs::create_directories(moved.parent_path());
  monitor_->scans.clear();
  fs::rename(books_, moved);
  const RecordingMonitor::Call whole{id, Scope::all(false)};
  // The event comes from the system in real time while the clock is moved by hand, so this polls,
  // for at most 200 steps of 100 ms. It searches the list instead of comparing it, because other
  // scans may be recorded first.
  for (int step = 0; step < 200 && std::find(monitor_->scans.begin(), monitor_->scans.end(), whole) == monitor_->scans.end();
       ++step)
    pass(100ms);
  EXPECT_NE(std::find(monitor_->scans.begin(), monitor_->scans.end(), whole), monitor_->scans.end());
  const MonitoredFolderRecord after = *folderRow(id);
  EXPECT_EQ(after.displayPath.toStdString(), moved.string());
  EXPECT_EQ(FolderMonitor::resolve(after.bookmark), moved);
  // A move on the same disk keeps volume and inode: the path and the bookmark change, the identity
  // doesn't.
  EXPECT_EQ(after.rootId, before.rootId);
  EXPECT_TRUE(monitor_->isWatching(id));
}

// Gives two folders the same kind of candidate and pauses one, so that the other shows whether the
// change stays within its folder. Pausing and resuming each raise the generation, from 1 to 2 and
// then to 3.
TEST_F(FolderMonitorTest, PauseAndResume) {
  start();
  fs::create_directories(root_ / "Other");
  const QString id = add(books_);
  const QString other = add(root_ / "Other");
  ASSERT_TRUE(processEventsUntil([&] { return monitor_->idle(); }));
  // A book with one preparing candidate in each folder.
  database_.writer->write([&](DatabaseConnection& c) {
    const QDateTime at = clock_->now();
    const QString sha = addBook(c, "B");
    // Ids are built from the folder's own id, so the checks below can name the candidate of either
    // folder.
    for (const QString& folder : {id, other}) {
      c.execute("INSERT INTO monitored_file (id, folder_id, path, book_id, role, updated_at) VALUES (?, ?, 'b.epub', "
                "NULL, 'follow', ?)",
                "F" + folder, folder, at);
      c.execute(
          "INSERT INTO monitored_candidate (id, file_id, book_id, source_sha256, expected_source, revision, "
          "folder_generation, state, created_at, updated_at) VALUES (?, ?, 'B', ?, ?, 1, 1, 'preparing', ?, ?)",
          "C" + folder, "F" + folder, sha, sha, at, at);
    }
    // An error put there beforehand, to show that pausing clears it.
    c.execute("UPDATE monitored_folder SET last_error = 'Trouble.' WHERE id = ?", id);
  });
  monitor_->scans.clear();

  // Without this the row's update time would equal its old one, and the check below would prove
  // nothing.
  clock_->advance(5s);
  QCoro::waitFor(monitor_->setEnabled(id, false));
  auto row = folderRow(id);
  EXPECT_FALSE(row->enabled);
  EXPECT_EQ(row->generation, 2);
  EXPECT_EQ(row->updatedAt, clock_->now());
  EXPECT_FALSE(row->lastError);
  EXPECT_FALSE(monitor_->isWatching(id));
  EXPECT_EQ(value<QString>("SELECT state FROM monitored_candidate WHERE id = ?", "C" + id), "superseded");
  EXPECT_EQ(value<QString>("SELECT state FROM monitored_candidate WHERE id = ?", "C" + other), "preparing");
  EXPECT_EQ(value<qint64>("SELECT COUNT(*) FROM monitored_file WHERE folder_id = ?", id), 1);  // files stay
  // Gives a scan the chance to appear before the list is found empty: pausing must not start one.
  settle();
  EXPECT_TRUE(monitor_->scans.empty());

  QCoro::waitFor(monitor_->setEnabled(id, true));
  row = folderRow(id);
  EXPECT_TRUE(row->enabled);
  EXPECT_EQ(row->generation, 3);
  EXPECT_TRUE(monitor_->isWatching(id));
  EXPECT_TRUE(scanned({{id, Scope::all(true)}}));

  // An id without a row, as after a removal, is passed over without an error.
  EXPECT_NO_THROW(QCoro::waitFor(monitor_->setEnabled("no such folder", true)));
}

// Removing a folder takes its file rows along and adds a journal entry. Doing it again finds no
// row and must leave the journal at two entries.
TEST_F(FolderMonitorTest, RemovingDeletesItsFilesAndCandidatesAndSaysSo) {
  start();
  const QString id = add(books_);
  database_.writer->write([&](DatabaseConnection& c) {
    c.execute("INSERT INTO monitored_file (id, folder_id, path, role, updated_at) VALUES ('F', ?, 'a.md', 'follow', ?)",
              id, clock_->now());
  });
  QCoro::waitFor(monitor_->remove(id));
  EXPECT_FALSE(folderRow(id));
  EXPECT_TRUE(all<MonitoredFileRecord>().empty());
  EXPECT_FALSE(monitor_->isWatching(id));
  auto journal = all<LibraryOpRecord>();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[1].summary, "Stopped monitoring Books");

  EXPECT_NO_THROW(QCoro::waitFor(monitor_->remove(id)));
  EXPECT_EQ(all<LibraryOpRecord>().size(), 2u);
}

// Starts from a file with an error and a preparing candidate, the state in which ignoring has the
// most to undo. The file's row stays, with its role changed, and the candidate is superseded.
TEST_F(FolderMonitorTest, IgnoringAFileClearsItsErrorAndSupersedesItsCandidate) {
  const QString id = add(books_);
  database_.writer->write([&](DatabaseConnection& c) {
    const QDateTime at = clock_->now();
    const QString sha = addBook(c, "B");
    c.execute("INSERT INTO monitored_file (id, folder_id, path, book_id, role, error, updated_at) VALUES ('F', ?, "
              "'b.epub', 'B', 'follow', 'Failed.', ?)",
              id, at);
    c.execute(
        "INSERT INTO monitored_candidate (id, file_id, book_id, source_sha256, expected_source, revision, "
        "folder_generation, state, created_at, updated_at) VALUES ('C', 'F', 'B', ?, ?, 1, 1, 'preparing', ?, ?)",
        sha, sha, at, at);
  });
  // Moves time on so that the new update time can be told from the one inserted.
  clock_->advance(3s);
  QCoro::waitFor(monitor_->ignore("F"));
  const auto file = all<MonitoredFileRecord>().at(0);
  EXPECT_EQ(file.role, MonitoredFileRecord::Role::ignored);
  EXPECT_FALSE(file.error);
  EXPECT_EQ(file.updatedAt, clock_->now());
  EXPECT_EQ(all<MonitoredCandidateRecord>().at(0).state, MonitoredCandidateRecord::State::superseded);
}

// Tracks one piece of work that waits and one that fails, and watches the count of running work. A
// failure must lower the count like a normal end, or the monitor would seem busy forever.
TEST_F(FolderMonitorTest, TrackedWorkEndsAndIsForgottenEvenWhenItFails) {
  auto gate = std::make_shared<QPromise<void>>();
  gate->start();
  monitor_->track([gate](MonitoredSourceService&) -> QCoro::Task<> {
    // Taken before the wait, so nothing captured by the lambda is read after it resumes.
    QFuture<void> open = gate->future();
    co_await open;
  });
  monitor_->track([](MonitoredSourceService&) -> QCoro::Task<> {
    throw std::runtime_error("failed");
    // Never reached, but it makes the lambda a coroutine, so the exception is kept in the task
    // instead of being thrown out of the call.
    co_return;
  });
  // One left: the failed work is gone while the other still waits at the gate.
  EXPECT_TRUE(processEventsUntil([&] { return monitor_->runningWork() == 1; }));
  gate->finish();
  EXPECT_TRUE(processEventsUntil([&] { return monitor_->runningWork() == 0; }));
}

}  // namespace
}  // namespace vesk::import
