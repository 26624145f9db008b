#include "vesk/core/run_on.h"
#include "vesk/core/counted_for_tests.h"
#include "vesk/core/task_finishing.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vesk {
namespace {

using test::Counted;

class RunOnTest : public ::testing::Test {
 protected:
  RunOnTest() { pool_.setMaxThreadCount(2); }

  int argc_ = 1;
  char name_[8] = "test";
  char* argv_[1] = {name_};
  QCoreApplication app_{argc_, argv_};
  QThreadPool pool_;
};

struct Seen {
  QString text;
  int number = 0;
  int shared = 0;
  bool onPool = false;
  bool resumedHome = false;
};

// Hands blocks with copies that have destructors (a QString, a shared_ptr, a counted value,
// all const, which a move copies) over and over, as a loop fetching batches does.
QCoro::Task<> handRepeatedly(QThreadPool& pool, std::shared_ptr<const int> shared, std::vector<Seen>& seen) {
  const QThread* home = QThread::currentThread();
  QString after;
  for (int i = 0; i < 6; ++i) {
    const Counted counted(i);
    const QString from = after;
    auto running = runOn(pool, [from, shared, counted, home] {
      return Seen{from + QStringLiteral("|read"), counted.value, *shared, QThread::currentThread() != home};
    });
    Seen got = co_await std::move(running);
    got.resumedHome = QThread::currentThread() == home;
    seen.push_back(got);
    after = QStringLiteral("book-%1").arg(i);
  }
}

TEST_F(RunOnTest, CapturesByValueArriveWholeAndGoOnce) {
  std::vector<Seen> seen;
  auto shared = std::make_shared<const int>(7);
  {
    auto task = handRepeatedly(pool_, shared, seen);
    test::finish(task);
  }
  pool_.waitForDone();
  ASSERT_EQ(seen.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].text, (i == 0 ? QString() : QStringLiteral("book-%1").arg(i - 1)) + QStringLiteral("|read"));
    EXPECT_EQ(seen[i].number, i);
    EXPECT_EQ(seen[i].shared, 7);
    EXPECT_TRUE(seen[i].onPool);
    EXPECT_TRUE(seen[i].resumedHome);
  }
  EXPECT_EQ(Counted::alive.load(), 0);
  EXPECT_EQ(shared.use_count(), 1);
}

// What the work throws reaches the awaiting caller; work with no value, and an answer awaited
// only after the work is over, resume it all the same.
QCoro::Task<> answers(QThreadPool& pool, std::vector<QString>& got) {
  auto failing = runOn(pool, [text = QStringLiteral("disk full")]() -> int { throw std::runtime_error(text.toStdString()); });
  try {
    co_await std::move(failing);
    got.push_back(QStringLiteral("no error"));
  } catch (const std::runtime_error& e) {
    got.push_back(QString::fromUtf8(e.what()));
  }
  auto stored = std::make_shared<QString>();
  auto storing = runOn(pool, [stored, text = QStringLiteral("stored")] { *stored = text; });
  co_await std::move(storing);
  got.push_back(*stored);
  auto early = runOn(pool, [text = QStringLiteral("early")] { return text; });
  pool.waitForDone();
  got.push_back(co_await std::move(early));
}

TEST_F(RunOnTest, ErrorsNoValueAndEarlyAnswersReachTheCaller) {
  std::vector<QString> got;
  {
    auto task = answers(pool_, got);
    test::finish(task);
  }
  EXPECT_EQ(got, (std::vector<QString>{QStringLiteral("disk full"), QStringLiteral("stored"), QStringLiteral("early")}));
}

}  // namespace
}  // namespace vesk
