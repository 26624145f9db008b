// The pool: transactions of read and write blocks, awaited blocks, observation
// delivered in order on the observing thread, backup, a writer that never waits.
#include "vesk/database/database_pool.h"
#include "vesk/database/test_printing.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <future>
#include <mutex>
#include <thread>

namespace vesk {
namespace {

class DatabasePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    pool_ = std::make_unique<DatabasePool>(dir_.filePath("test.sqlite"));
    pool_->write([](DatabaseConnection& db) {
      db.executeScript("CREATE TABLE item (n INTEGER NOT NULL); CREATE TABLE other (n INTEGER NOT NULL)");
    });
  }

  // Awaiting leaves helper objects to be deleted later by the event loop.
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  qint64 items() {
    return pool_->read(
        [](DatabaseConnection& db) { return *db.fetchValue<qint64>("SELECT COUNT(*) FROM item"); });
  }

  // Runs the event loop until `done` holds; a generous bound keeps a broken
  // build from hanging.
  template <class P>
  static bool processEventsUntil(P done) {
    const QDeadlineTimer deadline(10'000);
    while (!done() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
  }

  int argc_ = 1;
  char name_[8] = "test";
  char* argv_[1] = {name_};
  QCoreApplication app_{argc_, argv_};
  QTemporaryDir dir_;
  std::unique_ptr<DatabasePool> pool_;
};

TEST_F(DatabasePoolTest, WriteBlockCommitsWholeOrRollsBackWhole) {
  pool_->write([](DatabaseConnection& db) { db.execute("INSERT INTO item (n) VALUES (?)", 1); });
  EXPECT_THROW(pool_->write([](DatabaseConnection& db) {
    db.execute("INSERT INTO item (n) VALUES (?)", 2);
    db.execute("INSERT INTO item (n) VALUES (?)", nullptr);  // NOT NULL
  }),
               DatabaseError);
  EXPECT_EQ(items(), 1);
  // A write inside a write fails rather than wait for itself.
  EXPECT_THROW(pool_->write([&](DatabaseConnection&) { pool_->write([](DatabaseConnection&) {}); }),
               DatabaseError);
  // The writer is usable after a failed block.
  pool_->write([](DatabaseConnection& db) { db.execute("INSERT INTO item (n) VALUES (?)", 3); });
  EXPECT_EQ(items(), 2);
}

// The full-disk seam fails a block that changed something as SQLite would and keeps none of it;
// reading inside a write block still works, and writes work again once it is off.
TEST_F(DatabasePoolTest, AFullDiskFailsEveryChangingWriteWholeUntilThereIsRoom) {
  pool_->setDiskFull(true);
  try {
    pool_->write([](DatabaseConnection& db) { db.execute("INSERT INTO item (n) VALUES (?)", 1); });
    ADD_FAILURE() << "the write went through";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.kind(), DatabaseError::Kind::sqlite);
    EXPECT_EQ(e.code(), SQLITE_FULL);
  }
  EXPECT_EQ(pool_->write([](DatabaseConnection& db) { return *db.fetchValue<qint64>("SELECT COUNT(*) FROM item"); }), 0);
  pool_->setDiskFull(false);
  pool_->write([](DatabaseConnection& db) { db.execute("INSERT INTO item (n) VALUES (?)", 2); });
  EXPECT_EQ(items(), 1);
}

TEST_F(DatabasePoolTest, ReadBlockSeesOneConsistentState) {
  pool_->read([&](DatabaseConnection& db) {
    const auto before = db.fetchValue<qint64>("SELECT COUNT(*) FROM item");
    pool_->write([](DatabaseConnection& writer) { writer.execute("INSERT INTO item (n) VALUES (1)"); });
    EXPECT_EQ(db.fetchValue<qint64>("SELECT COUNT(*) FROM item"), before);
  });
  EXPECT_EQ(items(), 1);
}

TEST_F(DatabasePoolTest, WriterFailsAtOnceOnABusyFile) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.filePath("test.sqlite").toUtf8().constData(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  try {
    pool_->write([](DatabaseConnection& db) { db.execute("INSERT INTO item (n) VALUES (1)"); });
    ADD_FAILURE() << "wrote";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.code() & 0xff, SQLITE_BUSY);
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(items(), 0);
}

// While the pool opens, another program's lock on the file (in rollback mode, as a closed catalog
// is) is waited for through the opening's clock, up to its wait; once opened, the writer waits
// only as long as a write of its own may.
TEST_F(DatabasePoolTest, TheWriterWaitsForAnotherProgramWhileOpening) {
  using namespace std::chrono_literals;
  const QString path = dir_.filePath("test.sqlite");
  pool_->closeLog();
  pool_.reset();
  // The other program, letting go after the opening's `letGoAfter`th wait.
  struct OtherProgram : ManualClock {
    sqlite3* db = nullptr;
    int letGoAfter = 0;  // 0: never
    int waits = 0;
    void letGo() { sqlite3_close(std::exchange(db, nullptr)); }
    void wait(Duration delay) override {
      ManualClock::wait(delay);
      if (++waits == letGoAfter) letGo();
    }
    ~OtherProgram() override { letGo(); }
  };
  struct Case {
    const char* name;
    const char* held;
    int letGoAfter;
  };
  for (const Case& c : {Case{"a reader", "BEGIN; SELECT COUNT(*) FROM item;", 5},
                        Case{"a writer", "BEGIN IMMEDIATE; INSERT INTO item (n) VALUES (9);", 5},
                        Case{"an exclusive lock", "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", 5},
                        Case{"a reader that stays", "BEGIN; SELECT COUNT(*) FROM item;", 0},
                        Case{"a writer that stays", "BEGIN IMMEDIATE; INSERT INTO item (n) VALUES (9);", 0}}) {
    SCOPED_TRACE(c.name);
    const auto other = std::make_shared<OtherProgram>();
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other->db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other->db, c.held, nullptr, nullptr, nullptr), SQLITE_OK);
    other->letGoAfter = c.letGoAfter;
    DatabaseConfiguration opening;
    opening.openingClock = other;
    opening.openingWait = 3s;
    if (!c.letGoAfter) {
      try {
        DatabasePool pool(path, opening);
        ADD_FAILURE() << "opened";
      } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code() & 0xff, SQLITE_BUSY);
      }
      EXPECT_GE(other->monotonic(), 3s);
      EXPECT_LT(other->monotonic(), 4s);
      continue;
    }
    DatabasePool pool(path, opening);
    EXPECT_EQ(other->waits, c.letGoAfter);
    pool.finishOpening();
    sqlite3* later = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &later), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(later, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto before = other->monotonic();
    EXPECT_THROW(pool.write([](DatabaseConnection& db) { db.execute("INSERT INTO item (n) VALUES (1)"); }),
                 DatabaseError);
    EXPECT_LT(other->monotonic() - before, 3s) << "waited as long as an opening once open";
    sqlite3_close(later);
    pool.closeLog();
  }
}

