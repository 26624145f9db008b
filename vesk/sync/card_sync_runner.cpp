/*
 * Brings a reader's memory card in line with the library in repeated passes: take stock of the
 * card, plan against that, copy the packs, then write the catalog that makes them the card's
 * library. A failure or cancel while copying is recorded as not committed; a failure in the
 * catalog write is settled by reading the card again. Each transfer has a database row, moved to
 * its next phase before the step begins. Packs are written on a worker thread that reports to the
 * coroutine through CopyProgress. A further pass follows when a prepared copy was damaged or the
 * plan left more to do.
 */
#include "vesk/sync/card_sync_runner.h"

#include "vesk/library/library_assembler.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/preparation/cancel_token.h"
#include "vesk/preparation/off_thread.h"
#include "vesk/preparation/preparation_queue.h"
#include "vesk/sync/reader_set.h"
#include "vesk/sync/sync_pass.h"

#include <QPromise>
#include <QUuid>

#include <chrono>
#include <mutex>

// Every awaited task is a named local: GCC 12 destroys temporaries of a co_await expression twice.

namespace vesk::sync {
namespace {

using Failure = TransferRunner::Failure;
using Step = TransferRunner::Step;

// Stands in for a callback that wasn't given, so that callers can co_await either way.
QCoro::Task<void> nothingToAwait() { co_return; }

const QString kCardNote = QStringLiteral("Its reading places, bookmarks and passages come here when the reader next connects by USB.");
const QString kDamagedCatalog =
    QStringLiteral("This card\u2019s catalog is damaged. Put the card back in its reader and connect it by USB.");

// Capacity is unsigned on the wire; a volume that can't be read reports zeros.
ReaderCapabilities cardCapabilities(const ReaderRecord& row, const CardVolume& card,
                                    const std::optional<CardCatalog>& catalog) {
  // Negative figures are raised to 0 before the cast: -1 would become 18446744073709551615 and
  // pass the free-space check. A card with no readable catalog counts as generation 0.
  const auto capacity = card.capacity();
  return library::assumedReaderCapabilities(row, catalog ? catalog->generation : 0,
                                            static_cast<std::uint64_t>(std::max<std::int64_t>(capacity.available, 0)),
                                            static_cast<std::uint64_t>(std::max<std::int64_t>(capacity.total, 0)));
}

// Tells a card whose catalog can't be read from one that has none, as both come back as an empty
// optional. A file system error counts as no file.
bool catalogFileExists(const CardVolume& card) {
  const auto folder = card.root() / "vesk";
  std::error_code error;
  return std::filesystem::exists(folder / "catalog.a", error) || std::filesystem::exists(folder / "catalog.b", error);
}

// Two libraries have a Cancelled type of their own, and both count. `error` must not be null,
// since it is rethrown to find its type.
bool isCancellation(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const links::Cancelled&) {
    return true;
  } catch (const preparation::Cancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

QString errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const CardVolume::Failure& failure) {
    return QString::fromStdString(failure.description());
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("an unknown error");
  }
}

// A pack copy's progress, posted from the worker and taken by the run on its own thread. The run
// passes on only the latest count when it falls behind a fast card.
class CopyProgress {
 public:
  // `sent` is empty when no count has arrived since the last take(); `finished` stays true once
  // set.
  struct Taken {
    std::optional<std::uint64_t> sent;
    bool finished = false;
  };

  // Overwrites a count that hasn't been taken yet: after 1, 2 and 3 MiB with no take() between,
  // the run sees just 3.
  void post(std::uint64_t sent) {
    const std::lock_guard lock(mutex_);
    sent_ = sent;
    wake();
  }
  // The worker's last word: after it the card and the pack are no longer touched.
  void finish() {
    const std::lock_guard lock(mutex_);
    finished_ = true;
    wake();
  }
  // Fulfilled once something can be taken.
  QFuture<void> changed() {
    // Serves one waiter at a time, since a new call replaces the promise of the one before.
    const std::lock_guard lock(mutex_);
    waiter_ = std::make_shared<QPromise<void>>();
    waiter_->start();
    // The future is fetched before wake(), which lets go of the promise. Waking at once when
    // something is already there means a post made between take() and this call isn't missed.
    QFuture<void> future = waiter_->future();
    if (sent_ || finished_) wake();
    return future;
  }
  Taken take() {
    const std::lock_guard lock(mutex_);
    return {std::exchange(sent_, std::nullopt), finished_};
  }

