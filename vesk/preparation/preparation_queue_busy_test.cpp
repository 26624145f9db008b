// Another program holding the catalog while books are prepared: the queue waits for it without
// an alert, says that it waits, and prepares every book once it lets go.
#include "vesk/preparation/preparation_queue.h"

#include "vesk/library/device_profile.h"
#include "vesk/preparation/preparation_test_library.h"

#include <qcoro/qcorotask.h>

#include <sqlite3.h>

#include <mutex>

namespace vesk::preparation {
namespace {

using library::PrepareOptions;

// A second connection on the catalog, as another program's, holding a write open.
class OtherProgramsWrite {
 public:
  explicit OtherProgramsWrite(const QString& catalog) : path_(catalog.toUtf8()) {}
  ~OtherProgramsWrite() { letGo(); }
  void hold() {
    const std::lock_guard lock(mutex_);
    if (db_) return;
    ASSERT_EQ(sqlite3_open(path_.constData(), &db_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE; UPDATE library_meta SET value = value;", nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  void letGo() {
    const std::lock_guard lock(mutex_);
    sqlite3_close(std::exchange(db_, nullptr));
  }

 private:
  QByteArray path_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

class PreparationQueueBusyTest : public test::PreparationLibrary {};

TEST_F(PreparationQueueBusyTest, AnotherProgramsHoldIsWaitedForQuietlyAndEveryBookIsPreparedOnceItLetsGo) {
  enum class Where { starting, storingACopy, pickingTheNextJob };
  const struct {
    const char* name;
    Where where;
    int looks;  // how often the queue looks again before the program lets go
  } cases[] = {
      {"at the start, briefly", Where::starting, 1},
      {"at the start, long", Where::starting, 40},
      {"storing a finished copy, briefly", Where::storingACopy, 1},
      {"storing a finished copy, long", Where::storingACopy, 40},
      {"picking the next job, briefly", Where::pickingTheNextJob, 1},
      {"picking the next job, long", Where::pickingTheNextJob, 40},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString first = QStringLiteral("A%1").arg(round), second = QStringLiteral("B%1").arg(round);
    ++round;
    addBook(first, "First", fixtureBook(std::string("First of ") + c.name));
    addBook(second, "Second", fixtureBook(std::string("Second of ") + c.name));
    const auto options = PrepareOptions::forProfile(*library::DeviceProfile::profile(QStringLiteral("x4")), {});
    auto queue = std::make_unique<PreparationQueue>(database_, *objects_, Compiler::background(), clock_);
    const auto a = queue->request(first, std::nullopt, options, "Preparing “First”", 1, std::nullopt);
    const auto b = queue->request(second, std::nullopt, options, "Preparing “Second”", 0, std::nullopt);
    ASSERT_TRUE(a && b);

    OtherProgramsWrite other(database_.writer->path());
    // Held where the case says: the first job's start comes before its copy is stored; its end
    // before the next job is picked.
    QObject::connect(
        queue.get(), &PreparationQueue::updatesAvailable, queue.get(),
        [&, q = queue.get()] {
          for (const auto& u : q->takeUpdates()) {
            if (u.jobId != *a) continue;
            if ((c.where == Where::storingACopy && u.fraction == 0.0) ||
                (c.where == Where::pickingTheNextJob && !u.fraction))
              other.hold();
          }
        },
        Qt::DirectConnection);
    std::vector<QString> failures;
    QObject::connect(queue.get(), &PreparationQueue::failure, [&](const QString& m) { failures.push_back(m); });
    std::vector<bool> held;
    QObject::connect(queue.get(), &PreparationQueue::catalogHeldChanged, [&](bool h) { held.push_back(h); });

    clock_.setSleepsPassAtOnce(false);
    if (c.where == Where::starting) other.hold();
    auto starting = queue->start();
    for (int look = 0; look < c.looks; ++look) {
      ASSERT_TRUE(processEventsUntil([&] { return clock_.sleeping() == 1; }));
      EXPECT_EQ(held, std::vector<bool>{true});
      if (look + 1 == c.looks) other.letGo();
      clock_.advance(PreparationQueue::catalogRetry);
    }
    QCoro::waitFor(std::move(starting));
    QCoro::waitFor(queue->wait({*a, *b}));

    EXPECT_EQ(failures, std::vector<QString>{}) << "no alert";
    EXPECT_EQ(held, (std::vector<bool>{true, false}));
    EXPECT_EQ(job(*a)->state, JobRecord::State::complete);
    EXPECT_EQ(job(*b)->state, JobRecord::State::complete);
    queue.reset();
    clock_.setSleepsPassAtOnce(true);
  }
}

}  // namespace
}  // namespace vesk::preparation