// Once open, a write of the pool's own waits a little, through the clock, for another program's
// short write: long enough off the main thread, briefly on it, whose window stands still
// meanwhile; a write still held back after that fails as busy, having changed nothing.
TEST_F(DatabasePoolTest, AWriteWaitsALittleForAnotherProgramsShortWrite) {
  using namespace std::chrono_literals;
  const QString path = dir_.filePath("test.sqlite");
  pool_->closeLog();
  pool_.reset();
  // The other program's write, ended at the `endAfter`th wait of the pool's.
  struct OtherProgram : ManualClock {
    std::mutex mutex;
    sqlite3* db = nullptr;
    int endAfter = 0;  // 0: never
    int waits = 0;
    void end() {
      const std::lock_guard lock(mutex);
      sqlite3_close(std::exchange(db, nullptr));
    }
    void wait(Duration delay) override {
      ManualClock::wait(delay);
      if (++waits == endAfter) end();
    }
    ~OtherProgram() override { end(); }
  };
  const struct {
    const char* name;
    bool onMainThread;
    int endAfter;
    bool written;
  } cases[] = {
      {"a short write, off the main thread", false, 20, true},
      {"a short write, on the main thread", true, 2, true},
      {"a long write, off the main thread", false, 0, false},
      {"a long write, on the main thread", true, 0, false},
      {"a write as long as the main thread's wait, off it", false, 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto other = std::make_shared<OtherProgram>();
    DatabaseConfiguration configuration;
    configuration.openingClock = other;
    configuration.openingWait = 3s;
    configuration.writeWait = 2s;
    configuration.mainThreadWriteWait = 100ms;
    DatabasePool pool(path, configuration);
    pool.finishOpening();
    const qint64 before = pool.read([](DatabaseConnection& db) { return *db.fetchValue<qint64>("SELECT COUNT(*) FROM item"); });
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other->db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other->db, "BEGIN IMMEDIATE; INSERT INTO item (n) VALUES (9);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    other->endAfter = c.endAfter;
    const auto start = other->monotonic();
    const auto write = [&pool] {
      try {
        pool.write([](DatabaseConnection& db) { db.execute("INSERT INTO item (n) VALUES (1)"); });
        return 0;
      } catch (const DatabaseError& error) {
        return error.code() & 0xff;
      }
    };
    const int code = c.onMainThread ? write() : std::async(std::launch::async, write).get();
    const auto waited = other->monotonic() - start;
    other->end();
    EXPECT_EQ(code, c.written ? SQLITE_OK : SQLITE_BUSY);
    EXPECT_EQ(pool.read([](DatabaseConnection& db) { return *db.fetchValue<qint64>("SELECT COUNT(*) FROM item"); }),
              before + (c.written ? 1 : 0))
        << "the other program's write was let go: only the pool's own may be there";
    if (!c.written) {
      const Clock::Duration bound = c.onMainThread ? Clock::Duration(100ms) : Clock::Duration(2s);
      EXPECT_EQ(waited, bound) << "waited as long as the thread may";
    }
    pool.closeLog();
  }
}

TEST_F(DatabasePoolTest, AwaitedBlocksRunOffThisThreadInOrder) {
  const QThread* caller = QThread::currentThread();
  auto flow = [&]() -> QCoro::Task<std::vector<qint64>> {
    std::vector<qint64> seen;
    for (int i = 1; i <= 3; ++i) {
      co_await pool_->asyncWrite([&, i](DatabaseConnection& db) {
        EXPECT_NE(QThread::currentThread(), caller);
        db.execute("INSERT INTO item (n) VALUES (?)", i);
      });
      seen.push_back(co_await pool_->asyncRead(
          [](DatabaseConnection& db) { return *db.fetchValue<qint64>("SELECT MAX(n) FROM item"); }));
    }
    EXPECT_EQ(QThread::currentThread(), caller);
    try {
      co_await pool_->asyncWrite(
          [](DatabaseConnection& db) { db.execute("INSERT INTO nowhere VALUES (1)"); });
      ADD_FAILURE() << "wrote";
    } catch (const DatabaseError& error) {
      EXPECT_EQ(error.kind(), DatabaseError::Kind::sqlite);
    }
    co_return seen;
  };
  EXPECT_EQ(QCoro::waitFor(flow()), (std::vector<qint64>{1, 2, 3}));
}

TEST_F(DatabasePoolTest, ObservationDeliversCommittedValuesInOrderOnTheContextThread) {
  QObject context;
  std::vector<qint64> values;
  bool wrongThread = false;
  DatabaseObservation observation = pool_->observe<qint64>(
      &context, [](DatabaseConnection& db) { return *db.fetchValue<qint64>("SELECT COUNT(*) FROM item"); },
      [&](qint64 value) {
        wrongThread |= QThread::currentThread() != context.thread();
        values.push_back(value);
      });
  ASSERT_TRUE(processEventsUntil([&] { return !values.empty(); }));
  EXPECT_EQ(values, std::vector<qint64>{0});

  // Changes to tables the fetch doesn't read fetch nothing.
  for (int i = 0; i < 5; ++i) {
    pool_->write([](DatabaseConnection& db) { db.execute("INSERT INTO other (n) VALUES (1)"); });
  }
  pool_->write([](DatabaseConnection& db) { db.execute("INSERT INTO item (n) VALUES (1)"); });
  ASSERT_TRUE(processEventsUntil([&] { return values.back() == 1; }));
  EXPECT_EQ(values, (std::vector<qint64>{0, 1}));

  // Commits in quick succession may share a fetch; values never go back.
  for (int i = 0; i < 20; ++i) {
    pool_->write([](DatabaseConnection& db) { db.execute("INSERT INTO item (n) VALUES (1)"); });
  }
  ASSERT_TRUE(processEventsUntil([&] { return values.back() == 21; }));
  EXPECT_FALSE(wrongThread);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));

  observation.stop();
  const std::size_t delivered = values.size();
  pool_->write([](DatabaseConnection& db) { db.execute("INSERT INTO item (n) VALUES (1)"); });
  bool probe = false;
  QMetaObject::invokeMethod(
      &context, [&] { probe = true; }, Qt::QueuedConnection);
  processEventsUntil([&] { return probe; });
  EXPECT_EQ(values.size(), delivered);
}

