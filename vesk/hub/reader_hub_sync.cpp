#include "vesk/hub/reader_hub.h"

#include "vesk/library/display_texts.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/preparation/off_thread.h"
#include "vesk/sync/reader_set.h"
#include "vesk/sync/sync_pass.h"

#include <QPointer>

namespace vesk::hub {

using library::SyncPhase;
using shell::TaskToken;
using sync::ReaderStore;
using sync::ReaderSyncRunner;
using sync::TransferRunner;

namespace {

QCoro::Task<void> nothing() { co_return; }

const QString keptPreviousText =
    QStringLiteral("Read back after it reconnected: the reader kept its previous library. Nothing was lost.");
const QString hasNewText = QStringLiteral("Read back after it reconnected: the reader has its new library.");
// What the reader holds after a run that stopped with an unexpected error.
const QString keptText = QStringLiteral(". The reader keeps its previous library.");
const QString switchedText =
    QStringLiteral(". The reader has its new library; it is read again when it next connects.");

}  // namespace

void ReaderHub::sync(const QString& reader) {
  cancelPending(reader);
  waitingSince_.remove(reader);
  auto it = connections_.find(reader);
  if (it == connections_.end()) {
    if (cards_.contains(reader)) syncCard(reader);
    return;
  }
  if (it->second.busy) {
    again_.insert(reader);
    return;
  }
  setBusy(reader, true);
  const Running running = startRun(reader);
  [[maybe_unused]] auto task = runSync(reader, it->second.live, running);
}

void ReaderHub::showDone(Sync& s, const ReaderSyncRunner::Outcome& outcome) const {
  s.phase = SyncPhase::done;
  s.summary = countsSummary(outcome.added, outcome.updated, outcome.removed);
  s.finishedAt = env_.now();
  s.speed = speedText(outcome);
  s.message = outcome.note;
  s.timing = timingLines(outcome.timing);  // a card's run has none
  s.notFitting = outcome.notFitting;
  s.waiting = outcome.waiting;
  s.problems = outcome.problems;
}

ReaderHub::Running ReaderHub::startRun(const QString& reader) {
  Sync s = syncState(reader);
  s.phase = SyncPhase::syncing;
  s.stage = 1;
  s.percent = 0;
  s.title.clear();
  s.message.reset();
  s.switched = false;
  setSync(reader, s);
  setNotice(reader, std::nullopt);
  Running running{TaskToken(), std::make_shared<std::atomic<bool>>(false)};
  tasks_.insert(reader, running);
  return running;
}

void ReaderHub::setProgress(const QString& reader, const std::optional<TransferRunner::Step>& step) {
  using Kind = TransferRunner::Step::Kind;
  Sync s = syncState(reader);
  if (!step) {
    s.stage = 1;
  } else {
    switch (step->kind) {
      case Kind::collecting: s.stage = 1; break;
      case Kind::staging:
        s.stage = 2;
        s.title = step->title;
        s.percent = step->total == 0 ? 100 : int(step->done * 100 / step->total);
        break;
      case Kind::verifying: s.stage = 3; break;
      case Kind::switching: s.stage = 4; break;
      case Kind::readingBack: s.stage = 5; break;
    }
  }
  setSync(reader, s);
}

void ReaderHub::log(const QString& line, const QString& reader) {
  if (line.isEmpty()) return;
  const QString time = library::timeText(env_.now().toLocalTime().time());
  Sync s = syncState(reader);
  s.log.push_back(time + QStringLiteral("  ") + line);
  if (s.log.size() > std::size_t(logLines)) s.log.erase(s.log.begin(), s.log.end() - logLines);
  setSync(reader, s);
}

QCoro::Task<> ReaderHub::runSync(QString reader, std::shared_ptr<Live> live, Running running) {
  QPointer<ReaderHub> self(this);
  // The run ends on its own after the hub is gone: the library's services stay until then, and
  // its closing waits for the end.
  const std::shared_ptr<const void> services = env_.owner;
  const std::shared_ptr<const void> underWay = env_.beginRun ? env_.beginRun() : nullptr;
  ReaderSyncRunner runner{*live->session, store_,         *env_.objects, env_.database, env_.preparation,
                          reader,         running.cancel.get()};
  ReaderSyncRunner::Progress progress = [self, reader](const std::optional<TransferRunner::Step>& step) {
    if (self) self->setProgress(reader, step);
    return nothing();
  };
  ReaderSyncRunner::Log logLine = [self, reader](const QString& line) {
    if (self) self->log(line, reader);
    return nothing();
  };

  std::optional<ReaderSyncRunner::Outcome> outcome;
  std::exception_ptr error;
  bool committed = false;  // the run failed after switching the reader's library
  try {
    auto run = runner.run(progress, logLine);
    outcome = co_await std::move(run);
  } catch (const ReaderSyncRunner::Interrupted& interrupted) {
    error = interrupted.error;
    committed = true;
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  const bool sameLink = isLinkOf(reader, live);

  Sync s = syncState(reader);
  s.stage = 0;
  s.switched = committed;
  if (outcome) {
    showDone(s, *outcome);
    if (sameLink) {
      connections_.at(reader).caps = outcome->caps;
      emit connectionsChanged();
    }
    if (!outcome->placesMoved.isEmpty()) {
      QSet<QString> others = connectionIds() | cardIds();
      others.remove(reader);
      syncSoon(others, std::chrono::seconds(1), false);
    }
  } else {
    bool keepConsole = false;
    try {
      std::rethrow_exception(error);
    } catch (const TransferRunner::Failure& failure) {
      switch (failure.kind) {
        case TransferRunner::Failure::Kind::refused:
          s.phase = SyncPhase::idle;
          s.message = failure.message;
          break;
        case TransferRunner::Failure::Kind::unknown:
          s.phase = SyncPhase::unknown;
          s.message = failure.message;
          break;
        case TransferRunner::Failure::Kind::badCopy:
        case TransferRunner::Failure::Kind::stale:
          s.phase = SyncPhase::idle;
          s.message = QStringLiteral(
              "The reader’s library kept changing while vesk planned for it. It is synced again when it next "
              "connects.");
          break;
        case TransferRunner::Failure::Kind::canceled: s.phase = SyncPhase::canceled; break;
      }
    } catch (const links::Cancelled&) {
      s.phase = SyncPhase::canceled;
    } catch (const std::exception& e) {
      if (running.cancel->load()) {
        s.phase = SyncPhase::canceled;
      } else {
        s.phase = SyncPhase::idle;
        s.message = withReason(QStringLiteral("Syncing stopped: "), QString::fromUtf8(e.what()),
                               committed ? switchedText : keptText);
        keepConsole = true;
      }
    } catch (...) {
      s.phase = SyncPhase::idle;
      s.message = QStringLiteral("Syncing stopped") + (committed ? switchedText : keptText);
    }
    if (s.phase == SyncPhase::unknown && sameLink) {
      // The reader must connect again before anything else is sent.
      live->link->close();
      removeConnection(reader);
    }
    if (keepConsole) {
      std::vector<QString> lines;
      for (const std::string& line : live->session->decoder().consoleLines())
        lines.push_back(QString::fromStdString(line));
      setLog(reader, std::move(lines));
    }
  }

  setSync(reader, s);
  log(endLine(s), reader);
  if (isLinkOf(reader, live)) setBusy(reader, false);
  if (auto it = tasks_.find(reader); it != tasks_.end() && it->cancel == running.cancel) tasks_.erase(it);
  if (!isLinkOf(reader, live) && connections_.count(reader) > 0) {
    auto readBack = readBackAfterReconnect(reader);
    co_await std::move(readBack);
    if (!self) co_return;
  }
  if (onSynced) onSynced(reader);
  changed();
  if (again_.remove(reader)) syncSoon({reader}, std::chrono::seconds(1), true);
}

QCoro::Task<> ReaderHub::readBackAfterReconnect(QString reader) {
  QPointer<ReaderHub> self(this);
  auto it = connections_.find(reader);
  if (it == connections_.end() || it->second.busy) co_return;
  std::optional<TransferJobRecord> job;
  try {
    job = env_.database.writer->read([&](DatabaseConnection& db) { return ReaderStore::openTransfer(db, reader); });
  } catch (...) {
  }
  if (!job) co_return;
  const std::shared_ptr<Live> live = it->second.live;
  setBusy(reader, true);
  // Only this link's connection is released: another may have taken its place meanwhile.
  auto release = [&] {
    if (self && isLinkOf(reader, live)) setBusy(reader, false);
  };

  std::optional<links::ReaderSession::Catalog> catalog;
  try {
    auto hello = live->session->hello();
    co_await std::move(hello);
    auto reading = live->session->catalog();
    catalog = co_await std::move(reading);
  } catch (...) {
  }
  if (!self) co_return;
  if (!catalog) {
    release();
    co_return;
  }
  try {
    auto finishing = live->session->finish();
    co_await std::move(finishing);
  } catch (...) {
  }
  if (!self) co_return;

  std::optional<bool> hasNew;
  QString failure;
  try {
    hasNew = store_.settleTransfer(*job, catalog->generation, catalog->books);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (hasNew) {
    if (syncs_.contains(reader)) {
      Sync s = syncs_.value(reader);
      s.phase = *hasNew ? SyncPhase::done : SyncPhase::canceled;
      setSync(reader, s);
    }
    log(*hasNew ? hasNewText : keptPreviousText, reader);
  } else {
    // Nothing is known yet: the phase stays and the transfer stays open for the next adoption.
    log(withReason(QStringLiteral("Read back after it reconnected: the check didn’t finish ("), failure,
                   QStringLiteral("). It is checked again when it next connects.")),
        reader);
  }
  release();
}

QCoro::Task<> ReaderHub::scheduled(QString reader, std::chrono::milliseconds delay, TaskToken token) {
  QPointer<ReaderHub> self(this);
  auto sleeping = shell::pause(env_.clock, delay, token);
  const bool slept = co_await std::move(sleeping);
  if (!slept || !self) co_return;
  auto waiting = waitForCopies(reader, token);
  co_await std::move(waiting);
  if (!self || token.isCancelled()) co_return;
  sync(reader);
}

QCoro::Task<> ReaderHub::waitForCopies(QString reader, TaskToken token) {
  QPointer<ReaderHub> self(this);
  const std::shared_ptr<Clock> clock = env_.clock;
  if (!waitingSince_.contains(reader)) waitingSince_.insert(reader, clock->monotonic());
  const Clock::Duration since = waitingSince_.value(reader);
  while (clock->monotonic() - since < copiesWait && !token.isCancelled()) {
    const std::optional<ReaderCapabilities> caps = knownCapabilities(reader);
    if (!caps) co_return;
    bool preparing = false;
    try {
      // The whole library is read and weighed: on another thread, never the windows'.
      auto weighing = preparation::offThread(
          [database = env_.database, objects = env_.objects, owner = env_.owner, reader, caps = *caps] {
            const library::LibrarySnapshot snapshot =
                database.writer->read([](DatabaseConnection& db) { return library::LibrarySnapshot::load(db); });
            const sync::ReaderSet::Forecast forecast = sync::ReaderSet::forecast(
                reader, snapshot.deviceBooks(reader), caps,
                [objects](const QString& pack) { return sync::SyncPass::packExists(*objects, pack); }, snapshot);
            return !forecast.preparing.isEmpty();
          });
      preparing = co_await std::move(weighing);
    } catch (...) {
      co_return;
    }
    if (!self || !preparing) co_return;
    auto sleeping = shell::pause(clock, std::chrono::seconds(1), token);
    const bool slept = co_await std::move(sleeping);
    if (!slept || !self) co_return;
  }
}

}  // namespace vesk::hub
