#include "vesk/core/clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimeZone>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace vesk {
namespace {

class ClockTest : public ::testing::Test {
 protected:
  // Runs the event loop until `done` holds; the bound only keeps a broken build from hanging.
  template <class P>
  static bool processEventsUntil(P done) {
    const QDeadlineTimer deadline(20'000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
  }

  int argc_ = 1;
  char name_[8] = "test";
  char* argv_[1] = {name_};
  QCoreApplication app_{argc_, argv_};
};

// Sleeps `delay` and notes `name` in `log` when it wakes. `log` must outlive the coroutine.
QCoro::Task<> sleeper(Clock& clock, Clock::Duration delay, std::string name, std::string& log) {
  auto sleeping = clock.sleep(delay);
  co_await std::move(sleeping);
  log += name;
}

TEST_F(ClockTest, AdvanceResumesDueSleepsInTheOrderTheyFallDue) {
  ManualClock clock;
  std::string log;
  sleeper(clock, 3s, "c", log);
  sleeper(clock, 1s, "a", log);
  sleeper(clock, 2s, "b1", log);
  sleeper(clock, 2s, "b2", log);  // same end: in the order they began
  sleeper(clock, 10s, "late", log);
  EXPECT_EQ(clock.sleeping(), 5u);

  clock.advance(999ms);
  EXPECT_EQ(log, "");
  clock.advance(2001ms);
  EXPECT_EQ(log, "ab1b2c");
  EXPECT_EQ(clock.sleeping(), 1u);
  EXPECT_EQ(clock.monotonic(), 3s);
  EXPECT_EQ(clock.boot(), 3s);
  EXPECT_EQ(clock.now(), ManualClock::defaultStart().addSecs(3));

  clock.wait(7s);  // the blocking wait moves time like advance()
  EXPECT_EQ(log, "ab1b2clate");
  EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{3s, 1s, 2s, 2s, 10s}));
}

TEST_F(ClockTest, ReadingsMoveAsTheTestSays) {
  const QDateTime start(QDate(2030, 1, 2), QTime(3, 4), QTimeZone::utc());
  ManualClock clock(start);
  std::string log;
  sleeper(clock, 1s, "woke", log);

  // Asleep: the date and the boot clock move, monotonic time and sleeps don't.
  clock.suspend(1h);
  EXPECT_EQ(clock.now(), start.addSecs(3600));
  EXPECT_EQ(clock.boot(), 1h);
  EXPECT_EQ(clock.monotonic(), 0s);
  EXPECT_EQ(log, "");

  // The person sets the date: nothing else moves.
  const QDateTime set(QDate(2029, 6, 1), QTime(0, 0), QTimeZone::utc());
  clock.setNow(set);
  EXPECT_EQ(clock.now(), set);
  EXPECT_EQ(clock.boot(), 1h);

  // Every reading moves all three on.
  clock.setStepPerReading(5s);
  EXPECT_EQ(clock.monotonic(), 0s);
  EXPECT_EQ(clock.monotonic(), 5s);
  EXPECT_EQ(clock.boot(), 1h + 10s);
  EXPECT_EQ(clock.now(), set.addSecs(15));
  EXPECT_EQ(log, "");  // readings alone wake nobody
  clock.setStepPerReading(0s);
  clock.advance(0s);
  EXPECT_EQ(log, "woke");
}

TEST_F(ClockTest, SleepsCanPassAtOnce) {
  ManualClock clock;
  clock.setSleepsPassAtOnce(true);
  std::string log;
  sleeper(clock, 2s, "a", log);
  sleeper(clock, 0s, "b", log);
  EXPECT_EQ(log, "ab");
  EXPECT_EQ(clock.monotonic(), 2s);
  EXPECT_EQ(clock.sleeping(), 0u);
}

struct Marker {
  std::shared_ptr<std::atomic<int>> count;
  ~Marker() { ++*count; }
};

QCoro::Task<> once(Clock& clock, std::shared_ptr<std::atomic<int>> ended) {
  const Marker marker{std::move(ended)};
  auto sleeping = clock.sleep(1h);
  co_await std::move(sleeping);
}

TEST_F(ClockTest, ADroppedClockEndsItsSleepsInsteadOfLeakingThem) {
  const auto ended = std::make_shared<std::atomic<int>>(0);
  {
    ManualClock clock;
    once(clock, ended);
    once(clock, ended);
    EXPECT_EQ(clock.sleeping(), 2u);
  }
  EXPECT_EQ(ended->load(), 2);  // both coroutines ran to their end and freed their frames
}

// What became of a sleep begun on a worker thread. Written on the worker, read once it has ended.
struct Outcome {
  bool woke = false;
  bool cancelled = false;
  QThread* on = nullptr;
};