 private:
  // The caller must hold mutex_. With nobody waiting this does nothing; the value stays in its
  // field and the next changed() finds it.
  void wake() {
    if (!waiter_) return;
    waiter_->finish();
    waiter_.reset();
  }

  std::mutex mutex_;
  std::optional<std::uint64_t> sent_;
  bool finished_ = false;
  std::shared_ptr<QPromise<void>> waiter_;
};

}  // namespace

bool CardSyncRunner::packExists(const QString& sha256) const { return SyncPass::packExists(objects, sha256); }

// Refuses when the row is gone, so callers can read its status without a test of their own.
TransferJobRecord CardSyncRunner::transferRow(const QString& op) const {
  const auto row = database.writer->read([&](DatabaseConnection& db) {
    return db.fetchOne<TransferJobRecord>("SELECT * FROM transfer_job WHERE op_id = ?", op);
  });
  if (!row) throw Failure::refused(QStringLiteral("A sync\u2019s record went missing."));
  return *row;
}

// passes() holds the callbacks by reference across its suspensions, so the closure owns them here.
QCoro::Task<CardSyncRunner::Outcome> CardSyncRunner::run(Progress progress, Log log) {
  return ReaderSyncRunner::outcomeOf([this, progress = std::move(progress), log = std::move(log)](Outcome& outcome) {
    return passes(progress, log, outcome);
  });
}

