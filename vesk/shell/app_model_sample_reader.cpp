// The connect sheet and the prototype's sample reader "myvesk", whose connection and sync are
// played on the clock instead of reaching a device.

#include "vesk/library/display_texts.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/shell/app_model.h"
#include "vesk/core/detached_task.h"

namespace vesk::shell {

using namespace std::chrono_literals;

namespace {


}  // namespace

void AppModel::showConnectSheet(bool goToDone) {
  setAfterConnectGoesToDone(goToDone);
  setConnectReading(false);
  setConnectSheet(true);
}

// With a hub and a focused reader the real device is polled; otherwise the connection is played.
// The token is stored before either coroutine starts, so cancelConnect() can reach it.
void AppModel::connectReader() {
  setConnectReading(true);
  TaskToken token;
  tasks_.store(QStringLiteral("connect"), token);
  emit tasksChanged();
  const std::optional<QString> focused = focusedReaderID();
  if (hub_ && focused) {
    detach(waitUntilReachable(QPointer<AppModel>(this), taskClock(), *focused, token));
  } else {
    detach(playConnection(QPointer<AppModel>(this), taskClock(), token));
  }
}

QCoro::Task<> AppModel::waitUntilReachable(QPointer<AppModel> model, std::shared_ptr<Clock> clock,
                                           QString readerID, TaskToken token) {
  // The model may be destroyed while this is suspended, so the pointer is tested on each round. A
  // reader already reachable skips the pause.
  while (model && !token.isCancelled() && !(model->hub_ && model->hub_->isReachable(readerID))) {
    auto pausing = pause(clock, 300ms, token);
    co_await std::move(pausing);
  }
  if (model) model->setConnectSheet(false);
}

QCoro::Task<> AppModel::playConnection(QPointer<AppModel> model, std::shared_ptr<Clock> clock,
                                       TaskToken token) {
  auto pausing = pause(clock, 1600ms, token);
  co_await std::move(pausing);
  // During the pause the model can go away or cancelConnect() can cancel the token; either way the
  // reader must not become connected.
  if (!model || token.isCancelled()) co_return;
  const bool goToDone = model->afterConnectGoesToDone();
  model->setConnectSheet(false);
  model->setConnected(true);
  // The flag set by showConnectSheet() skips the stages and goes straight to done, then is cleared
  // so the next connection doesn't inherit it.
  if (goToDone) {
    model->finishSimulatedSync();
    model->setAfterConnectGoesToDone(false);
  } else {
    model->startSimulatedSync();
  }
}

void AppModel::cancelConnect() {
  tasks_.cancel(QStringLiteral("connect"));
  tasks_.remove(QStringLiteral("connect"));
  emit tasksChanged();
  setConnectReading(false);
  setConnectSheet(false);
}

void AppModel::startSimulatedSync() {
  const std::optional<ReaderDetail> detail = readerDetail(sampleReaderID());
  // Without details the plan is empty, and the sync still runs but logs just its closing line.
  const library::ReaderForecast::Plan plan = detail ? detail->forecast.plan : library::ReaderForecast::Plan{};
  std::vector<QString> titles;
  for (const auto& wanted : plan.add) titles.push_back(wanted.title);

  // Titles of the copies coming off, for the log: the library book whose source the copy is.
  simRemoveTitles_.clear();
  for (const DeviceBook& gone : plan.remove) {
    // Stays when no source names this copy or its book isn't found; the first matching source
    // decides.
    QString title = tr("a book");
    for (const BookSourceRecord& source : snapshot().sources)
      if (source.deviceBookId == gone.id) {
        if (const auto b = book(source.bookId)) title = b->title;
        break;
      }
    simRemoveTitles_.push_back(title);
  }

  const std::vector<DeviceBook> held = snapshot().deviceBooks(sampleReaderID());
  // A book counts once even if it both replaces a committed copy and is listed in plan.earlier: of
  // three additions, one matching both, one just the second and one neither, the count is 2.
  int updates = 0;
  for (const auto& wanted : plan.add) {
    const bool replaces = std::any_of(held.begin(), held.end(), [&](const DeviceBook& b) {
      return b.committed && b.id == wanted.id;
    });
    bool earlier = false;
    for (const QString& book : plan.earlier) earlier |= book == wanted.bookID;
    updates += replaces || earlier;
  }
  setSimAddTitles(titles);
  setSimRemoveCount(int(plan.remove.size()));
  setSimUpdates(updates);
  setSimPhase(library::SyncPhase::syncing);
  setStage(1);
  setSyncPercent(0);

  // An earlier run would see the phase as syncing again and advance the stage alongside the new
  // one, so its token is cancelled.
  tasks_.cancel(QStringLiteral("sync"));
  TaskToken token;
  tasks_.store(QStringLiteral("sync"), token);
  emit tasksChanged();
  detach(playSimulatedSync(QPointer<AppModel>(this), taskClock(), token));
}

// True means the model still exists, the token is live and the phase is syncing, so the caller may
// use the model. The phase test lets resetSimulatedSync() end a run without its token.
QCoro::Task<bool> AppModel::simulationPause(QPointer<AppModel> model, std::shared_ptr<Clock> clock,
                                            std::chrono::milliseconds delay, TaskToken token) {
  auto pausing = pause(std::move(clock), delay, token);
  co_await std::move(pausing);
  co_return !token.isCancelled() && model && model->simPhase() == library::SyncPhase::syncing;
}

QCoro::Task<> AppModel::playSimulatedSync(QPointer<AppModel> model, std::shared_ptr<Clock> clock,
                                          TaskToken token) {
  // Each pause is awaited into a variable: GCC 12 mishandles co_await inside a condition.
  auto pausing = simulationPause(model, clock, 900ms, token);
  bool going = co_await std::move(pausing);
  if (!going) co_return;
  model->setStage(2);
  // From 0 in steps of 7, fourteen rounds reach 98 and the fifteenth would give 105, so it is
  // capped at 100. That makes 15 × 160 ms = 2.4 s.
  while (model->syncPercent() <= 99) {
    auto pausing2 = simulationPause(model, clock, 160ms, token);
    going = co_await std::move(pausing2);
    if (!going) co_return;
    model->setSyncPercent(std::min(model->syncPercent() + 7, 100));
  }
  model->setStage(3);
  auto pausing3 = simulationPause(model, clock, 900ms, token);
  going = co_await std::move(pausing3);
  if (!going) co_return;
  model->setStage(4);
  auto pausing4 = simulationPause(model, clock, 900ms, token);
  going = co_await std::move(pausing4);
  if (!going) co_return;
  model->setStage(5);
  auto pausing5 = simulationPause(model, clock, 800ms, token);
  going = co_await std::move(pausing5);
  if (!going) co_return;
  model->finishSimulatedSync();
}

void AppModel::finishSimulatedSync() {
  setSimPhase(library::SyncPhase::done);
  const QString time = library::timeText(now().toLocalTime().time());
  std::vector<QString> log = simLog_;
  for (const QString& title : simAddTitles_) log.push_back(tr("%1  Put on “%2”.").arg(time, title));
  for (const QString& title : simRemoveTitles_) log.push_back(tr("%1  Took off “%2”.").arg(time, title));
  log.push_back(tr("%1  Up to date.").arg(time));
  // Keeps the newest 30 lines. The size test also guards end() - 30, which would point before the
  // start of a shorter log.
  if (log.size() > 30) log.erase(log.begin(), log.end() - 30);
  setSimLog(log);
}

// The playing coroutine sees the phase when its current pause ends and stops. Percentage and log
// stay.
void AppModel::resetSimulatedSync() {
  setSimPhase(library::SyncPhase::canceled);
  setStage(0);
}

void AppModel::disconnectSampleReader() { setConnected(false); }

}  // namespace vesk::shell
