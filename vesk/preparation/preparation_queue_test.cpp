// The job queue with the real engine: needed copies prepared in priority order and stored,
// nothing queued twice, a new engine build queues again, cancelling, resuming after a kill,
// and failures that show on their book.
#include "vesk/preparation/preparation_queue.h"

#include "vesk/database/edition_record.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/durable_file.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/library/partial_appearance.h"
#include "vesk/library/preparation_report.h"
#include "vesk/preparation/preparation_needs.h"
#include "vesk/preparation/preparation_test_library.h"

#include <qcoro/qcorotask.h>

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <filesystem>

namespace vesk::preparation {
namespace {

using library::EngineIdentity;
using library::PrepareOptions;

class PreparationQueueTest : public test::PreparationLibrary {
 protected:
  std::unique_ptr<PreparationQueue> makeQueue(EngineIdentity engine = EngineIdentity::current()) {
    auto queue =
        std::make_unique<PreparationQueue>(database_, *objects_, Compiler::background(), clock_, engine);
    QObject::connect(
        queue.get(), &PreparationQueue::updatesAvailable, queue.get(),
        [this, q = queue.get()] {
          for (auto& u : q->takeUpdates()) {
            if (u.fraction == 0.0 && (started_.empty() || started_.back() != u.jobId))
              started_.push_back(u.jobId);
            if (onUpdate) onUpdate(u);
          }
        },
        Qt::DirectConnection);
    return queue;
  }

  static PrepareOptions x4() {
    return PrepareOptions::forProfile(*library::DeviceProfile::profile(QStringLiteral("x4")), {});
  }

  std::vector<QString> started_;
  std::function<void(const PreparationQueue::Update&)> onUpdate;
};

TEST_F(PreparationQueueTest, NeededCopiesArePreparedConnectedReaderFirstAndStored) {
  const QString source = addBook("B1", "Fixture", fixtureBook("A short book for the queue."));
  addReader("r-x3", "Shelf", "x3", 1);  // seen first, but not connected
  addReader("r-x4", "Desk", "x4", 2);
  auto queue = makeQueue();

  // Queued before the start, so the pump chooses by priority rather than by arrival.
  const auto ids = QCoro::waitFor(queue->enqueueNeeded({"r-x4"}, clock_.now()));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(job(ids[0])->readerId, "r-x4");
  EXPECT_EQ(job(ids[0])->priority, 1);
  EXPECT_EQ(job(ids[1])->priority, 0);
  EXPECT_EQ(job(ids[0])->title, "Preparing “Fixture” for Desk");

  QCoro::waitFor(queue->start());
  QCoro::waitFor(queue->wait(ids));
  EXPECT_EQ(started_, ids);

  const auto editions = all<EditionRecord>();
  ASSERT_EQ(editions.size(), 2u);
  for (const EditionRecord& e : editions) {
    EXPECT_EQ(e.sourceSha256, source);
    EXPECT_TRUE(objects_->contains(library::ObjectStore::Kind::packs, e.packSha256.toStdString()));
    EXPECT_EQ(objects_->size(library::ObjectStore::Kind::packs, e.packSha256.toStdString()), e.packSize);
    const auto report = library::PreparationReport::fromJson(e.report);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->bytes, e.packSize);
    EXPECT_EQ(e.hyphenated, std::optional(!report->hyphenated.empty()));
  }
  for (const QString& id : ids) {
    EXPECT_EQ(job(id)->state, JobRecord::State::complete);
    EXPECT_EQ(job(id)->attempts, 1);
  }

  EXPECT_TRUE(QCoro::waitFor(queue->enqueueNeeded({"r-x4"}, clock_.now())).empty());
  EXPECT_EQ(all<JobRecord>().size(), 2u);

