// A monitored folder end to end: real inotify events, the real catalog, and the real
// preparation queue and engine on their own thread. A book written under a temporary name and
// renamed is picked up, an edit becomes the book's source once prepared, a rename keeps the
// file's row, a deletion marks it missing, and nothing is followed while the folder is paused.
#include "vesk/import/folder_monitor.h"

#include "vesk/database/book_record.h"
#include "vesk/database/edition_record.h"
#include "vesk/database/job_record.h"
#include "vesk/database/original_record.h"
#include "vesk/database/source_transition_record.h"
#include "vesk/database/monitored_file_record.h"
#include "vesk/library/pending_object.h"
#include "vesk/import/folder_monitor_test_library.h"
#include "vesk/import/killed_at_queueing_for_tests.h"
#include "vesk/import/queue_thread_for_tests.h"

#include <qcoro/qcorotask.h>

#include <QElapsedTimer>
#include <QTimer>

namespace vesk::import {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FolderMonitorFlowTest : public test::MonitorLibrary {
 protected:
  FolderMonitorFlowTest() {
    clock_ = std::make_unique<ManualClock>(QDateTime::currentDateTimeUtc());
    tuning_.quiet = 50ms;  // the streams' real latency; the debounce runs on the test's clock
  }

  void SetUp() override {
    MonitorLibrary::SetUp();
    queue_.emplace(database_, *objects_);
    preparation_.emplace(queue_->queue());
    prepared_.emplace(database_, *objects_, *preparation_, *clock_);
    monitor_ = FolderMonitor::create(database_, *prepared_, library_, *clock_, tuning_);
  }

  void TearDown() override {
    monitor_->stop();
    drive([&] { return monitor_->idle(); });
    monitor_.reset();
    queue_.reset();
    MonitorLibrary::TearDown();
  }

