// The queue as its library closes: the running job stops and is left for the next opening,
// nothing else starts, and every wait ends.
#include "vesk/preparation/preparation_queue.h"

#include "vesk/database/edition_record.h"
#include "vesk/library/device_profile.h"
#include "vesk/preparation/preparation_test_library.h"

#include <qcoro/qcorotask.h>

namespace vesk::preparation {
namespace {

using library::PrepareOptions;

using PreparationQueueCloseTest = test::PreparationLibrary;

PrepareOptions x4() { return PrepareOptions::forProfile(*library::DeviceProfile::profile(QStringLiteral("x4")), {}); }

TEST_F(PreparationQueueCloseTest, TheRunningJobIsLeftForTheNextOpeningAndEveryWaitEnds) {
  addBook("B1", "One", fixtureBook("Stopped as the library closes."));
  addBook("B2", "Two", fixtureBook("Never started."));
  QString first, second;
  {
    auto queue = std::make_unique<PreparationQueue>(database_, *objects_, Compiler::background(), clock_);
    first = *queue->request("B1", std::nullopt, x4(), "Preparing “One”", 1, std::nullopt);
    second = *queue->request("B2", std::nullopt, x4(), "Preparing “Two”", 0, std::nullopt);
    // Closed as the first job starts.
    QObject::connect(
        queue.get(), &PreparationQueue::updatesAvailable, queue.get(),
        [q = queue.get()] {
          for (const auto& update : q->takeUpdates())
            if (update.fraction == 0.0) q->close();
        },
        Qt::DirectConnection);
    bool resumed = false;
    const std::vector<QString> ids{first, second};
    // Named: a coroutine lambda's captures live in its closure, which must outlive the coroutine.
    auto waitForThem = [&]() -> QCoro::Task<> {
      auto task = queue->wait(ids);
      co_await std::move(task);
      resumed = true;
    };
    auto waiting = waitForThem();
    QCoro::waitFor(queue->start());
    ASSERT_TRUE(processEventsUntil([&] { return resumed; }));
    // A wait begun once it is closed ends at once.
    QCoro::waitFor(queue->wait({second}));
    queue->wake();
  }
  EXPECT_EQ(job(first)->state, JobRecord::State::running);
  EXPECT_EQ(job(second)->state, JobRecord::State::queued);
  EXPECT_TRUE(all<EditionRecord>().empty());

  // The next opening prepares both.
  auto reopened = std::make_unique<PreparationQueue>(database_, *objects_, Compiler::background(), clock_);
  QCoro::waitFor(reopened->start());
  QCoro::waitFor(reopened->wait({first, second}));
  EXPECT_EQ(job(first)->state, JobRecord::State::complete);
  EXPECT_EQ(job(second)->state, JobRecord::State::complete);
  EXPECT_EQ(all<EditionRecord>().size(), 2u);
}

}  // namespace
}  // namespace vesk::preparation