  auto rebuilt = makeQueue({EngineIdentity::current().fontSet, QStringLiteral("0123456789abcdef")});
  EXPECT_EQ(QCoro::waitFor(rebuilt->enqueueNeeded({"r-x4"}, clock_.now())).size(), 2u);
}

TEST_F(PreparationQueueTest, EnqueueReusesTheActiveJobAndRaisesItsPriority) {
  addBook("B1", "Fixture", fixtureBook("Text."));
  auto queue = makeQueue();
  const auto low = queue->request("B1", std::nullopt, x4(), "Preparing “Fixture”", 0, std::nullopt);
  const auto high = queue->request("B1", std::nullopt, x4(), "Preparing “Fixture”", 1, std::nullopt);
  const auto lower = queue->request("B1", std::nullopt, x4(), "Preparing “Fixture”", 0, std::nullopt);
  ASSERT_TRUE(low);
  EXPECT_EQ(high, low);
  EXPECT_EQ(lower, low);
  EXPECT_EQ(job(*low)->priority, 1);
  EXPECT_EQ(queue->request("no-such-book", std::nullopt, x4(), "t", 0, std::nullopt), std::nullopt);
  EXPECT_FALSE(queue->isEnabled());
  EXPECT_EQ(job(*low)->state, JobRecord::State::queued);  // a wake before the start runs nothing
}

// Jobs queued in the same millisecond are taken in the order they were queued, the order
// Activity lists them in.
TEST_F(PreparationQueueTest, JobsQueuedAtOneInstantRunInTheOrderActivityListsThem) {
  clock_.setStepPerReading(std::chrono::seconds(0));
  auto queue = makeQueue();
  std::vector<QString> ids;
  for (const char* id : {"B1", "B2", "B3", "B4", "B5", "B6"}) {
    addBook(id, id, fixtureBook(std::string("Text of ") + id));
    const auto job = queue->request(id, std::nullopt, x4(), QStringLiteral("Preparing %1").arg(id), 0, std::nullopt);
    ASSERT_TRUE(job);
    ids.push_back(*job);
  }
  const auto listed = database_.writer->read([](DatabaseConnection& c) {
    std::vector<QString> order;
    for (const JobRecord& j : library::LibrarySnapshot::load(c).activePreparations) order.push_back(j.id);
    return order;
  });
  EXPECT_EQ(listed, ids);
  QCoro::waitFor(queue->start());
  QCoro::waitFor(queue->wait(ids));
  EXPECT_EQ(started_, ids);
}

TEST_F(PreparationQueueTest, CancellingTheRunningJobEndsItCanceledAndResumesItsWaiters) {
  addBook("B1", "Fixture", fixtureBook("Text to be stopped."));
  auto queue = makeQueue();
  const auto id = queue->request("B1", std::nullopt, x4(), "Preparing “Fixture”", 0, std::nullopt);
  ASSERT_TRUE(id);
  bool resumed = false;
  const std::vector<QString> ids{*id};
  // Named: a coroutine lambda's captures live in its closure, which must outlive the coroutine.
  auto waitForIt = [&]() -> QCoro::Task<> {
    auto task = queue->wait(ids);
    co_await std::move(task);
    resumed = true;
  };
  auto waiting = waitForIt();
  onUpdate = [&](const PreparationQueue::Update& u) {
    if (u.fraction == 0.0) queue->cancel(u.jobId);
  };
  QCoro::waitFor(queue->start());
  ASSERT_TRUE(processEventsUntil([&] { return resumed; }));
  ASSERT_TRUE(processEventsUntil([&] { return job(*id)->state != JobRecord::State::running; }));
  EXPECT_EQ(job(*id)->state, JobRecord::State::canceled);
  EXPECT_EQ(job(*id)->error, std::nullopt);
  EXPECT_TRUE(all<EditionRecord>().empty());
}

TEST_F(PreparationQueueTest, AWaitEndsWhenItsQueueGoes) {
  addBook("B1", "One", fixtureBook("One."));
  addBook("B2", "Two", fixtureBook("Two."));
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(count);
    auto queue = makeQueue();  // never started: its jobs stay queued
    std::vector<QString> ids;
    for (const char* book : {"B1", "B2"})
      if (ids.size() < count) ids.push_back(*queue->request(book, std::nullopt, x4(), "t", 0, std::nullopt));
    bool resumed = false;
    // Named: a coroutine lambda's captures live in its closure, which must outlive the coroutine.
    auto waitForThem = [&]() -> QCoro::Task<> {
      auto task = queue->wait(ids);
      co_await std::move(task);
      resumed = true;
    };
    auto waiting = waitForThem();
    ASSERT_FALSE(resumed);
    queue.reset();
    EXPECT_TRUE(processEventsUntil([&] { return resumed; }));
  }
}