TEST_F(DatabasePoolTest, ObservationReportsAFailingFetch) {
  QObject context;
  QString error;
  DatabaseObservation observation = pool_->observe<qint64>(
      &context, [](DatabaseConnection& db) { return *db.fetchValue<qint64>("SELECT COUNT(*) FROM missing"); },
      [](qint64) { ADD_FAILURE() << "delivered"; }, [&](const DatabaseError& e) { error = e.message(); });
  ASSERT_TRUE(processEventsUntil([&] { return !error.isEmpty(); }));
  EXPECT_TRUE(error.contains(QLatin1StringView("missing")));
}

TEST_F(DatabasePoolTest, BackupCopiesOneConsistentState) {
  pool_->write([](DatabaseConnection& db) {
    for (int i = 0; i < 100; ++i) db.execute("INSERT INTO item (n) VALUES (?)", i);
  });
  const QString copy = dir_.filePath("copy.sqlite");
  pool_->backup(copy);
  DatabaseConnection db(copy, DatabaseConnection::Access::readOnly, 0);
  EXPECT_EQ(db.fetchValue<qint64>("SELECT SUM(n) FROM item"), 4950);
  EXPECT_EQ(db.fetchValue<QString>("PRAGMA quick_check"), QStringLiteral("ok"));
}

