/*
 * Starts the hub's sources once, then a watcher coroutine that calls watcherTick after each pause
 * until its token is cancelled or the hub is gone.
 */
#include "vesk/hub/reader_hub.h"

#include <QPointer>

namespace vesk::hub {

using shell::TaskToken;

void ReaderHub::start() {
  if (started_) return;
  started_ = true;
  QPointer<ReaderHub> self(this);
  if (platform_.ports) {
    platform_.ports->onChange = [self](const std::vector<links::ReaderPort>&, const std::vector<links::ReaderPort>& added,
                                       const std::vector<links::ReaderPort>& removed) {
      if (self) self->portsChanged(added, removed);
    };
    platform_.ports->start();
  }
  startVolumes();
  startBrowser();
  if (watcher_) watcher_->cancel();
  watcher_ = TaskToken();
  [[maybe_unused]] auto task = watch(*watcher_);
}

QCoro::Task<> ReaderHub::watch(TaskToken token) {
  QPointer<ReaderHub> self(this);
  const std::shared_ptr<Clock> clock = env_.clock;
  while (!token.isCancelled()) {
    auto sleeping = shell::pause(clock, watcherPeriod, token);
    co_await std::move(sleeping);
    // Tested before watcherTick, which is a member; the clock is held separately because the pause
    // may outlast the hub.
    if (!self) co_return;
    if (token.isCancelled()) co_return;
    watcherTick();
  }
}

}  // namespace vesk::hub