QCoro::Task<void> CardSyncRunner::passes(const Progress& progress, const Log& log, Outcome& outcome) {
  const std::optional<Step> noStep;
  auto report = [&](const std::optional<Step>& step) { return progress ? progress(step) : nothingToAwait(); };
  auto say = [&](const QString& line) { return log ? log(line) : nothingToAwait(); };

  const auto row = database.writer->read(
      [&](DatabaseConnection& db) { return db.fetchOne<ReaderRecord>("SELECT * FROM reader WHERE id = ?", reader); });
  if (!row) throw Failure::refused(QStringLiteral("This card\u2019s reader isn\u2019t in your library."));

  {
    // Fills in the outcome before the first pass, so it describes the card even when the run ends
    // with nothing to copy.
    const auto catalog = card.readCatalog();
    outcome.caps = cardCapabilities(*row, card, catalog);
    outcome.generation = catalog ? catalog->generation : 0;
  }
  links::throwIfCancelled(cancel);

  // Counts only the passes that follow a commit with more to do. Passes repeated because of a
  // damaged copy aren't counted.
  int morePasses = 0;
  QSet<QString> droppedBooks;
  for (;;) {
    auto reporting = report(noStep);
    co_await std::move(reporting);
    // Read afresh in each pass, because the pass before may have changed the card.
    const CardVolume::Inventory inventory = card.inventory();
    const ReaderCapabilities caps = cardCapabilities(*row, card, inventory.catalog);
    const std::uint32_t generation = inventory.catalog ? inventory.catalog->generation : 0;
    auto planningPass = SyncPass::plan(store, database, objects, reader, generation, inventory.books, caps, outcome);
    const SyncPass::Planned planning = co_await std::move(planningPass);
    const ReaderSet::Forecast& forecast = planning.forecast;
    const SyncPlanner::Plan& plan = forecast.plan;
    const SyncPass& pass = planning.pass;
    auto dropCopy = [&](const QString& bookID, const QString& pack) {
      pass.dropDamaged(droppedBooks, bookID, pack, database, objects, preparation);
    };

    if (!plan.problems.empty()) break;
    if (plan.add.empty() && plan.remove.empty() && plan.removeHandCopies.empty() && plan.dropped.empty()) break;
    // The card has an index and a catalog file but no readable catalog. Going on would treat it as
    // generation 0 and write a new catalog numbered 1, so the run stops with a problem instead. A
    // plan with nothing to do has already left the loop by now.
    if (!inventory.catalog && card.hasIndex() && catalogFileExists(card)) {
      outcome.problems = {kDamagedCatalog};
      break;
    }
    // Checked before a transfer is recorded or a byte copied. A damaged copy is dropped and the
    // loop plans again without touching the card.
    auto checking = SyncPass::firstDamaged(objects, plan.add);
    const std::optional<SyncPlanner::Wanted> damaged = co_await std::move(checking);
    if (damaged) {
      const QString line = SyncPass::damagedLine(damaged->title);
      co_await say(line);
      dropCopy(damaged->bookID, damaged->hash);
      links::throwIfCancelled(cancel);
      continue;
    }
    // The next catalog is numbered generation + 1, which would wrap round to 0 here.
    if (generation == UINT32_MAX) throw Failure::refused(QStringLiteral("This card\u2019s library can\u2019t advance further."));
    // Asked only when something is to be added, so a full card can still have books removed.
    if (!plan.add.empty() && caps.free < static_cast<std::uint64_t>(plan.bytesToSend) + reserveBytes)
      throw Failure::refused(QStringLiteral("The card is full. Its library hasn\u2019t changed."));

    // The transfer.
    const QString op = QUuid::createUuid().toString(QUuid::WithoutBraces).remove(u'-').toLower();
    // The row has to exist before the copying starts, as the later updates, acknowledgements and
    // commit find it by `op`.
    store.database.writer->write([&](DatabaseConnection& db) {
      ReaderStore::recordTransfer(db, op, reader, generation, store.now(), store.now(), plan, inventory.books,
                                  forecast.why);
    });
    const auto started = store.clock->monotonic();
    // A catch handler can't contain co_await, so the exception is kept here and handled after the
    // try block.
    std::exception_ptr copying;
    try {
      store.database.writer->write([&](DatabaseConnection& db) {
        ReaderStore::updateTransfer(db, op, std::nullopt, ReaderStore::Phase::staging, std::nullopt, store.now());
      });
      const std::uint64_t total = static_cast<std::uint64_t>(plan.bytesToSend);
      // Bytes of the packs already finished. With packs of 10 and 20 bytes, the second begins at
      // 10 of 30.
      std::uint64_t before = 0;
      for (const SyncPlanner::Wanted& wanted : plan.add) {
        links::throwIfCancelled(cancel);
        const std::optional<Step> staging = Step{Step::Kind::staging, wanted.title, before, total};
        co_await report(staging);
        auto reading = preparation::offThread([packs = &objects, wanted] { return SyncPass::readPack(*packs, wanted); });
        auto bytes = co_await std::move(reading);
        // Carries the book and pack out to the handling below, which drops that copy and plans
        // again instead of ending the run.
        if (!bytes) throw Failure::badCopy(wanted.bookID, wanted.hash);
        // A card writes a few megabytes a second and syncs each pack: the copy runs on a worker
        // so the window keeps drawing, and each mebibyte is passed on as it is written. The run
        // waits here for the worker's end, so the card outlives its use; the worker owns the bytes.
        const auto progressed = std::make_shared<CopyProgress>();
        // Set when a count can't be passed on: the run ends there, so the copy stops at its next
        // mebibyte and the worker takes the unfinished pack off the card.
        const preparation::CancelToken abandon;
        auto writing = preparation::offThread(
            [progressed, volume = &card, stop = cancel, abandon, pack = std::move(*bytes), id = wanted.id.toStdString(),
             hash = wanted.hash.toStdString(), before]() {
              // finish() has to be called on both ways out. Without it the run would wait on
              // changed() for ever.
              try {
                volume->writePack(pack, id, hash, before, [&](std::uint64_t n) {
                  // There are two reasons to stop: the user's cancel, and a progress report that
                  // failed on the run's side.
                  links::throwIfCancelled(stop);
                  abandon.check();
                  progressed->post(n);
                }, abandon);
              } catch (...) {
                progressed->finish();
                throw;
              }
              progressed->finish();
              return true;
            });
        std::exception_ptr reporting;
        // Goes on until the worker has finished, even after a report has failed, because the
        // worker still uses the card until then. A count taken together with `finished` is still
        // reported before the loop ends.
        for (bool finished = false; !finished;) {
          QFuture<void> changed = progressed->changed();
          co_await changed;
          const CopyProgress::Taken taken = progressed->take();
          finished = taken.finished;
          if (!taken.sent || reporting) continue;
          try {
            const std::optional<Step> step = Step{Step::Kind::staging, wanted.title, *taken.sent, total};
            auto passing = report(step);
            co_await std::move(passing);
          } catch (...) {
            reporting = std::current_exception();
            abandon.cancel();
          }
        }
        if (reporting) {
          // The failed report ends the run, whatever the worker met on its way out.
          try {
            // Awaited just to let the worker's task end; its own exception, often the one caused
            // by `abandon`, gives way to the report's.
            co_await std::move(writing);
          } catch (...) {
          }
          std::rethrow_exception(reporting);
        }
        // Rethrows what the worker threw, as it was thrown.
        co_await std::move(writing);
        try {
          store.database.writer->write([&](DatabaseConnection& db) {
            ReaderStore::ackTransferItem(db, op, wanted.id, static_cast<qint64>(wanted.size));
          });
        } catch (const std::exception&) {
          // Acknowledged bytes are a courtesy to the progress shown; the copy is on the card.
        }
        // Added only once the pack is on the card, so the next pack's count starts from finished
        // bytes.
        before += wanted.size;
      }
      const std::optional<Step> verifying = Step{Step::Kind::verifying, {}, 0, 0};
      co_await report(verifying);
      // The last cancel check before the catalog is written.
      links::throwIfCancelled(cancel);
    } catch (...) {
      copying = std::current_exception();
    }
    if (copying) {
      const QString text = errorText(copying);
      bool badCopy = false;
      QString bookID, pack;
      // Rethrown to get at the fields of a Failure. With another type of exception badCopy stays
      // false and the run ends below.
      try {
        std::rethrow_exception(copying);
      } catch (const Failure& f) {
        badCopy = f.kind == Failure::Kind::badCopy;
        bookID = f.bookID;
        pack = f.pack;
      } catch (...) {
      }
      // An error in recording this is swallowed, so that the reason the copying stopped is the one
      // passed on.
      try {
        store.database.writer->write([&](DatabaseConnection& db) {
          ReaderStore::updateTransfer(db, op, ReaderStore::Status::notCommitted, ReaderStore::Phase::canceled,
                                      badCopy ? QStringLiteral("a prepared copy failed its check") : text, store.now());
        });
      } catch (const std::exception&) {
      }
      if (badCopy) {
        const QString line = QStringLiteral("A prepared copy failed its check; it is being prepared again.");
        co_await say(line);
        dropCopy(bookID, pack);
        links::throwIfCancelled(cancel);
        continue;
      }
      // Tested after the row has been closed, so a cancelled transfer is also recorded as not
      // committed.
      if (isCancellation(copying)) throw Failure::canceled();
      throw Failure::refused(TransferRunner::joined(QStringLiteral("Copying to the card stopped: "), text) +
                             QStringLiteral(" Its library hasn\u2019t changed."));
    }

    const std::optional<Step> switching = Step{Step::Kind::switching, {}, 0, 0};
    co_await report(switching);
    // Marked unknown before the catalog is touched: if the program dies during the write, the row
    // doesn't claim an outcome either way.
    store.database.writer->write([&](DatabaseConnection& db) {
      ReaderStore::updateTransfer(db, op, ReaderStore::Status::unknown, ReaderStore::Phase::activating, std::nullopt,
                                  store.now());
    });
    std::vector<CatalogEntry> entries;
    for (const auto& entry : plan.entries) entries.push_back(entry);
    try {
      // A card without a catalog gets generation 1; one at 7 gets 8.
      card.writeCatalog(generation == 0 && !inventory.catalog ? 1 : generation + 1, entries, inventory.catalog);
    } catch (const CardVolume::SimulatedDeath&) {
      throw;
    } catch (const std::exception&) {
      const QString text = errorText(std::current_exception());
      // The error doesn't tell whether the new catalog reached the card, so the card is read again
      // and settleTransfer() decides. If the catalog did take, the run goes on as after a normal
      // write.
      const CardVolume::Inventory now = card.inventory();
      const bool took = store.settleTransfer(transferRow(op), now.catalog ? now.catalog->generation : 0, now.books);
      if (!took) throw Failure::refused(TransferRunner::joined(QStringLiteral("The card kept its library: "), text));
    }
    // Settling may have committed the row already, so its status is read again and the commit
    // isn't made twice.
    if (transferRow(op).status != ReaderStore::Status::committed) {
      store.database.writer->write(
          [&](DatabaseConnection& db) { ReaderStore::commitTransfer(db, op, reader, store.now()); });
    }
    outcome.committed = true;
    // Hand copies go only after the commit. One that can't be removed is logged and doesn't undo
    // the transfer.
    for (const DeviceBook& hand : plan.removeHandCopies) {
      std::exception_ptr kept;
      try {
        card.removeHandCopy(hand);
      } catch (const std::exception&) {
        kept = std::current_exception();
      }
      if (kept) {
        const QString line = TransferRunner::joined(QStringLiteral("A hand-copied book couldn\u2019t be removed: "),
                                                    errorText(kept)) +
                             QStringLiteral(" It is checked at the next sync.");
        co_await say(line);
      }
    }

    const std::optional<Step> readingBack = Step{Step::Kind::readingBack, {}, 0, 0};
    co_await report(readingBack);
    // Read once more, so that the observation, the outcome and the count of removed hand copies
    // rest on what the card holds now rather than on the plan.
    const CardVolume::Inventory after = card.inventory();
    const auto capacity = card.capacity();
    const std::uint32_t afterGeneration = after.catalog ? after.catalog->generation : 0;
    store.database.writer->write([&](DatabaseConnection& db) {
      ReaderStore::recordObservation(db, reader, afterGeneration, static_cast<std::uint64_t>(std::max<std::int64_t>(capacity.available, 0)),
                                     static_cast<std::uint64_t>(std::max<std::int64_t>(capacity.total, 0)), store.now(),
                                     after.books);
    });
    outcome.generation = afterGeneration;
    outcome.books = after.books;

    const auto onCard = [&](const QString& id) {
      return std::any_of(after.books.begin(), after.books.end(), [&](const DeviceBook& b) { return b.id == id; });
    };
    int updated = 0;
    for (const SyncPlanner::Wanted& w : plan.add)
      if (plan.isUpdate(w, inventory.books)) ++updated;
    // A hand copy counts as removed only when its id is gone from the card.
    int handGone = 0;
    for (const DeviceBook& hand : plan.removeHandCopies)
      if (!onCard(hand.id)) ++handGone;
    outcome.updated += updated;
    outcome.added += static_cast<int>(plan.add.size()) - updated;
    // Planned hand copies are taken out and those really gone put back in: 5 removals, 2 of them
    // hand copies with 1 still there, make 5 - 2 + 1 = 4.
    outcome.removed += static_cast<int>(plan.removalCount()) - static_cast<int>(plan.removeHandCopies.size()) + handGone;
    outcome.sent += static_cast<std::uint64_t>(plan.bytesToSend);
    // Cut to whole seconds in each pass and added up, so 2.9 s counts as 2. The span runs from
    // before the copying to after the read back.
    outcome.seconds += static_cast<double>(
        std::chrono::duration_cast<std::chrono::seconds>(store.clock->monotonic() - started).count());

    const std::vector<QString> lines = pass.changeLines(forecast, inventory.books, after.books);
    for (const QString& line : lines) co_await say(line);
    // At most two more passes follow a commit, even if the plan would still have more.
    if (plan.moreAfterCommit && morePasses < 2) {
      ++morePasses;
      links::throwIfCancelled(cancel);
      continue;
    }
    break;
  }
  if (outcome.added + outcome.updated + outcome.removed > 0) outcome.note = kCardNote;
}

}  // namespace vesk::sync