TEST_F(PreparationQueueTest, JobsLeftRunningByAKilledProcessRunAgainAtTheNextStart) {
  addBook("B1", "Fixture", fixtureBook("Interrupted."));
  QString id;
  {
    auto killed = makeQueue();
    id = *killed->request("B1", std::nullopt, x4(), "Preparing “Fixture”", 0, std::nullopt);
  }
  database_.writer->write([&](DatabaseConnection& c) {
    c.execute("UPDATE job SET state = 'running', attempts = 1 WHERE id = ?", id);
  });
  auto queue = makeQueue();
  QCoro::waitFor(queue->start());
  QCoro::waitFor(queue->wait({id}));
  EXPECT_EQ(job(id)->state, JobRecord::State::complete);
  EXPECT_EQ(job(id)->attempts, 2);
  EXPECT_EQ(all<EditionRecord>().size(), 1u);
}

TEST_F(PreparationQueueTest, FailuresEndTheJobAndShowOnTheBook) {
  const QString source = addBook("B1", "Fixture", fixtureBook("Text."));
  auto queue = makeQueue();

  // A source with no original row.
  const QString absent = QString(64, QLatin1Char('a'));
  const auto missing = queue->request("B1", absent, x4(), "t", 0, std::nullopt);
  // The original's file gone from the disk: tried again after a pause, in case it comes back.
  std::filesystem::remove(objects_->url(library::ObjectStore::Kind::originals, source.toStdString()));
  const auto unreadable = queue->request("B1", std::nullopt, x4(), "t", 0, std::nullopt);
  std::vector<QString> failures;
  QObject::connect(queue.get(), &PreparationQueue::failure, [&](const QString& m) { failures.push_back(m); });

  QCoro::waitFor(queue->start());
  QCoro::waitFor(queue->wait({*missing, *unreadable}));
  ASSERT_TRUE(processEventsUntil([&] { return job(*unreadable)->state == JobRecord::State::failed; }));

  EXPECT_EQ(job(*missing)->state, JobRecord::State::failed);
  EXPECT_EQ(job(*missing)->error, "The original file isn’t in the library.");
  const auto& retries = PreparationQueue::retryDelays();
  EXPECT_EQ(clock_.sleeps(), std::vector<Clock::Duration>(retries.begin(), retries.end()));
  const auto book = all<BookRecord>().front();
  EXPECT_EQ(book.problemCode, "unreadable");
  EXPECT_TRUE(book.problemMessage->startsWith("vesk couldn’t prepare it: "));
  // Its file found gone, the original is counted missing.
  const auto originals = all<OriginalRecord>();
  ASSERT_EQ(originals.size(), 1u);
  EXPECT_TRUE(originals.front().missingAt);
  // Told on the book, not in an alert naming none, which each opening would show again.
  EXPECT_EQ(failures, std::vector<QString>{});
}

TEST_F(PreparationQueueTest, AFullDiskSaysSoAndTheCopyIsPreparedOnceThereIsSpaceOrAtTheNextOpening) {
  addBook("B1", "Fixture", fixtureBook("Prepared on a full disk."));
  const auto refusePacks = [](const std::filesystem::path& path) {
    return path.filename().string().starts_with("packs-") ? ENOSPC : 0;
  };
  std::uintmax_t free = 4096;
  const auto failOnAFullDisk = [&](PreparationQueue& queue, const PrepareOptions& options) {
    library::setWriteFault(refusePacks);
    const QString id = *queue.request("B1", std::nullopt, options, "t", 0, std::nullopt);
    // The row says failed before the queue has ended the run; it is idle once it has.
    EXPECT_TRUE(processEventsUntil([&] { return job(id)->state == JobRecord::State::failed && !queue.isPumping(); }));
    library::setWriteFault({});
    const BookRecord book = all<BookRecord>().front();
    EXPECT_EQ(job(id)->error, "the disk is full");
    EXPECT_EQ(book.problemCode, "storage");
    EXPECT_EQ(book.problemMessage, "vesk couldn’t prepare it: the disk is full. It’s prepared once there’s space again.");
    return id;
  };

  // Space freed while vesk runs.
  auto queue = makeQueue();
  std::vector<PreparationQueue::Update> updates;
  onUpdate = [&](const PreparationQueue::Update& u) { updates.push_back(u); };
  std::vector<QString> failures;
  QObject::connect(queue.get(), &PreparationQueue::failure, [&](const QString& m) { failures.push_back(m); });
  queue->setFreeSpace([&] { return std::optional(free); });
  QCoro::waitFor(queue->start());
  const QString first = failOnAFullDisk(*queue, x4());
  EXPECT_TRUE(all<EditionRecord>().empty());
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures.front(), "vesk couldn’t prepare it: the disk is full. It’s prepared once there’s space again.")
      << "not a bare reason";
  // While it is tried again the copy shows as waiting for space, until the job's end.
  const auto waiting = std::ranges::find_if(updates, [](const auto& u) { return u.waitingForSpace; });
  ASSERT_NE(waiting, updates.end());
  EXPECT_EQ(waiting->jobId, first);
  EXPECT_FALSE(updates.back().fraction) << "the job's end follows";
  EXPECT_FALSE(queue->retryIfSpaceReturned()) << "no more space than when it was full";
  free += 2 * PreparationQueue::spaceMargin;
  EXPECT_TRUE(queue->retryIfSpaceReturned());
  QCoro::waitFor(queue->wait({first}));
  EXPECT_EQ(job(first)->state, JobRecord::State::complete);
  EXPECT_FALSE(all<BookRecord>().front().problemCode);

  // Space freed while vesk was closed.
  const QString second =
      failOnAFullDisk(*queue, PrepareOptions::forProfile(*library::DeviceProfile::profile(QStringLiteral("x3")), {}));
  queue.reset();
  auto reopened = makeQueue();
  QCoro::waitFor(reopened->start());
  QCoro::waitFor(reopened->wait({second}));
  EXPECT_EQ(job(second)->state, JobRecord::State::complete);
  EXPECT_EQ(all<EditionRecord>().size(), 2u);
  EXPECT_FALSE(all<BookRecord>().front().problemCode);
}