  // Runs the event loop with the monitor's clock running five times faster than real time,
  // until `done` holds. Paced by real time, not by turns of the loop: turns that find nothing
  // to do are quick, and a clock moved on at each would start a sweep every few milliseconds,
  // so that a slow machine's scans never ended.
  template <class P>
  bool drive(P done) {
    const QDeadlineTimer deadline(60'000);
    QTimer tick;  // wakes the loop when nothing else does
    tick.start(10);
    QElapsedTimer real;
    real.start();
    while (!done() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      clock_->advance(5 * std::chrono::milliseconds(real.restart()));
    }
    return done();
  }

  std::optional<MonitoredFileRecord> file(const std::string& path) {
    for (auto& row : all<MonitoredFileRecord>())
      if (row.path.toStdString() == path) return row;
    return std::nullopt;
  }

  std::optional<test::QueueThread> queue_;
  std::optional<QueuePreparation> preparation_;
  std::optional<MonitoredSourceService> prepared_;
  std::shared_ptr<FolderMonitor> monitor_;
};

TEST_F(FolderMonitorFlowTest, AFollowedBookFromWritingToDeletion) {
  QCoro::waitFor(monitor_->start());
  const QString folder = QCoro::waitFor(monitor_->add(books_, true));
  ASSERT_TRUE(drive([&] { return monitor_->idle() && folderRow(folder)->lastScan; }));
  ASSERT_TRUE(monitor_->isWatching(folder));

  // Written under a temporary name, then renamed into place.
  test::writeFile(books_ / "Novel.md.part", "# Novel\n\nThe first version.");
  fs::rename(books_ / "Novel.md.part", books_ / "Novel.md");
  ASSERT_TRUE(drive([&] { return file("Novel.md") && file("Novel.md")->bookId; }));
  const MonitoredFileRecord first = *file("Novel.md");
  EXPECT_EQ(all<MonitoredFileRecord>().size(), 1u);
  ASSERT_EQ(all<BookRecord>().size(), 1u);
  const QString book = *first.bookId;
  ASSERT_TRUE(drive([&] { return all<EditionRecord>().size() == 1; }));  // its first preparation

  // Edited in place: the new version becomes the book's source once it is prepared.
  test::writeFile(books_ / "Novel.md", "# Novel\n\nThe second version, edited.");
  ASSERT_TRUE(drive([&] {
    const auto current = value<QString>("SELECT current_source FROM book WHERE id = ?", book);
    return current && *current != first.acceptedSha256;
  }));
  const auto transitions = all<SourceTransitionRecord>();
  ASSERT_EQ(transitions.size(), 1u);
  EXPECT_EQ(transitions[0].origin, "monitor");
  EXPECT_EQ(transitions[0].fromSha256, first.acceptedSha256);
  EXPECT_EQ(file("Novel.md")->acceptedSha256, transitions[0].toSha256);
  ASSERT_TRUE(drive([&] { return monitor_->idle(); }));

  // Renamed: the same row under its new path.
  fs::rename(books_ / "Novel.md", books_ / "Renamed.md");
  ASSERT_TRUE(drive([&] { return file("Renamed.md").has_value(); }));
  EXPECT_EQ(file("Renamed.md")->id, first.id);
  EXPECT_EQ(file("Renamed.md")->bookId, book);
  EXPECT_FALSE(file("Renamed.md")->missingAt);
  EXPECT_EQ(all<MonitoredFileRecord>().size(), 1u);

  // Paused: nothing is followed, and nothing is lost; resuming catches up.
  QCoro::waitFor(monitor_->setEnabled(folder, false));
  EXPECT_FALSE(monitor_->isWatching(folder));
  test::writeFile(books_ / "Later.md", "# Later");
  const QDeadlineTimer aWhile(500);  // long enough for the event and a debounced scan
  drive([&] { return aWhile.hasExpired(); });
  EXPECT_FALSE(file("Later.md"));
  EXPECT_EQ(folderRow(folder)->generation, 2);
  QCoro::waitFor(monitor_->setEnabled(folder, true));
  EXPECT_TRUE(monitor_->isWatching(folder));
  ASSERT_TRUE(drive([&] { return file("Later.md") && file("Later.md")->bookId; }));
  EXPECT_EQ(folderRow(folder)->generation, 3);

  // Deleted: missing, and its book stays.
  fs::remove(books_ / "Renamed.md");
  ASSERT_TRUE(drive([&] { return file("Renamed.md") && file("Renamed.md")->missingAt; }));
  EXPECT_TRUE(value<QString>("SELECT id FROM book WHERE id = ?", book));
}

// The library closing tells the monitor to stop reading from whatever thread it closes on, ahead
// of the halt, which waits for the monitor's thread: a scan reading a large book from a slow disk
// stops between its pieces, and a scan from then on reads no file, adds no book and writes no row.
TEST_F(FolderMonitorFlowTest, AMonitorToldToStopReadingReadsNoMoreOfAnyFile) {
  QCoro::waitFor(monitor_->start());
  test::writeFile(books_ / "Large.md", "# Large\n\n" + std::string(3 << 20, 'x'));
  clock_->advance(5s);  // the file has kept still
  monitor_->stopReading();
  const QString folder = QCoro::waitFor(monitor_->add(books_, true));
  ASSERT_TRUE(drive([&] { return monitor_->idle(); }));
  EXPECT_FALSE(file("Large.md"));
  EXPECT_TRUE(all<BookRecord>().empty());
  EXPECT_TRUE(fs::is_empty(library_ / "originals"));
}

// Halted as the library closes, in the middle of a folder's import: the scan ends after the book
// it is on, whose rows are whole, and the halt says it has ended only once nothing of the monitor
// runs; from then on the monitor writes nothing, and what it left is found by the next scan.
TEST_F(FolderMonitorFlowTest, AHaltEndsTheScanAfterTheBookInFlightAndThenWritesNothing) {
  QCoro::waitFor(monitor_->start());
  constexpr int count = 40;
  for (int i = 0; i < count; ++i)
    test::writeFile(books_ / ("book-" + std::to_string(i) + ".md"), "# Book " + std::to_string(i) + "\n");
  clock_->advance(5s);  // the files have kept still
  QCoro::waitFor(monitor_->add(books_, true));
  const auto books = [&] { return all<BookRecord>().size(); };
  ASSERT_TRUE(drive([&] { return books() >= 2; }));

  bool ended = false;
  monitor_->halt([&] { ended = true; });
  // The preparation queue closes with the library too, releasing the waits for its jobs.
  QMetaObject::invokeMethod(&queue_->queue(), [queue = &queue_->queue()] { queue->close(); }, Qt::QueuedConnection);
  ASSERT_TRUE(drive([&] { return ended; }));
  EXPECT_FALSE(monitor_->isScanning(all<MonitoredFolderRecord>().front().id));
  const std::size_t atHalt = books();
  const std::size_t filesAtHalt = all<MonitoredFileRecord>().size();
  EXPECT_LT(atHalt, std::size_t(count));

  // The book in flight was finished: every original stored has its row, and none is noted (a
  // pack whose job the queue's close stopped may be).
  std::set<std::string> stored;
  for (const auto& entry : fs::directory_iterator(library_ / "originals")) stored.insert(entry.path().filename());
  std::set<std::string> named;
  for (const OriginalRecord& original : all<OriginalRecord>()) named.insert(original.sha256.toStdString());
  EXPECT_EQ(stored, named);
  for (const auto& note : library::PendingObject::notes(QString::fromStdString(library_.string())))
    EXPECT_TRUE(note.object.startsWith("packs/")) << note.object.toStdString();

  // Events and time bring no scan and no write.
  test::writeFile(books_ / "late.md", "# Late\n");
  const QDeadlineTimer quiet(300);
  drive([&] { return quiet.hasExpired(); });
  clock_->advance(10min);
  settle();
  EXPECT_EQ(books(), atHalt);
  EXPECT_EQ(all<MonitoredFileRecord>().size(), filesAtHalt);
  EXPECT_TRUE(monitor_->idle());
}

TEST_F(FolderMonitorFlowTest, AFolderRenamedWhileFollowedIsFollowedToItsNewName) {
  QCoro::waitFor(monitor_->start());
  test::writeFile(books_ / "Novel.md", "# Novel\n\nBefore the move.");
  const QString folder = QCoro::waitFor(monitor_->add(books_, true));
  ASSERT_TRUE(drive([&] { return monitor_->idle() && file("Novel.md") && file("Novel.md")->bookId; }));

  const fs::path renamed = root_ / "Books (renamed)";
  fs::rename(books_, renamed);
  ASSERT_TRUE(drive([&] { return folderRow(folder)->displayPath.toStdString() == renamed.string(); }));
  test::writeFile(renamed / "Later.md", "# Later");
  ASSERT_TRUE(drive([&] { return file("Later.md") && file("Later.md")->bookId; }));
  ASSERT_TRUE(drive([&] { return monitor_->idle(); }));
  EXPECT_FALSE(folderRow(folder)->lastError);
  EXPECT_FALSE(file("Novel.md")->missingAt);
  EXPECT_EQ(all<MonitoredFileRecord>().size(), 2u);
}

TEST_F(FolderMonitorFlowTest, ANewBookWhoseRunWasKilledAsItWasQueuedIsPreparedOnceAtTheNextOpening) {
  {
    test::KilledAtQueueing killed;
    MonitoredSourceService sources(database_, *objects_, killed, *clock_);
    auto run = FolderMonitor::create(database_, sources, library_, *clock_, tuning_);
    QCoro::waitFor(run->start());
    QCoro::waitFor(run->add(books_, true));
    test::writeFile(books_ / "Novel.md", "# Novel\n\nWritten as the program was killed.");
    ASSERT_TRUE(drive([&] { return file("Novel.md") && file("Novel.md")->bookId; }));
    run->stop();
    ASSERT_TRUE(drive([&] { return run->idle(); }));
  }
  // The next opening: a new queue, service and monitor over the same library.
  monitor_.reset();
  prepared_.reset();
  preparation_.reset();
  queue_.reset();
  queue_.emplace(database_, *objects_);
  preparation_.emplace(queue_->queue());
  prepared_.emplace(database_, *objects_, *preparation_, *clock_);
  monitor_ = FolderMonitor::create(database_, *prepared_, library_, *clock_, tuning_);
  QCoro::waitFor(monitor_->start());

  ASSERT_TRUE(drive([&] { return all<EditionRecord>().size() == 1 && monitor_->idle(); }));
  EXPECT_EQ(all<BookRecord>().size(), 1u);
  EXPECT_EQ(all<JobRecord>().size(), 1u);
  EXPECT_EQ(all<EditionRecord>()[0].sourceSha256, file("Novel.md")->acceptedSha256);
}

}  // namespace
}  // namespace vesk::import
