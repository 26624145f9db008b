#include "vesk/library/each_beside.h"
#include "vesk/library/work_beside.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vesk::library {
namespace {

// Holds every thread of a pool until it goes. The threads share what they wait on, as they may
// still be waking from it when this is gone.
class Occupied {
 public:
  explicit Occupied(QThreadPool& pool) {
    for (int i = 0; i < pool.maxThreadCount(); ++i)
      pool.start([gate = gate_] {
        std::unique_lock lock(gate->mutex);
        gate->freed.wait(lock, [&] { return gate->free; });
      });
  }
  ~Occupied() {
    const std::lock_guard lock(gate_->mutex);
    gate_->free = true;
    gate_->freed.notify_all();
  }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable freed;
    bool free = false;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// Work that itself runs on a pool maps and waits beside it on that same pool: with one thread,
// every helper it could ask for is the one it is on.
TEST(EachBeside, WorkOnTheOnlyThreadOfAPoolMapsOnThatPool) {
  auto* pool = new QThreadPool;
  pool->setMaxThreadCount(1);
  auto mapped = std::make_shared<std::atomic<long>>(0);
  auto beside = std::make_shared<std::atomic<bool>>(false);
  pool->start([pool, mapped, beside] {
    std::vector<int> items(1000);
    std::iota(items.begin(), items.end(), 1);
    WorkBeside other([&] { beside->store(true); }, true, pool);
    eachBeside(items, [&](int item) { mapped->fetch_add(item); }, pool);
  });
  if (!pool->waitForDone(60'000)) {
    ADD_FAILURE() << "the work waits on itself";
    return;  // the pool is left: its thread never ends
  }
  delete pool;
  EXPECT_EQ(mapped->load(), 500500);
  EXPECT_TRUE(beside->load());
}

// Every item runs once, whether helpers are free, busy, or not there at all.
TEST(EachBeside, EveryItemRunsOnceWhateverTheHelpers) {
  struct Case {
    const char* name;
    int threads;  // 0: no pool
    bool busy;
    std::size_t items;
  };
  const Case cases[] = {
      {"no pool", 0, false, 100},     {"one free thread", 1, false, 10'000}, {"one busy thread", 1, true, 10'000},
      {"many free threads", 8, false, 10'000}, {"many busy threads", 8, true, 1000}, {"one item", 8, false, 1},
      {"no items", 8, false, 0},
  };
  for (const Case& c : cases) {
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, c.threads));
    std::optional<Occupied> occupied;
    if (c.busy) occupied.emplace(pool);
    std::vector<std::atomic<int>> runs(c.items);
    eachBeside(runs, [](std::atomic<int>& r) { r.fetch_add(1); }, c.threads ? &pool : nullptr);
    int wrong = 0;
    for (const auto& r : runs) wrong += r.load() != 1;
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

// What an item throws reaches the caller, and only once no item is running: they write into the
// caller's values.
TEST(EachBeside, AThrownItemReachesTheCallerOnceTheBegunOnesEnd) {
  QThreadPool pool;
  pool.setMaxThreadCount(8);
  std::vector<int> items(2000);
  std::iota(items.begin(), items.end(), 0);
  std::atomic<int> running{0};
  EXPECT_THROW(eachBeside(
                   items,
                   [&](int item) {
                     running.fetch_add(1);
                     if (item == 700) {
                       running.fetch_sub(1);
                       throw std::runtime_error("no");
                     }
                     std::this_thread::yield();
                     running.fetch_sub(1);
                   },
                   &pool),
               std::runtime_error);
  EXPECT_EQ(running.load(), 0);
}

}  // namespace
}  // namespace vesk::library