TEST_F(PreparationQueueTest, AnotherCopysSuccessLeavesAFailedCopyShown) {
  const QString source = addBook("B1", "Fixture", fixtureBook("Text."));
  // The copy for another model failed for good: no job prepares it any more.
  database_.writer->write([&](DatabaseConnection& c) {
    JobRecord failed;
    failed.id = "FAILED";
    failed.kind = JobRecord::Kind::prepare;
    failed.state = JobRecord::State::failed;
    failed.bookId = "B1";
    failed.dedupeKey = dedupeKey(source, "another-model-key");
    failed.createdAt = failed.updatedAt = clock_.now();
    c.insert(failed);
    c.execute("UPDATE book SET problem_code = 'internal', problem_message = 'vesk couldn’t prepare it.' WHERE id = 'B1'");
  });
  auto queue = makeQueue();
  const auto id = queue->request("B1", std::nullopt, x4(), "t", 0, std::nullopt);
  QCoro::waitFor(queue->start());
  QCoro::waitFor(queue->wait({*id}));
  ASSERT_EQ(job(*id)->state, JobRecord::State::complete);
  EXPECT_EQ(all<BookRecord>().front().problemCode, "internal");

  // Had the failed copy been this one, asking again puts a job behind it, whose success
  // clears the problem.
  database_.writer->write([&](DatabaseConnection& c) {
    c.execute("UPDATE job SET dedupe_key = ? WHERE id = 'FAILED'", *job(*id)->dedupeKey);
    c.execute("DELETE FROM edition");
  });
  const auto retried = queue->request("B1", std::nullopt, x4(), "t", 0, std::nullopt);
  ASSERT_TRUE(retried);
  QCoro::waitFor(queue->wait({*retried}));
  EXPECT_FALSE(all<BookRecord>().front().problemCode);
}

