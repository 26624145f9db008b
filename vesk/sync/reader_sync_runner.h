#pragma once

#include "vesk/core/held_task.h"
#include "vesk/library/object_store.h"
#include "vesk/links/reader_session.h"
#include "vesk/sync/reader_set.h"
#include "vesk/sync/reader_store.h"
#include "vesk/sync/transfer_runner.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vesk::preparation {
class PreparationQueue;
}

namespace vesk::sync {

// One sync of a reader connected over USB or Wi-Fi: keeps its state log, plans against the
// library, has the transfer runner change its library (again while more can follow), and ends
// the reader's session work.
struct ReaderSyncRunner {
  links::ReaderSession& session;
  ReaderStore store;
  const library::ObjectStore& objects;
  AppDatabase database;
  preparation::PreparationQueue* preparation = nullptr;  // woken after a damaged copy is dropped
  QString reader;
  const std::atomic<bool>* cancel = nullptr;

  struct Outcome {
    int added = 0, updated = 0, removed = 0;
    std::uint64_t sent = 0;
    double seconds = 0;
    std::optional<links::SessionTiming> timing;
    std::uint32_t generation = 0;
    std::vector<DeviceBook> books;
    ReaderCapabilities caps;
    std::vector<QString> notFitting, waiting, problems;
    std::optional<QString> note;
    std::vector<links::ReaderEvent> state;
    std::optional<links::StateReceipt> receipt;
    QSet<QString> placesMoved;
    bool committed = false;  // a transfer of the run switched the reader's library
  };

  // A run that failed after one of its transfers switched the reader's library: the error as
  // it came, and the outcome up to it.
  class Interrupted : public std::exception {
   public:
    Interrupted(std::exception_ptr error, Outcome outcome) : error(std::move(error)), outcome(std::move(outcome)) {}
    const char* what() const noexcept override;
    std::exception_ptr error;
    Outcome outcome;

   private:
    mutable std::string what_;
  };

  using Progress = std::function<QCoro::Task<void>(const std::optional<TransferRunner::Step>&)>;
  using Log = std::function<QCoro::Task<void>(const QString&)>;

  // Throws the error that ended the run, as `Interrupted` once a transfer has committed.
  QCoro::Task<Outcome> run(Progress progress, Log log);

  // The outcome of a run made of `passes(outcome)`, this runner's or the card's, with its error
  // thrown as `run` throws it.
  template <class Passes>
  static QCoro::Task<Outcome> outcomeOf(Passes passes) {
    return heldTask([passes = std::move(passes)]() mutable -> QCoro::Task<Outcome> {
      Outcome outcome;
      std::exception_ptr failed;
      try {
        auto running = passes(outcome);
        co_await std::move(running);
      } catch (...) {
        failed = std::current_exception();
      }
      if (failed && outcome.committed) throw Interrupted(failed, std::move(outcome));
      if (failed) std::rethrow_exception(failed);
      co_return outcome;
    });
  }

  // Whether the packs folder holds a file of that name.
  bool packExists(const QString& sha256) const;
  // Whether the copy reads in full, has its size and hash, and a header naming its book for
  // the wanted screen and type.
  bool checkPreparedCopy(const SyncPlanner::Wanted& wanted) const;
  // Keeps the part of the reader's state log the library hasn't kept yet.
  QCoro::Task<void> collectState(const ReaderCapabilities& caps, Outcome& outcome, const Log& log);

  // A reader that keeps answering "more" without end must not hold a sync for ever.
  static constexpr int maxStatePages = 1024;

 private:
  QCoro::Task<void> passes(const Progress& progress, const Log& log, Outcome& outcome);
};

}  // namespace vesk::sync
