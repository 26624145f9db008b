/*
 * Brings a connected reader in line with the library in repeated passes. Each pass asks the reader
 * for its state and catalog, plans against them, checks the prepared copies and hands the change
 * to a TransferRunner; a damaged copy or an outdated plan leads to another pass. The reader's log
 * is kept before the first pass and again after a transfer, since its last page and receipt are
 * what the reading places are applied from. Results gather in one Outcome passed by reference, so
 * what was achieved survives an error. Retries are bounded by counters and by the set of books
 * already dropped.
 */
#include "vesk/sync/reader_sync_runner.h"

#include "vesk/sync/sync_pass.h"

#include "vesk/library/library_snapshot.h"
#include "vesk/links/protocol_failure.h"
#include "vesk/preparation/preparation_queue.h"


namespace vesk::sync {
namespace {

using links::Bytes;
using Failure = TransferRunner::Failure;

// Stands in for a callback that isn't set, so callers can await the result in either case.
QCoro::Task<void> nothing() { co_return; }


// Call with at least 1. One gives "A book the reader listed is missing … lists it.", three give "3
// books the reader listed are missing … lists them."
QString missingLine(std::size_t n) {
  const bool one = n == 1;
  return (one ? QStringLiteral("A book the reader listed is") : QString::number(n) + QStringLiteral(" books the reader listed are")) +
         QStringLiteral(" missing from its card; its catalog no longer lists ") + (one ? QStringLiteral("it") : QStringLiteral("them")) +
         QLatin1Char('.');
}

}  // namespace

bool ReaderSyncRunner::packExists(const QString& sha256) const { return SyncPass::packExists(objects, sha256); }

bool ReaderSyncRunner::checkPreparedCopy(const SyncPlanner::Wanted& wanted) const {
  return SyncPass::checkPreparedCopy(objects, wanted);
}

// Pages through the log from the stored cursor and keeps each page before asking for the next, so
// an error further on loses none of those read. A reader without the feature is left alone, and
// the outcome then gets no receipt.
QCoro::Task<void> ReaderSyncRunner::collectState(const ReaderCapabilities& caps, Outcome& outcome, const Log& log) {
  if (!caps.hasFeature(ReaderCapabilities::Features::boundedSnapshots)) co_return;
  std::optional<links::LogCursor> cursor =
      store.database.writer->read([&](DatabaseConnection& db) { return ReaderStore::cursor(db, reader); });
  int kept = 0;
  for (int pages = 0;; ++pages) {
    // Tested before the request: 1024 pages are read and kept, and the 1025th is not asked for.
    if (pages == maxStatePages)
      throw links::ProtocolFailure::malformed("The reader’s state log doesn’t end. What was read is kept.");
    std::optional<links::LogCursor> after = cursor;
    auto paging = session.stateSnapshot(std::move(after));
    const links::StateSnapshot page = co_await std::move(paging);
    outcome.placesMoved.unite(store.recordState(page, reader));
    for (const links::ReaderEvent& e : page.events)
      if (e.kind == links::ReaderEvent::Kind::passage || e.kind == links::ReaderEvent::Kind::bookmark) ++kept;
    // Replaced on each page, not appended. Events and receipt must come from the same page,
    // because they are applied together.
    outcome.state = page.events;
    outcome.receipt = page.receipt;
    if (!page.receipt.more) break;
    const links::LogCursor next = page.receipt.cursor();
    // The same cursor would fetch the same page again, so this stops at once instead of at the
    // page bound. The first page has nothing to compare with if no cursor was stored.
    if (cursor && next == *cursor)
      throw links::ProtocolFailure::malformed("The reader’s state log stands still. What was read is kept.");
    cursor = next;
  }
  if (kept > 0 && log) {
    const QString line = QStringLiteral("Kept %1 new %2 here.")
                             .arg(kept)
                             .arg(kept == 1 ? QStringLiteral("passage or bookmark") : QStringLiteral("passages and bookmarks"));
    co_await log(line);
  }
}

const char* ReaderSyncRunner::Interrupted::what() const noexcept {
  // The returned pointer needs text that outlives the call, hence the member. A later call
  // replaces it, so don't hold on to an earlier pointer.
  what_ = TransferRunner::describe(error).toStdString();
  return what_.c_str();
}

// The callbacks are moved into the closure that outcomeOf holds, but `this` is only a pointer: the
// runner must outlive the task.
QCoro::Task<ReaderSyncRunner::Outcome> ReaderSyncRunner::run(Progress progress, Log log) {
  return ReaderSyncRunner::outcomeOf([this, progress = std::move(progress), log = std::move(log)](Outcome& outcome) {
    return passes(progress, log, outcome);
  });
}

// The loop ends when the plan reports problems, when there is nothing to change, or after a
// transfer with no further pass due. Places and the finish request follow in each of these cases;
// an error thrown out of the loop skips them.
QCoro::Task<void> ReaderSyncRunner::passes(const Progress& progress, const Log& log, Outcome& outcome) {
  // GCC 12 mishandles temporaries with destructors inside co_await expressions: arguments are
  // named first and the callbacks go through plain lambdas.
  const std::optional<TransferRunner::Step> noStep;
  auto report = [&] { return progress ? progress(noStep) : nothing(); };
  auto say = [&](const QString& line) { return log ? log(line) : nothing(); };

  ReaderCapabilities caps = co_await session.hello();
  outcome.generation = caps.generation;
  outcome.caps = caps;
  co_await report();
  co_await collectState(caps, outcome, log);
  links::throwIfCancelled(cancel);

  // Declared outside the loop so the limits hold for the whole run.
  int morePasses = 0, replans = 0;
  bool transferred = false;
  // Kept across passes so that a second drop of the same book can be recognised and end the run.
  QSet<QString> droppedBooks;
  for (;;) {
    co_await report();
    // Asked anew each time, as an earlier pass may have changed the reader and the plan needs its
    // present state.
    caps = co_await session.hello();
    const links::ReaderSession::Catalog catalog = co_await session.catalog();
    auto planningPass =
        SyncPass::plan(store, database, objects, reader, catalog.generation, catalog.books, caps, outcome);
    const SyncPass::Planned planning = co_await std::move(planningPass);
    const ReaderSet::Forecast& forecast = planning.forecast;
    const SyncPlanner::Plan& plan = forecast.plan;
    const SyncPass& pass = planning.pass;
    auto dropCopy = [&](const QString& bookID, const QString& pack) {
      pass.dropDamaged(droppedBooks, bookID, pack, database, objects, preparation);
    };

    if (!plan.problems.empty()) break;
    if (!plan.add.empty()) {
      auto checking = SyncPass::firstDamaged(objects, plan.add);
      const std::optional<SyncPlanner::Wanted> damaged = co_await std::move(checking);
      if (damaged) {
        const QString line = SyncPass::damagedLine(damaged->title);
        co_await say(line);
        // Must come before the next pass, which would otherwise plan the same copy again.
        dropCopy(damaged->bookID, damaged->hash);
        links::throwIfCancelled(cancel);
        continue;
      }
    } else if (plan.remove.empty() && plan.removeHandCopies.empty() && plan.dropped.empty()) {
      // Nothing to send, remove or strike from the catalog. Books missing from the card are reason
      // enough for a transfer, even alone.
      break;
    }
    if (!plan.dropped.empty()) {
      const QString line = missingLine(plan.dropped.size());
      co_await say(line);
    }

    TransferRunner::Planned planned{caps.deviceID, catalog.generation, plan, forecast.why, store.now()};
    TransferRunner transfer{session, store, objects, reader, cancel};
    TransferRunner::Progress steps = [&](const TransferRunner::Step& step) {
      if (!progress) return nothing();
      return progress(std::optional<TransferRunner::Step>(step));
    };
    // co_await isn't allowed in a catch handler, so the exception is carried out and examined
    // afterwards.
    std::exception_ptr failed;
    std::optional<TransferRunner::Outcome> done;
    try {
      auto transferring = transfer.run(std::move(planned), std::move(steps));
      done = co_await std::move(transferring);
    } catch (...) {
      failed = std::current_exception();
    }
    if (failed) {
      bool again = false;
      try {
        std::rethrow_exception(failed);
      } catch (const Failure& f) {
        if (f.kind == Failure::Kind::badCopy) {
          // What dropCopy throws here leaves the function: the catch (...) below belongs to the
          // same try and doesn't cover its handlers.
          dropCopy(f.bookID, f.pack);
          again = true;
        } else if (f.kind == Failure::Kind::stale && replans < 2) {
          // Two outdated plans are made again; the third such failure is thrown on.
          ++replans;
          again = true;
        }
      } catch (...) {
      }
      if (!again) std::rethrow_exception(failed);
      // Tells the two retried failures apart: a bad copy is reported, an outdated plan is replaced
      // silently.
      bool badCopy = false;
      try {
        std::rethrow_exception(failed);
      } catch (const Failure& f) {
        badCopy = f.kind == Failure::Kind::badCopy;
      }
      if (badCopy) {
        const QString line = QStringLiteral("A prepared copy failed its check; it is being prepared again.");
        co_await say(line);
      }
      links::throwIfCancelled(cancel);
      continue;
    }

    // Set before anything below can throw, so that a later error reaches the caller as
    // Interrupted, with the outcome.
    transferred = true;
    outcome.committed = true;  // a planned change always switches the catalog
    // Counts, bytes and seconds add up over the passes, while generation, books, caps and note are
    // those of the latest transfer.
    outcome.added += done->added;
    outcome.updated += done->updated;
    outcome.removed += done->removed;
    outcome.sent += done->sent;
    outcome.seconds += done->seconds;
    if (done->timing) outcome.timing = done->timing;
    outcome.generation = done->generation;
    outcome.books = done->books;
    outcome.caps = done->caps;
    outcome.note = done->note;
    const std::vector<QString> lines = pass.changeLines(forecast, catalog.books, done->books);
    for (const QString& line : lines) co_await say(line);
    // At most two further passes: morePasses goes from 0 to 1 to 2, and then the loop ends even if
    // more could follow.
    if (plan.moreAfterCommit && morePasses < 2) {
      ++morePasses;
      links::throwIfCancelled(cancel);
      continue;
    }
    break;
  }

  ReaderCapabilities placesCaps = caps;
  // After a transfer the reader is asked again, so places are applied with its present
  // capabilities and the newest page of its log.
  if (transferred) {
    placesCaps = co_await session.hello();
    co_await collectState(placesCaps, outcome, log);
  }
  if (outcome.receipt) {
    // Kept until the handler is left, then logged. A place that can't be applied doesn't fail the
    // run.
    std::optional<QString> failed;
    std::vector<QString> lines;
    try {
      QString id = reader;
      links::StateReceipt receipt = *outcome.receipt;
      std::vector<links::ReaderEvent> events = outcome.state;
      auto applying = store.applyPlaces(std::move(id), session, placesCaps, std::move(receipt), std::move(events));
      lines = co_await std::move(applying);
    } catch (const std::exception& e) {
      failed = TransferRunner::describe(std::current_exception());
    }
    if (failed) {
      const QString line = TransferRunner::joined(QStringLiteral("A reading place couldn’t be applied: "), *failed) +
                           QStringLiteral(" It is tried again at the next sync.");
      co_await say(line);
    }
    for (const QString& line : lines) co_await say(line);
  }
  try {
    // A failure to finish is ignored, as the results of the run are already in the outcome.
    Bytes none;
    auto asking = session.request(links::RequestKind::finish, std::move(none), 2);
    co_await std::move(asking);
  } catch (const std::exception&) {
  }
}

}  // namespace vesk::sync
