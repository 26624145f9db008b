#include "vesk/shell/model_tasks.h"

#include <qcoro/qcorofuture.h>

#include <QFuture>
#include <QPromise>

namespace vesk::shell {

void TaskToken::cancel() const {
  state_->cancelled = true;
  if (auto wake = std::exchange(state_->wake, {})) wake();
}

namespace {

struct Wake {
  QPromise<void> promise;
  bool done = false;
  void fire() {
    if (done) return;
    done = true;
    promise.finish();
  }
};

// Sleeps apart from the task, so that a cancelled pause needn't wait for the clock. Holds no
// share of the clock: a manual clock keeps its sleepers, and through them would keep itself.
QCoro::Task<> sleepThenWake(Clock& clock, std::chrono::milliseconds delay, std::weak_ptr<Wake> wake) {
  auto sleeping = clock.sleep(delay);
  co_await std::move(sleeping);
  if (auto w = wake.lock()) w->fire();
}

}  // namespace

QCoro::Task<bool> pause(std::shared_ptr<Clock> clock, std::chrono::milliseconds delay,
                        TaskToken token) {
  if (token.isCancelled()) co_return false;
  auto wake = std::make_shared<Wake>();
  wake->promise.start();
  QFuture<void> woken = wake->promise.future();
  token.state_->wake = [weak = std::weak_ptr<Wake>(wake)] {
    if (auto w = weak.lock()) w->fire();
  };
  [[maybe_unused]] auto sleeping = sleepThenWake(*clock, delay, wake);
  co_await woken;
  token.state_->wake = {};
  co_return !token.isCancelled();
}

void ModelTasks::cancel(const QString& name) const {
  if (auto it = tasks_.constFind(name); it != tasks_.constEnd()) it->cancel();
}

void ModelTasks::cancelAll() {
  for (const TaskToken& token : std::as_const(tasks_)) token.cancel();
  tasks_.clear();
}

}  // namespace vesk::shell