TEST_F(DatabasePoolTest, ClosedReadersAreReopened) {
  EXPECT_EQ(items(), 0);
  EXPECT_EQ(pool_->openReaderCount(), 1);
  pool_->closeReaders();
  EXPECT_EQ(pool_->openReaderCount(), 0);
  pool_->read([&](DatabaseConnection&) {
    pool_->closeReaders();  // a reader in use closes when its block ends
    EXPECT_EQ(pool_->openReaderCount(), 1);
  });
  EXPECT_EQ(pool_->openReaderCount(), 0);
}

TEST_F(DatabasePoolTest, ClosingTheLogLeavesTheFileAloneHoldingEverything) {
  pool_->write([](DatabaseConnection& db) { db.execute("INSERT INTO item (n) VALUES (1)"); });
  EXPECT_EQ(items(), 1);
  const QString log = dir_.filePath("test.sqlite-wal");
  ASSERT_TRUE(QFile::exists(log));
  // A reader that stays busy: the log stays.
  pool_->read([&](DatabaseConnection&) {
    std::thread([&] { EXPECT_NO_THROW(pool_->closeLog()); }).join();
    EXPECT_TRUE(QFile::exists(log));
  });
  // A read on a thread of its own, held a while; answered once it has begun.
  const auto readingFor = [&](std::chrono::milliseconds held) {
    std::promise<void> begun;
    std::future<void> began = begun.get_future();
    std::thread reader([this, held, begun = std::move(begun)]() mutable {
      pool_->read([&](DatabaseConnection&) {
        begun.set_value();
        std::this_thread::sleep_for(held);
      });
    });
    began.wait();
    return reader;
  };
  // A reader that ends while the log closes is waited for.
  std::thread busy = readingFor(std::chrono::milliseconds(200));
  EXPECT_NO_THROW(pool_->closeLog());
  busy.join();
  EXPECT_FALSE(QFile::exists(log));
  EXPECT_FALSE(QFile::exists(dir_.filePath("test.sqlite-shm")));

  // A read asked for while the log closes waits for it, rather than keeping the log in use.
  pool_ = std::make_unique<DatabasePool>(dir_.filePath("test.sqlite"));
  pool_->write([](DatabaseConnection& db) { db.execute("INSERT INTO item (n) VALUES (2)"); });
  ASSERT_TRUE(QFile::exists(log));
  std::promise<void> twoOpen;
  std::thread other([&] {  // two readers open, so that one is idle beside the busy one below
    pool_->read([&](DatabaseConnection&) { twoOpen.get_future().wait(); });
  });
  pool_->read([&](DatabaseConnection&) {
    twoOpen.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  other.join();
  ASSERT_EQ(pool_->openReaderCount(), 2);
  std::thread ending = readingFor(std::chrono::milliseconds(200));
  std::thread late([&] {
    // The close has begun once the idle reader is closed.
    while (pool_->openReaderCount() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pool_->read([&](DatabaseConnection& db) {
      EXPECT_EQ(db.fetchValue<qint64>("SELECT COUNT(*) FROM item"), 2);
      std::this_thread::sleep_for(std::chrono::seconds(6));
    });
  });
  EXPECT_NO_THROW(pool_->closeLog());
  EXPECT_FALSE(QFile::exists(log)) << "a read begun meanwhile kept the log";
  ending.join();
  late.join();
  // Reads go on, and a new opening finds everything in the file.
  EXPECT_EQ(items(), 2);
  DatabaseConnection fresh(dir_.filePath("test.sqlite"), DatabaseConnection::Access::readOnly, 0);
  EXPECT_EQ(fresh.fetchValue<qint64>("SELECT COUNT(*) FROM item"), 2);
}

// Closing the log switches the file to a rollback journal: a write open then, or begun later,
// would leave that journal hot beside the catalog if the program ended during it. The close waits
// for the write under way, and every write asked for later is refused and leaves nothing.
TEST_F(DatabasePoolTest, NoWriteOutlivesOrFollowsTheClose) {
  EXPECT_EQ(items(), 0);  // a reader open, for the close to close first
  std::promise<void> begun;
  std::promise<void> finish;
  std::thread writer([&] {
    pool_->write([&](DatabaseConnection& db) {
      db.execute("INSERT INTO item (n) VALUES (1)");
      begun.set_value();
      finish.get_future().wait();
      db.execute("INSERT INTO item (n) VALUES (2)");
    });
  });
  begun.get_future().wait();
  std::atomic_bool closed = false;
  std::thread closing([&] {
    pool_->closeLog();
    closed = true;
  });
  // The close has begun once the idle reader is closed; it then waits for the write.
  while (pool_->openReaderCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(closed);
  finish.set_value();
  writer.join();
  closing.join();

  const QString catalog = dir_.filePath("test.sqlite");
  for (const auto& write : std::vector<std::function<void()>>{
           [&] { pool_->write([](DatabaseConnection& db) { db.execute("INSERT INTO item (n) VALUES (3)"); }); },
           [&] { pool_->writeWithoutTransaction([](DatabaseConnection& db) { db.executeScript("BEGIN; DELETE FROM item; COMMIT"); }); },
           [&] {
             std::thread([&] {
               EXPECT_THROW(pool_->write([](DatabaseConnection& db) { db.execute("DELETE FROM item"); }), DatabaseError);
             }).join();
             pool_->write([](DatabaseConnection&) {});
           }}) {
    EXPECT_THROW(write(), DatabaseError);
    for (const char* beside : {"-journal", "-wal", "-shm"}) EXPECT_FALSE(QFile::exists(catalog + beside)) << beside;
  }
  EXPECT_NO_THROW(pool_->closeLog());
  DatabaseConnection fresh(catalog, DatabaseConnection::Access::readOnly, 0);
  EXPECT_EQ(fresh.fetchValue<qint64>("SELECT COUNT(*) FROM item"), 2);
  EXPECT_EQ(fresh.fetchValue<QString>("PRAGMA journal_mode"), "delete");
}

// Spare readers: lent only beside a read block on its own thread, never more than the pool's
// readers, at once or not at all, each in a transaction of its own.
TEST_F(DatabasePoolTest, SpareReadersAreLentBesideAReadBlockWithoutWaiting) {
  DatabaseConfiguration three;
  three.maximumReaders = 3;
  pool_ = std::make_unique<DatabasePool>(dir_.filePath("test.sqlite"), three);
  pool_->write([](DatabaseConnection& db) {
    EXPECT_EQ(DatabasePool::lending(db), nullptr) << "the writer lends nothing";
  });
  DatabaseConnection own(dir_.filePath("test.sqlite"), DatabaseConnection::Access::readOnly, 0);
  EXPECT_EQ(DatabasePool::lending(own), nullptr);

  pool_->read([&](DatabaseConnection& db) {
    EXPECT_EQ(DatabasePool::lending(db), pool_.get());
    EXPECT_EQ(DatabasePool::lending(own), nullptr) << "only the block's own connection";
    std::thread([&] { EXPECT_EQ(DatabasePool::lending(db), nullptr) << "only on the block's thread"; }).join();
    const qint64 before = *db.fetchValue<qint64>("SELECT COUNT(*) FROM item");

    std::optional<DatabasePool::SpareReader> first = pool_->trySpareReader(), second = pool_->trySpareReader();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(pool_->trySpareReader()) << "every reader is out: none, rather than a wait";
    EXPECT_EQ(pool_->openReaderCount(), 3);

    pool_->write([](DatabaseConnection& writer) { writer.execute("INSERT INTO item (n) VALUES (1)"); });
    first->read([&](DatabaseConnection& spare) {
      EXPECT_NE(&spare, &db);
      EXPECT_EQ(DatabasePool::lending(spare), nullptr) << "a spare reader lends no more";
      EXPECT_EQ(spare.fetchValue<qint64>("SELECT COUNT(*) FROM item"), before + 1) << "a transaction of its own";
    });
    EXPECT_EQ(db.fetchValue<qint64>("SELECT COUNT(*) FROM item"), before);
    EXPECT_THROW(second->read([](DatabaseConnection& spare) { spare.execute("INSERT INTO item (n) VALUES (2)"); }),
                 DatabaseError)
        << "read only";
    first.reset();
    EXPECT_TRUE(pool_->trySpareReader()) << "a returned reader is lent again";
  });
  EXPECT_EQ(items(), 1);
}

}  // namespace
}  // namespace vesk
