#include "vesk/database/spare_reads.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>

#include <future>
#include <mutex>

namespace vesk {
namespace {

// Parts that record the connection they last ran on, and how often each ran.
struct Recorded {
  explicit Recorded(std::size_t count) : ranOn(count, nullptr), runs(count, 0) {}
  std::vector<SpareReads::Part> parts(const std::function<void(DatabaseConnection&)>& each = {}) {
    std::vector<SpareReads::Part> out;
    for (std::size_t i = 0; i < ranOn.size(); ++i)
      out.push_back([this, i, each](DatabaseConnection& db) {
        if (each) each(db);
        const std::lock_guard lock(mutex);
        ranOn[i] = &db;
        ++runs[i];
      });
    return out;
  }
  std::mutex mutex;
  std::vector<const DatabaseConnection*> ranOn;
  std::vector<int> runs;
};

class SpareReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    pool_.write([](DatabaseConnection& db) { db.executeScript("CREATE TABLE item (n INTEGER)"); });
  }
  QTemporaryDir dir_;
  DatabasePool pool_{dir_.filePath("test.sqlite")};
};

// Parts spread over the block's connection and the spare readers that agree; a spare reader
// that disagrees or fails leaves its parts to the block's connection. Every part ends done.
TEST_F(SpareReadsTest, EveryPartRunsOnceOnAConnectionThatAgrees) {
  struct Case {
    const char* what;
    bool agrees;
    bool helpersFail;
    bool someOnSpare;  // at least one part ran on a spare reader
  };
  const Case cases[] = {
      {"spare readers that agree", true, false, true},
      {"spare readers that see another state", false, false, false},
      {"spare readers failing in a part", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorded recorded(7);
    pool_.read([&](DatabaseConnection& own) {
      SpareReads spare(own, 3);
      EXPECT_EQ(spare.helpers(), 3);
      spare.start(recorded.parts([&](DatabaseConnection& db) {
                    if (c.helpersFail && &db != &own) throw DatabaseError(DatabaseError::Kind::sqlite, "failed");
                  }),
                  [&](DatabaseConnection&) { return c.agrees; });
      spare.finish();
      int onSpare = 0;
      for (std::size_t i = 0; i < recorded.ranOn.size(); ++i) {
        EXPECT_NE(recorded.ranOn[i], nullptr) << i;
        onSpare += recorded.ranOn[i] != &own;
        if (!c.helpersFail) {
          EXPECT_EQ(recorded.runs[i], 1) << i;
        }
      }
      EXPECT_EQ(onSpare > 0, c.someOnSpare);
    });
  }
}

// Without spare readers (no pool behind the connection, or every reader out) everything runs on
// the own connection, without waiting for a reader.
TEST_F(SpareReadsTest, WithoutSpareReadersEverythingRunsOnTheOwnConnection) {
  Recorded alone(3);
  DatabaseConnection own(dir_.filePath("test.sqlite"), DatabaseConnection::Access::readOnly, 0);
  {
    SpareReads spare(own, 4);
    EXPECT_EQ(spare.helpers(), 0);
    spare.start(alone.parts(), [](DatabaseConnection&) { return true; });
    spare.finish();
  }
  EXPECT_EQ(alone.ranOn, std::vector<const DatabaseConnection*>(3, &own));

  Recorded busy(3);
  pool_.read([&](DatabaseConnection& block) {
    std::vector<DatabasePool::SpareReader> out;
    while (auto reader = pool_.trySpareReader()) out.push_back(std::move(*reader));
    SpareReads spare(block, 4);
    EXPECT_EQ(spare.helpers(), 0);
    spare.start(busy.parts(), [](DatabaseConnection&) { return true; });
    spare.finish();
    EXPECT_EQ(busy.ranOn, std::vector<const DatabaseConnection*>(3, &block));
  });
}

// Every spare thread busy with other work: the block takes its helpers back and runs them itself,
// on their readers, rather than waiting for a thread.
TEST_F(SpareReadsTest, ABlockNeverWaitsForABusySpareThread) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  QThreadPool& threads = pool_.spareThreads();
  for (int i = 0; i < threads.maxThreadCount(); ++i) threads.start([released] { released.wait(); });
  const auto unblock = qScopeGuard([&] { release.set_value(); });
  Recorded recorded(5);
  pool_.read([&](DatabaseConnection& own) {
    SpareReads spare(own, 2);
    ASSERT_EQ(spare.helpers(), 2);
    spare.start(recorded.parts(), [](DatabaseConnection&) { return true; });
    spare.finish();
    int onSpare = 0;
    for (std::size_t i = 0; i < recorded.ranOn.size(); ++i) {
      EXPECT_EQ(recorded.runs[i], 1) << i;
      onSpare += recorded.ranOn[i] != nullptr && recorded.ranOn[i] != &own;
    }
    EXPECT_GT(onSpare, 0) << "the helpers ran, here";
  });
}

// A failure on the own connection is thrown once the spare readers have ended; the readers go back.
TEST_F(SpareReadsTest, AFailureOnTheOwnConnectionIsThrown) {
  Recorded recorded(6);
  pool_.read([&](DatabaseConnection& own) {
    SpareReads spare(own, 2);
    spare.start(recorded.parts([&](DatabaseConnection& db) {
                  if (&db == &own) throw DatabaseError(DatabaseError::Kind::sqlite, "failed");
                }),
                [](DatabaseConnection&) { return false; });
    EXPECT_THROW(spare.finish(), DatabaseError);
  });
  pool_.read([&](DatabaseConnection&) {
    for (int i = 0; i < pool_.configuration().maximumReaders - 1; ++i) EXPECT_TRUE(pool_.trySpareReader());
  });
}

}  // namespace
}  // namespace vesk
