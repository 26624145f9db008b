#pragma once

#include "vesk/library/object_store.h"
#include "vesk/sync/card_volume.h"
#include "vesk/sync/reader_store.h"
#include "vesk/sync/reader_sync_runner.h"
#include "vesk/sync/transfer_runner.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <atomic>

namespace vesk::preparation {
class PreparationQueue;
}

namespace vesk::sync {

// One sync of a reader's memory card mounted on this computer: the same forecast, plan and
// transfer rows as a connected reader, the packs copied onto the card and its library switched
// by writing the catalog slot not in force. A card keeps no state log: reading places and
// passages come back when the reader next connects.
struct CardSyncRunner {
  CardVolume card;
  ReaderStore store;
  const library::ObjectStore& objects;
  AppDatabase database;
  preparation::PreparationQueue* preparation = nullptr;  // woken after a damaged copy is dropped
  QString reader;
  const std::atomic<bool>* cancel = nullptr;

  using Outcome = ReaderSyncRunner::Outcome;
  using Progress = ReaderSyncRunner::Progress;
  using Log = ReaderSyncRunner::Log;

  // Throws TransferRunner::Failure, links::Cancelled at its checkpoints, or the catalog's errors;
  // as `ReaderSyncRunner::Interrupted` once a transfer of the run has switched the card.
  QCoro::Task<Outcome> run(Progress progress, Log log);

  bool packExists(const QString& sha256) const;
  // The transfer's row; refused when it went missing.
  TransferJobRecord transferRow(const QString& op) const;

  static constexpr std::uint64_t reserveBytes = 2 * 1024 * 1024;

 private:
  QCoro::Task<void> passes(const Progress& progress, const Log& log, Outcome& outcome);
};

}  // namespace vesk::sync