TEST_F(PreparationQueueTest, FailedWritesAreReportedAndTriedAgain) {
  addBook("B1", "Fixture", fixtureBook("Text."));
  auto queue = makeQueue();
  const auto id = queue->request("B1", std::nullopt, x4(), "t", 0, std::nullopt);
  database_.writer->write([&](DatabaseConnection& c) {
    c.execute("UPDATE job SET state = 'running' WHERE id = ?", *id);
    c.executeScript("CREATE TRIGGER refuse BEFORE UPDATE ON job BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  });
  std::vector<QString> failures;
  QObject::connect(queue.get(), &PreparationQueue::failure, [&](const QString& m) { failures.push_back(m); });
  clock_.setSleepsPassAtOnce(false);
  auto starting = queue->start();
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures.front(), "the library’s catalog couldn’t be read or written");  // not SQLite's words
  EXPECT_FALSE(queue->isEnabled());
  ASSERT_EQ(clock_.sleeping(), 1u);  // paused before trying again
  database_.writer->write([](DatabaseConnection& c) { c.executeScript("DROP TRIGGER IF EXISTS refuse"); });
  clock_.advance(std::chrono::seconds(1));
  QCoro::waitFor(std::move(starting));
  EXPECT_TRUE(queue->isEnabled());
  QCoro::waitFor(queue->wait({*id}));
  EXPECT_EQ(job(*id)->state, JobRecord::State::complete);
}

TEST_F(PreparationQueueTest, JobSettingsReadBackAndDamagedOnesFailTheirJob) {
  PrepareOptions options = x4();
  options.title = QStringLiteral("A “Title”\nwith two lines");
  const PreparationQueue::Params params{QString(64, QLatin1Char('a')), options};
  EXPECT_EQ(PreparationQueue::Params::fromJson(params.toJson())->options, options);
  EXPECT_EQ(PreparationQueue::Params::fromJson(params.toJson())->source, params.source);
  const QString optionsJson = QString::fromUtf8(options.toJson());
  for (const QString& damaged :
       {QStringLiteral(""), QStringLiteral("{"), QStringLiteral("[]"), QStringLiteral(R"({"source":"a"})"),
        R"({"source":1,"options":)" + optionsJson + "}",
        QStringLiteral(R"({"source":"a","options":{"profile":"x4"}})")}) {
    SCOPED_TRACE(damaged.toStdString());
    EXPECT_FALSE(PreparationQueue::Params::fromJson(damaged));
  }

  addBook("B1", "Fixture", fixtureBook("Text."));
  auto queue = makeQueue();
  const auto id = queue->request("B1", std::nullopt, x4(), "t", 0, std::nullopt);
  database_.writer->write(
      [&](DatabaseConnection& c) { c.execute("UPDATE job SET params = '{' WHERE id = ?", *id); });
  QCoro::waitFor(queue->start());
  QCoro::waitFor(queue->wait({*id}));
  EXPECT_EQ(job(*id)->state, JobRecord::State::failed);
  EXPECT_EQ(job(*id)->error, "The job’s settings couldn’t be read.");
  EXPECT_TRUE(clock_.sleeps().empty());  // not this computer's trouble: not tried again
}

TEST_F(PreparationQueueTest, RunsAsAnActorOnItsOwnThread) {
  addBook("B1", "Fixture", fixtureBook("Prepared on the queue's own thread."));
  QThread thread;
  thread.start();
  auto* queue = new PreparationQueue(database_, *objects_, Compiler::background(), clock_);
  queue->moveToThread(&thread);

  std::optional<QString> id;
  QMetaObject::invokeMethod(
      queue, [&] { id = queue->request("B1", std::nullopt, x4(), "t", 0, std::nullopt); },
      Qt::BlockingQueuedConnection);
  ASSERT_TRUE(id);
  std::atomic<bool> done = false;
  // Named: a coroutine lambda's captures live in its closure, which must outlive the coroutine.
  auto startAndWait = [&]() -> QCoro::Task<> {
    auto starting = queue->start();
    co_await std::move(starting);
    auto waiting = queue->wait({*id});
    co_await std::move(waiting);
    done = true;
  };
  QMetaObject::invokeMethod(queue, [&] { [[maybe_unused]] auto detached = startAndWait(); });
  ASSERT_TRUE(processEventsUntil([&] { return done.load(); }));
  EXPECT_EQ(job(*id)->state, JobRecord::State::complete);
  EXPECT_EQ(all<EditionRecord>().size(), 1u);

  QMetaObject::invokeMethod(queue, [queue] { delete queue; }, Qt::BlockingQueuedConnection);
  thread.quit();
  thread.wait();
}

TEST_F(PreparationQueueTest, JobsFollowOneAnotherWhileTheApplicationsThreadIsBusy) {
  // The test's thread stands for the application's: it pumps no events while the queue, on a
  // thread of its own, runs a job that fails after its pauses between tries and then another.
  const QString unreadable = addBook("B1", "Gone", fixtureBook("Gone."));
  std::filesystem::remove(objects_->url(library::ObjectStore::Kind::originals, unreadable.toStdString()));
  addBook("B2", "Kept", fixtureBook("Prepared while nobody looks."));
  QThread thread;
  thread.start();
  auto* queue = new PreparationQueue(database_, *objects_, Compiler::background(), clock_);
  queue->moveToThread(&thread);
  std::vector<QString> ids;
  QSemaphore over;
  // Named: a coroutine lambda's captures live in its closure, which must outlive the coroutine.
  auto startAndWait = [&]() -> QCoro::Task<> {
    auto starting = queue->start();
    co_await std::move(starting);
    auto waiting = queue->wait(ids);
    co_await std::move(waiting);
    over.release();
  };
  QMetaObject::invokeMethod(
      queue,
      [&] {
        for (const char* book : {"B1", "B2"})
          ids.push_back(*queue->request(book, std::nullopt, x4(), "t", 2 - ids.size(), std::nullopt));
        [[maybe_unused]] auto detached = startAndWait();
      },
      Qt::BlockingQueuedConnection);

  // The bound only keeps a broken build from hanging.
  EXPECT_TRUE(over.tryAcquire(1, 60'000)) << "the queue waited on this thread";
  EXPECT_EQ(job(ids[0])->state, JobRecord::State::failed);
  EXPECT_EQ(job(ids[1])->state, JobRecord::State::complete);
  EXPECT_EQ(clock_.sleeps().size(), PreparationQueue::retryDelays().size());

  QMetaObject::invokeMethod(queue, [queue] { delete queue; }, Qt::BlockingQueuedConnection);
  thread.quit();
  thread.wait();
}

TEST_F(PreparationQueueTest, AQueueGoneFromItsOwnThreadMidJobLeavesNoRunSuspended) {
  // Under the sanitizers the leak check is what tells: a run left waiting once its thread has
  // ended is never resumed, nor freed.
  const QString source = addBook("B1", "Fixture", fixtureBook("Text."));
  std::filesystem::remove(objects_->url(library::ObjectStore::Kind::originals, source.toStdString()));
  clock_.setSleepsPassAtOnce(false);
  auto thread = std::make_unique<QThread>();
  thread->start();
  auto* queue = new PreparationQueue(database_, *objects_, Compiler::background(), clock_);
  queue->moveToThread(thread.get());
  std::optional<QString> id;
  QMetaObject::invokeMethod(
      queue,
      [&] {
        id = queue->request("B1", std::nullopt, x4(), "t", 0, std::nullopt);
        [[maybe_unused]] auto starting = queue->start();
      },
      Qt::BlockingQueuedConnection);
  ASSERT_TRUE(id);
  // The unreadable original is tried again after a pause, which the thread's end cuts short.
  ASSERT_TRUE(processEventsUntil([&] { return clock_.sleeping() == 1; }));

  QMetaObject::invokeMethod(queue, [queue] { delete queue; }, Qt::BlockingQueuedConnection);
  thread->quit();
  thread->wait();
  thread.reset();
  EXPECT_EQ(clock_.sleeping(), 0u);
  EXPECT_EQ(job(*id)->state, JobRecord::State::running);  // taken up again at the next start
}

TEST_F(PreparationQueueTest, AQueueGoneWhileTheEngineRunsStopsItAndHearsNoMoreProgress) {
  std::string text;
  for (int i = 0; i < 1500; ++i)
    text +=
        "</p><p>A paragraph of several sentences, long enough to keep the engine at work for a while. "
        "It goes on with a second sentence and a third, so that every layout takes its time.";
  addBook("B1", "Long", fixtureBook(text));
  auto queue = makeQueue();
  const auto id = queue->request("B1", std::nullopt, x4(), "t", 0, std::nullopt);
  std::atomic<bool> typesetting = false;
  // Progress arrives on the compiler's thread.
  onUpdate = [&](const PreparationQueue::Update& u) {
    if (u.fraction && *u.fraction > 0) typesetting = true;
  };
  QCoro::waitFor(queue->start());
  ASSERT_TRUE(processEventsUntil([&] { return typesetting.load(); }));
  queue.reset();
  // The compiler runs its items in order: this one ends after the stopped job's.
  QCoro::waitFor(Compiler::background().cover(QByteArray()));
  QCoreApplication::processEvents();
  EXPECT_EQ(job(*id)->state, JobRecord::State::running);  // taken up again at the next start
  EXPECT_TRUE(all<EditionRecord>().empty());
}

}  // namespace
}  // namespace vesk::preparation
