#include "vesk/core/actor_call.h"
#include "vesk/core/counted_for_tests.h"
#include "vesk/core/task_finishing.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vesk {
namespace {

using namespace std::chrono_literals;

using test::Counted;

// Resumes the awaiting coroutine from its own thread's event loop.
struct Later {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) { QTimer::singleShot(1ms, [waiting] { waiting.resume(); }); }
  void await_resume() const noexcept {}
};

// A service with a thread of its own whose coroutines suspend before they answer.
class Actor : public QObject {
 public:
  QCoro::Task<QString> echo(QString text, int number) {
    co_await Later();
    if (number < 0) throw std::runtime_error("refused");
    QString answer = text + QStringLiteral("#") + QString::number(number) +
                     (QThread::currentThread() == thread() ? QStringLiteral("@actor") : QStringLiteral("@elsewhere"));
    co_return answer;
  }
};

class ActorCallTest : public ::testing::Test {
 protected:
  ActorCallTest() {
    thread_.start();
    actor_->moveToThread(&thread_);
  }
  ~ActorCallTest() override {
    thread_.quit();
    thread_.wait();
  }

  int argc_ = 1;
  char name_[8] = "test";
  char* argv_[1] = {name_};
  QCoreApplication app_{argc_, argv_};
  QThread thread_;
  std::unique_ptr<Actor> actor_ = std::make_unique<Actor>();
};

// Calls whose blocks hold copies with destructors (a QString, a shared_ptr, a counted value,
// all const, which a move copies), one after the other, as the application's start does.
QCoro::Task<> callRepeatedly(Actor& actor, std::shared_ptr<const int> shared, std::vector<QString>& got) {
  const QThread* home = QThread::currentThread();
  QString after = QStringLiteral("start");
  for (int i = 0; i < 6; ++i) {
    const Counted counted(i);
    const QString from = after;
    auto calling = callActor(actor, [&actor, from, shared, counted] { return actor.echo(from, counted.value + *shared); });
    QString answer = co_await std::move(calling);
    got.push_back(QThread::currentThread() == home ? answer : QStringLiteral("resumed elsewhere"));
    after = QStringLiteral("book-%1").arg(i);
  }
  auto refusing = callActor(actor, [&actor] { return actor.echo(QString(), -1); });
  try {
    co_await std::move(refusing);
    got.push_back(QStringLiteral("no error"));
  } catch (const std::runtime_error& e) {
    got.push_back(QString::fromUtf8(e.what()));
  }
}

TEST_F(ActorCallTest, CallsCarryTheirCapturesWholeAndLetThemGoOnce) {
  std::vector<QString> got;
  auto shared = std::make_shared<const int>(10);
  {
    auto task = callRepeatedly(*actor_, shared, got);
    test::finish(task);
  }
  ASSERT_EQ(got.size(), 7u);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(got[i], (i == 0 ? QStringLiteral("start") : QStringLiteral("book-%1").arg(i - 1)) +
                          QStringLiteral("#%1@actor").arg(i + 10));
  EXPECT_EQ(got[6], QStringLiteral("refused"));
  EXPECT_EQ(Counted::alive.load(), 0);
  EXPECT_EQ(shared.use_count(), 1);
}

// An actor whose thread has ended never answers: the caller hears so instead of waiting.
QCoro::Task<> callGone(Actor& actor, QString& heard) {
  auto calling = callActor(actor, [&actor] { return actor.echo(QStringLiteral("late"), 1); });
  try {
    co_await std::move(calling);
    heard = QStringLiteral("answered");
  } catch (const ActorGone& e) {
    heard = QString::fromUtf8(e.what());
  }
}

TEST_F(ActorCallTest, AnActorWhoseThreadEndedAnswersThatItIsGone) {
  thread_.quit();
  thread_.wait();
  QString heard;
  {
    auto task = callGone(*actor_, heard);
    // The call waits in the ended thread's queue until the actor goes.
    actor_.reset();
    test::finish(task);
  }
  EXPECT_EQ(heard, QStringLiteral("The service stopped before it answered."));
}

}  // namespace
}  // namespace vesk
