// The preparation queue driven from another thread, as the import's background task and the
// folder monitor do: requests run on the queue's thread, and waits end when the real engine
// has prepared the copy.
#include "vesk/import/preparation_jobs.h"

#include "tests/support/epub/epub_builder.h"
#include "vesk/database/edition_record.h"
#include "vesk/database/job_record.h"
#include "vesk/import/import_service.h"
#include "vesk/import/monitored_source_service_test_library.h"
#include "vesk/import/queue_thread_for_tests.h"
#include "vesk/library/device_profile.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace vesk::import {
namespace {

namespace fs = std::filesystem;
using Kind = MonitoredSourceService::Outcome::Kind;

class QueuePreparationTest : public test::MonitoredLibrary {
 protected:
  void SetUp() override {
    MonitoredLibrary::SetUp();
    queue_.emplace(database_, *objects_);
    adapter_.emplace(queue_->queue());
    jobs = &*adapter_;
  }
  void TearDown() override {
    queue_.reset();
    MonitoredLibrary::TearDown();
  }

  // A one-chapter book in the drop folder.
  fs::path dropBook(const char* body) {
    const fs::path book = root_ / "drop/Fixture.epub";
    fs::create_directories(book.parent_path());
    const auto bytes = vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", body).build();
    std::ofstream(book, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return book;
  }

  std::optional<test::QueueThread> queue_;
  std::optional<QueuePreparation> adapter_;
};

TEST_F(QueuePreparationTest, ImportWaitsForTheFirstPreparationOnTheQueuesThread) {
  const fs::path book = dropBook("<p>Prepared for real.</p>");

  ImportService importer(database_, *objects_, *jobs, clock_);
  std::vector<ImportEvent::Kind> events;
  const ImportSummary summary = importer.importFiles({book}, *library::DeviceProfile::profile(QStringLiteral("x4")),
                                                     [&](const ImportEvent& e) { events.push_back(e.kind); });
  ASSERT_EQ(summary.added.size(), 1u);
  EXPECT_EQ(events, (std::vector{ImportEvent::Kind::listed, ImportEvent::Kind::stored, ImportEvent::Kind::prepared}));
  const auto jobsDone = all<JobRecord>();
  ASSERT_EQ(jobsDone.size(), 1u);
  EXPECT_EQ(jobsDone[0].state, JobRecord::State::complete);  // over before `prepared` was sent
  EXPECT_EQ(all<EditionRecord>().size(), 1u);

  // Importing it again queues nothing: the copy exists.
  EXPECT_EQ(jobs->queue(summary.added[0], std::nullopt, ImportService::firstOptions(
                                                               *library::DeviceProfile::profile(QStringLiteral("x4"))),
                        QStringLiteral("again")),
            std::nullopt);
}

// The application imports on a thread of Qt's shared pool, where the queue's jobs read and
// store too: with one thread in that pool (a one-core machine) the wait still ends.
TEST_F(QueuePreparationTest, AnImportOnASharedPoolOfOneThreadEnds) {
  const fs::path book = dropBook("<p>One thread.</p>");

  ImportService importer(database_, *objects_, *jobs, clock_);
  QThreadPool& shared = *QThreadPool::globalInstance();
  const int threads = shared.maxThreadCount();
  shared.setMaxThreadCount(1);
  QFuture<ImportSummary> running = QtConcurrent::run(&shared, [&] {
    return importer.importFiles({book}, *library::DeviceProfile::profile(QStringLiteral("x4")), [](const ImportEvent&) {});
  });
  const QDeadlineTimer cap(60'000);  // only keeps a deadlock from hanging the run
  while (!running.isFinished() && !cap.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  shared.setMaxThreadCount(threads);
  ASSERT_TRUE(running.isFinished()) << "the import waits on itself";
  EXPECT_EQ(running.result().added.size(), 1u);
  EXPECT_EQ(all<EditionRecord>().size(), 1u);
}

// An import that waits for its books' preparation is stopped by its own token: when the library
// closes (the queue's waits end too) and when the window that ran it goes (the queue goes on for
// others). Its wait ends, what it stored stays, and the preparation stays queued.
class StoppedImportTest : public QueuePreparationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StoppedImportTest, EndsWhileItsBooksWaitToBePrepared) {
  const bool queueCloses = GetParam();
  const fs::path book = dropBook("<p>Left for later.</p>");
  // The fixture's started queue would take up the job this test leaves queued.
  adapter_.reset();
  jobs = nullptr;
  queue_.reset();
  // A queue that never starts: nothing ends the wait but the stop.
  QThread thread;
  thread.start();
  auto idle = std::make_unique<preparation::PreparationQueue>(database_, *objects_,
                                                               preparation::Compiler::background(), clock_);
  idle->moveToThread(&thread);
  QueuePreparation waiting(*idle);

  ImportService importer(database_, *objects_, waiting, clock_);
  preparation::CancelToken stop;
  std::atomic_bool stored = false;
  std::vector<ImportEvent::Kind> events;
  QFuture<ImportSummary> running = QtConcurrent::run([&] {
    return importer.importFiles({book}, *library::DeviceProfile::profile(QStringLiteral("x4")),
                                [&](const ImportEvent& e) {
                                  events.push_back(e.kind);
                                  if (e.kind == ImportEvent::Kind::stored) stored = true;
                                },
                                stop);
  });
  const QDeadlineTimer cap(60'000);  // only keeps a fault from hanging the run
  while (!stored && !cap.hasExpired()) QThread::msleep(5);
  ASSERT_TRUE(stored);
  stop.cancel();
  if (queueCloses) QMetaObject::invokeMethod(idle.get(), [queue = idle.get()] { queue->close(); });
  while (!running.isFinished() && !cap.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  const bool ended = running.isFinished();
  if (ended) {
    EXPECT_EQ(running.result().added.size(), 1u);
    EXPECT_EQ(events, (std::vector{ImportEvent::Kind::listed, ImportEvent::Kind::stored}));
    const auto jobsLeft = all<JobRecord>();
    ASSERT_EQ(jobsLeft.size(), 1u);
    EXPECT_EQ(jobsLeft[0].state, JobRecord::State::queued);
    // Another wait on the job ends with the queue's release, or at once with a stopped token.
    if (queueCloses) {
      EXPECT_NO_THROW(waiting.wait({jobsLeft[0].id}, {}));
    }
    EXPECT_NO_THROW(waiting.wait({jobsLeft[0].id}, stop));
  }
  QMetaObject::invokeMethod(idle.get(), [&] { idle.reset(); }, Qt::BlockingQueuedConnection);
  thread.quit();
  thread.wait();
  ASSERT_TRUE(ended) << "the stopped import still waits";
}

INSTANTIATE_TEST_SUITE_P(ClosingOrGoing, StoppedImportTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "TheLibraryCloses" : "OnlyTheImportStops");
                         });

TEST_F(QueuePreparationTest, MonitoredChangePublishesThroughAQueueOnAnotherThread) {
  const auto first = vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", "<p>Before.</p>").build();
  const auto second = vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", "<p>After the edit.</p>").build();
  write("watched.epub", first);
  const QString file = fileRow("watched.epub");
  const Outcome added = process("watched.epub", file);
  ASSERT_EQ(added.kind, Kind::added);
  write("watched.epub", second);
  const Outcome candidate = process("watched.epub", file);
  ASSERT_EQ(candidate.kind, Kind::candidate);
  EXPECT_TRUE(test::await(service().settle(candidate.id)));
  EXPECT_EQ(row<MonitoredFileRecord>(file)->acceptedSha256, row<BookRecord>(added.id)->currentSource);
}

}  // namespace
}  // namespace vesk::import