QCoro::Task<> sleepFor(Clock& clock, Clock::Duration delay, std::shared_ptr<std::atomic<int>> ended, Outcome& outcome) {
  const Marker marker{std::move(ended)};
  try {
    auto sleeping = clock.sleep(delay);
    co_await std::move(sleeping);
    outcome.woke = true;
  } catch (const SleepCancelled&) {
    outcome.cancelled = true;
  }
  outcome.on = QThread::currentThread();
}

TEST_F(ClockTest, ASleepResumesOnTheThreadThatBeganIt) {
  ManualClock clock;
  QThread worker;
  QObject onWorker;
  onWorker.moveToThread(&worker);
  worker.start();
  const auto ended = std::make_shared<std::atomic<int>>(0);
  Outcome outcome;
  QMetaObject::invokeMethod(&onWorker, [&] { sleepFor(clock, 1s, ended, outcome); });
  ASSERT_TRUE(processEventsUntil([&] { return clock.sleeping() == 1; }));
  clock.advance(1s);
  ASSERT_TRUE(processEventsUntil([&] { return *ended == 1; }));
  worker.quit();
  worker.wait();
  EXPECT_EQ(outcome.on, &worker);
  EXPECT_TRUE(outcome.woke);
  EXPECT_FALSE(outcome.cancelled) << "woken once, not again as its thread ended";
}

TEST_F(ClockTest, ASleepWhoseThreadEndsFirstIsCancelledThereAndFreed) {
  // Both clocks; no sleep here falls due. Under the sanitizers the leak check also tells: a
  // coroutine left suspended on a thread that has ended is never freed.
  ManualClock manual;
  for (Clock* clock : {static_cast<Clock*>(&manual), &Clock::system()}) {
    SCOPED_TRACE(clock == &manual ? "manual clock" : "system clock");
    // The thread object lives in storage scribbled over once it is destroyed, so a clock that
    // still reached into it would crash instead of reading stale memory by luck.
    alignas(QThread) std::byte storage[sizeof(QThread)];
    auto* worker = new (storage) QThread;
    auto onWorker = std::make_unique<QObject>();
    onWorker->moveToThread(worker);
    worker->start();
    const auto ended = std::make_shared<std::atomic<int>>(0);
    Outcome outcome;
    std::atomic<bool> asleep = false;
    QMetaObject::invokeMethod(onWorker.get(), [&] {
      sleepFor(*clock, 1h, ended, outcome);
      asleep = true;
    });
    ASSERT_TRUE(processEventsUntil([&] { return asleep.load(); }));
    EXPECT_EQ(manual.sleeping(), clock == &manual ? 1u : 0u);

    worker->quit();
    worker->wait();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.woke);
    EXPECT_EQ(outcome.on, worker) << "cancelled on the thread as it ended";
    EXPECT_EQ(ended->load(), 1) << "the coroutine ran to its end and freed its frame";
    EXPECT_EQ(manual.sleeping(), 0u);

    onWorker.reset();
    worker->~QThread();
    std::memset(storage, 0xA5, sizeof storage);
    manual.advance(2h);  // its time coming later changes nothing
    EXPECT_FALSE(outcome.woke);
  }
}

TEST_F(ClockTest, ASleepBegunAsItsThreadEndsIsCancelledAtOnce) {
  ManualClock manual;
  for (Clock* clock : {static_cast<Clock*>(&manual), &Clock::system()}) {
    SCOPED_TRACE(clock == &manual ? "manual clock" : "system clock");
    QThread worker;
    const auto ended = std::make_shared<std::atomic<int>>(0);
    Outcome outcome;
    // Work that ends with the thread, as an actor's last coroutine does when its thread goes.
    QObject::connect(&worker, &QThread::finished, &worker, [&] { sleepFor(*clock, 1s, ended, outcome); },
                     Qt::DirectConnection);
    worker.start();
    worker.quit();
    worker.wait();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.on, &worker);
    EXPECT_EQ(ended->load(), 1);
    EXPECT_EQ(manual.sleeping(), 0u);
  }
}

TEST_F(ClockTest, TheSystemClockReadsTheComputersClocks) {
  Clock& clock = Clock::system();
  const auto monotonic = clock.monotonic();
  const auto boot = clock.boot();
  EXPECT_GE(boot, monotonic);  // suspends only add to the boot clock
  EXPECT_GE(clock.monotonic(), monotonic);
  EXPECT_LE(std::abs(clock.now().msecsTo(QDateTime::currentDateTimeUtc())), 1000);
  EXPECT_EQ(clock.now().timeSpec(), Qt::UTC);

  // A sleep of nothing still resumes through the event loop, on this thread.
  std::string log;
  sleeper(clock, 0s, "woke", log);
  EXPECT_EQ(log, "");
  EXPECT_TRUE(processEventsUntil([&] { return log == "woke"; }));
}

}  // namespace
}  // namespace vesk
