/*
 * Carries out one planned sync with a connected reader: identify it, check plan and packs, record
 * the transfer, save the reader's state log, send packs, switch the catalog and read the result
 * back. A transfer row, keyed by a fresh operation id, follows the phases so that an interrupted
 * run can be told apart later. Up to the switch, a failure is recorded as not committed and
 * rethrown. An unclear answer to the switch leaves the row as unknown; after a confirmed switch,
 * later trouble becomes a note on the outcome.
 */
#include "vesk/sync/transfer_runner.h"

#include "vesk/core/held_task.h"
#include "base/hex.h"
#include "base/little_endian.h"
#include "vesk/library/display_texts.h"
#include "vesk/links/protocol_failure.h"
#include "vesk/links/reader_link.h"
#include "vesk/links/state_decoder.h"
#include "vesk/preparation/off_thread.h"
#include "vesk/sync/sync_pass.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <set>

namespace vesk::sync {
namespace {

using links::Bytes;
using links::ProtocolFailure;
using Failure = TransferRunner::Failure;
using Step = TransferRunner::Step;
using Status = ReaderStore::Status;
using Phase = ReaderStore::Phase;

// Free bytes that must remain on the card beyond what is sent, the same amount the planner keeps
// back.
constexpr std::uint64_t reserve = SyncPlanner::reserveBytes;
// A reader that keeps answering "more" without end must not hold a sync for ever.
constexpr int maxStatePages = 1024;
constexpr qint64 headerBytes = 64;  // all SyncPlanner::packHeader looks at

QString text(const std::string& s) { return QString::fromStdString(s); }

// The first bytes of each pack, as far as they read; none where the name isn't an object name or
// the file can't be opened. Read on a worker: the run's thread may be drawing the windows.
QCoro::Task<std::vector<std::optional<Bytes>>> readHeads(const library::ObjectStore& objects,
                                                         std::vector<SyncPlanner::Wanted> copies) {
  // The copies move into the worker's closure, but the object store goes by pointer and must live
  // until the task has been awaited.
  auto reading = preparation::offThread([packs = &objects, copies = std::move(copies)] {
    std::vector<std::optional<Bytes>> heads;
    for (const SyncPlanner::Wanted& w : copies) {
      const std::string name = w.hash.toStdString();
      // An empty slot is pushed, not skipped: the caller matches heads to plan.add by index.
      if (!library::ObjectStore::isObjectName(name)) {
        heads.emplace_back();
        continue;
      }
      QFile file(QString::fromStdString(packs->url(library::ObjectStore::Kind::packs, name).string()));
      if (!file.open(QIODevice::ReadOnly)) {
        heads.emplace_back();
        continue;
      }
      // A shorter file gives fewer than 64 bytes; packHeader turns such a head down, so no length
      // check is needed here.
      const QByteArray head = file.read(headerBytes);
      heads.emplace_back(Bytes(head.begin(), head.end()));
    }
    return heads;
  });
  std::vector<std::optional<Bytes>> heads = co_await std::move(reading);
  co_return heads;
}

// A hash that can't be read as 32 bytes becomes zeros instead of an exception. Names that aren't
// object names have by then ended the run in the header checks.
Bytes objectId(const QString& hash) { return vesk::fromLowerHex(hash.toStdString(), 32).value_or(Bytes(32, 0)); }

// Lets the report lambda return the same task type whether or not the caller gave a progress
// function.
QCoro::Task<void> noProgress() { co_return; }

// Notes the bytes of a pack the reader holds durably, then reports them. The row is written on
// the catalog's writer thread, as a checkpoint of the catalog's log may come with it; the
// windows go on drawing meanwhile. The report keeps its own step: one made inside a callback
// would be gone when a report that suspends reads it.
QCoro::Task<void> acknowledge(AppDatabase database, QString op, QString book, std::uint32_t durable,
                              const TransferRunner::Progress& progress, Step step) {
  // A failed write is swallowed on purpose of the flow: the row then shows an older byte count,
  // while the pack goes on being sent.
  try {
    auto writing = database.writer->asyncWrite(
        [op, book, durable](DatabaseConnection& db) { ReaderStore::ackTransferItem(db, op, book, durable); });
    co_await std::move(writing);
  } catch (const std::exception&) {
  }
  if (!progress) co_return;
  auto reporting = progress(step);
  co_await std::move(reporting);
}

// Dropped books count as a change, since their entries have to leave the catalog even when nothing
// is sent or deleted. Kept and preserved books don't.
bool nothingToChange(const SyncPlanner::Plan& plan) {
  return plan.add.empty() && plan.remove.empty() && plan.removeHandCopies.empty() && plan.dropped.empty();
}

// A null flag means the run can't be canceled. This is polled between steps; while a pack is being
// sent, sendObject watches the flag itself.
void checkCancel(const std::atomic<bool>* cancel) {
  if (cancel && cancel->load()) throw Failure::canceled();
}

}  // namespace

// The text is built on demand into what_, so the returned pointer lasts only until the next call
// on this object or its end.
const char* TransferRunner::Failure::what() const noexcept {
  switch (kind) {
    case Kind::refused:
    case Kind::unknown: what_ = message.toStdString(); break;
    case Kind::badCopy: what_ = "A prepared copy is damaged: " + pack.toStdString(); break;
    case Kind::canceled: what_ = "canceled"; break;
    case Kind::stale: what_ = "The reader’s library changed since it was planned."; break;
  }
  return what_.c_str();
}

// Adds a full stop only where one is lacking: "The reader kept its library: " with "Busy" gives
// "The reader kept its library: Busy."
QString TransferRunner::joined(const QString& start, const QString& text) {
  QString sentence = start + text;
  if (!sentence.endsWith(QLatin1Char('.'))) sentence += QLatin1Char('.');
  return sentence;
}

// Narrows link errors to this class's own Failure where one fits: a canceled link becomes
// canceled, and a protocol refusal becomes refused, with a stock sentence if the reader sent none.
// Anything else passes through unchanged, so callers must still expect other exception types.
std::exception_ptr TransferRunner::failure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const links::Cancelled&) {
    return std::make_exception_ptr(Failure::canceled());
  } catch (const Failure&) {
    return error;
  } catch (const ProtocolFailure& f) {
    if (f.kind == ProtocolFailure::Kind::refused)
      return std::make_exception_ptr(
          Failure::refused(f.message.empty() ? QStringLiteral("The reader refused.") : text(f.message)));
    return error;
  } catch (...) {
    return error;
  }
}

// Reads the text from the field where each link error keeps it; Failure and other standard
// exceptions go through what(). It never rethrows, so it can be used while recording an error.
QString TransferRunner::describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ProtocolFailure& f) {
    return text(f.message);
  } catch (const links::LinkLost& f) {
    return text(f.why);
  } catch (const links::StateDecoder::Failure& f) {
    return text(f.message);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("an unexpected error");
  }
}

QCoro::Task<TransferRunner::Outcome> TransferRunner::run(Planned planned, Progress progress) {
  // A coroutine lambda reaches its captures through the lambda object, so that object has to
  // outlive every suspension. planned and progress are therefore moved into it, and plan below
  // refers to the captured copy.
  return heldTask([this, planned = std::move(planned), progress = std::move(progress)]() -> QCoro::Task<Outcome> {
    const SyncPlanner::Plan& plan = planned.plan;
    // GCC 12 mishandles temporaries with destructors inside co_await expressions and coroutine
    // lambdas' by-value parameters: arguments are named first, reports go through plain lambdas.
    auto report = [&](const Step& step) { return progress ? progress(step) : noProgress(); };
    auto finishQuietly = [&] { return session.finish(); };

    // 1. Identify.
    const ReaderCapabilities caps = co_await session.hello();
    const links::ReaderSession::Catalog start = co_await session.catalog();
    // G and C are the library as it was before the run. The next catalog is written as G + 1, and
    // C later tells updates from new books.
    const std::uint32_t G = start.generation;
    const std::vector<DeviceBook>& C = start.books;
    const bool changes = !nothingToChange(plan);

    // 2. Checks before anything changes.
    auto readingHeads = readHeads(objects, plan.add);
    const std::vector<std::optional<Bytes>> heads = co_await std::move(readingHeads);
    // co_await isn't allowed inside a catch handler. Errors are therefore stored here and rethrown
    // after the session has been finished; the later stages use the same pattern.
    std::exception_ptr early;
    try {
      if (caps.deviceID != planned.deviceID)
        throw Failure::refused(QStringLiteral("Another reader answered on this connection. Nothing was changed."));
      // The plan was worked out against one generation. If the reader has moved on, its entries
      // could list books that are gone or leave out new ones.
      if (G != planned.generation) throw Failure::stale();
      if (!plan.problems.empty()) {
        QStringList sentences(plan.problems.begin(), plan.problems.end());
        throw Failure::refused(sentences.join(QLatin1Char(' ')));
      }
      if (!plan.removeHandCopies.empty() && !caps.hasFeature(ReaderCapabilities::Features::deletesHandCopies))
        throw Failure::refused(
            QStringLiteral("Update this reader\u2019s vesk or connect its card to remove books copied by hand."));
      // Changing the library needs the state log collected first. A run with nothing to change may
      // go on without this feature and skips the collecting loop.
      if (changes && !caps.hasFeature(ReaderCapabilities::Features::boundedSnapshots))
        throw Failure::refused(QStringLiteral("Update this reader\u2019s vesk before changing its library: its reading "
                                              "places couldn\u2019t be kept first. Its books have been kept."));
      // At 4294967295, G + 1 would wrap to 0.
      if (G == UINT32_MAX) throw Failure::refused(QStringLiteral("This reader\u2019s library can\u2019t advance further."));
      for (std::size_t i = 0; i < plan.add.size(); ++i) {
        const SyncPlanner::Wanted& w = plan.add[i];
        const std::optional<Bytes>& head = heads[i];
        // An unreadable file and a header that doesn't match size, id or source end alike as
        // badCopy, before a transfer is recorded or a byte sent.
        const auto header = head ? SyncPlanner::packHeader(*head, std::int64_t(w.size), w.id, w.source) : std::nullopt;
        if (!header) throw Failure::badCopy(w.bookID, w.hash);
        // second is the font set, where a reader at 16 also takes 15. first is the geometry, which
        // must match exactly.
        if (header->second > caps.fontSet)
          throw Failure::refused(QStringLiteral("Update this reader\u2019s vesk before sending books prepared with newer "
                                                "type. Its books have been kept."));
        if (header->first != caps.geometry)
          throw Failure::refused(QStringLiteral("A copy was prepared for another reader\u2019s screen. Prepare it for "
                                                "this reader before sending."));
      }
    } catch (...) {
      early = failure(std::current_exception());
    }
    if (early) {
      co_await finishQuietly();
      std::rethrow_exception(early);
    }

    // 3. Record.
    const QString op = QUuid::createUuid().toString(QUuid::Id128).toLower();
    std::exception_ptr recordFailed;
    try {
      // Written before the first change to the reader, together with the plan and the books it
      // held, so a run cut off later still has its row.
      store.database.writer->write([&](DatabaseConnection& db) {
        ReaderStore::recordTransfer(db, op, reader, G, planned.plannedAt, store.now(), plan, C, planned.why);
      });
    } catch (...) {
      recordFailed = failure(std::current_exception());
    }
    if (recordFailed) {
      co_await finishQuietly();
      std::rethrow_exception(recordFailed);
    }
    // A null status passes no new status along with the phase. Each call stamps the current time.
    auto update = [&](std::optional<Status> status, Phase phase, const std::optional<QString>& error) {
      store.database.writer->write(
          [&](DatabaseConnection& db) { ReaderStore::updateTransfer(db, op, status, phase, error, store.now()); });
    };

    Outcome outcome;
    std::set<QString> staged;
    std::exception_ptr stopped;
    try {
      // 4, 5. Keep the reader's state log before anything changes.
      update(std::nullopt, Phase::collecting, std::nullopt);
      {
        const Step step{Step::Kind::collecting, {}, 0, 0};
        co_await report(step);
      }
      if (caps.hasFeature(ReaderCapabilities::Features::boundedSnapshots)) {
        std::optional<links::LogCursor> cursor =
            store.database.writer->read([&](DatabaseConnection& db) { return ReaderStore::cursor(db, reader); });
        // Pages 0 to 1023 may be fetched; a reader that still says "more" after that ends the run.
        for (int pages = 0;; ++pages) {
          if (pages == maxStatePages)
            throw ProtocolFailure::malformed("The reader’s state log doesn’t end.");
          // The request consumes its copy, while cursor stays behind for the standstill check
          // below.
          std::optional<links::LogCursor> after = cursor;
          auto paging = session.stateSnapshot(std::move(after));
          const links::StateSnapshot page = co_await std::move(paging);
          // Checked before recording, so a page from another generation isn't stored with this
          // transfer's state.
          if (page.receipt.generation != G)
            throw Failure::refused(QStringLiteral("The reader\u2019s library changed before its state was collected."));
          store.recordState(page, reader);
          if (!page.receipt.more) break;
          const links::LogCursor next = page.receipt.cursor();
          // More pages promised at an unchanged position would fetch the same page again and
          // again.
          if (cursor && next == *cursor)
            throw ProtocolFailure::malformed("The reader’s state log stands still.");
          cursor = next;
        }
      }

      // 6. Room.
      if (!plan.add.empty() && caps.free < plan.bytesToSend + reserve) {
        std::int64_t remaining = std::int64_t(plan.bytesToSend);
        for (const SyncPlanner::Wanted& w : plan.add) {
          Bytes id = objectId(w.hash);
          auto asking = session.request(links::RequestKind::objectPrefix, std::move(id), 2);
          const Bytes reply = co_await std::move(asking);
          // A valid reply is four little-endian bytes with the count already held, then one byte
          // that is 0 or 1.
          if (reply.size() != 5 || reply[4] > 1)
            throw ProtocolFailure::malformed("The reader returned an invalid object prefix.");
          // A reader claiming more than the pack holds has the pack, no more.
          remaining -= std::min<std::int64_t>(loadLE32(reply.data()), w.size);
        }
        // Clamped at zero before the cast, as a negative number would turn into a huge unsigned
        // one.
        if (caps.free < std::uint64_t(std::max<std::int64_t>(remaining, 0)) + reserve)
          throw Failure::refused(QStringLiteral("The reader\u2019s card is full: ") + library::byteCountText(remaining) +
                                 QStringLiteral(" still to copy. Its library hasn\u2019t changed."));
      }

      // 7, 8. Stage.
      checkCancel(cancel);
      const Clock::Duration began = store.clock->monotonic();
      update(std::nullopt, Phase::staging, std::nullopt);
      const std::uint64_t total = plan.bytesToSend;
      // Bytes of the packs finished so far. With packs of 5 MB and 4 MB, 1 MB acknowledged of the
      // second is reported as 6 of 9 MB.
      std::uint64_t done = 0;
      for (const SyncPlanner::Wanted& w : plan.add) {
        checkCancel(cancel);
        {
          const Step step{Step::Kind::staging, w.title, done, total};
          co_await report(step);
        }
        // The whole pack is read again, off this thread. It may have gone or changed since its
        // header was checked, hence the second badCopy.
        auto reading = preparation::offThread([packs = &objects, w] { return SyncPass::readPack(*packs, w); });
        const std::optional<Bytes> pack = co_await std::move(reading);
        if (!pack) throw Failure::badCopy(w.bookID, w.hash);
        // Each acknowledgement's row is written at once and its report awaited before the
        // session goes on, so that progress moves while the pack is sent.
        links::ReaderSession::Progress durableBytes = [&](std::uint32_t durable, std::uint32_t) {
          // The callback refers to w and done, which hold still because sendObject is awaited
          // before done is advanced.
          return acknowledge(store.database, op, w.id, durable, progress,
                             Step{Step::Kind::staging, w.title, done + durable, total});
        };
        Bytes id = objectId(w.hash);
        std::string label = w.title.toStdString();
        auto sending = session.sendObject(std::move(id), *pack, std::move(label), std::move(durableBytes), cancel);
        const std::string verified = co_await std::move(sending);
        // The id that comes back after sending must be the planned book's; otherwise the run stops
        // while the old catalog is still in force.
        if (text(verified) != w.id)
          throw Failure::refused(
              QStringLiteral("A prepared copy belongs to a different book. The reader\u2019s library has been kept."));
        // Remembers which packs were sent in this run; the set goes to writeCatalog along with the
        // new entries.
        staged.insert(w.hash);
        done += w.size;
      }
      {
        const Step step{Step::Kind::verifying, {}, 0, 0};
        co_await report(step);
      }

      // 9.
      checkCancel(cancel);
      // Cut to whole seconds, so 2.9 becomes 2. The monotonic clock keeps changes of the wall
      // clock out of it.
      outcome.seconds = double(std::chrono::duration_cast<std::chrono::seconds>(store.clock->monotonic() - began).count());
      if (changes) {
        {
          const Step step{Step::Kind::switching, {}, 0, 0};
          co_await report(step);
        }
        checkCancel(cancel);  // the error exit records it as "canceled"
        // What the switch would refuse before sending a byte is no unclear switch.
        try {
          // Run inside this try so that a failure is recorded as not committed. The same failure
          // from writeCatalog could be taken for an unclear switch.
          session.checkCatalog(G + 1, plan.entries);
        } catch (const ProtocolFailure& f) {
          throw Failure::refused(text(f.message));
        }
      }
    } catch (...) {
      stopped = failure(std::current_exception());
    }
    if (stopped) {
      // If the database can't take the note either, the error that stopped the run is still the
      // one reported.
      try {
        update(Status::notCommitted, Phase::canceled, describe(stopped));
      } catch (const std::exception&) {
      }
      co_await finishQuietly();
      std::rethrow_exception(stopped);
    }

    // 10, 11. Switch.
    std::uint32_t N = G;
    if (changes) {
      // Written before the request goes out: if the program or link dies during the switch, the
      // row already says the result is unknown.
      update(Status::unknown, Phase::activating, std::nullopt);
      std::optional<QString> refusal;
      bool unclear = false;
      try {
        std::vector<CatalogEntry> entries = plan.entries;
        std::set<QString> sent = staged;
        std::optional<std::string> token = op.toStdString();
        auto writingCatalog = session.writeCatalog(G + 1, std::move(entries), std::move(sent), std::move(token));
        N = co_await std::move(writingCatalog);
      } catch (const ProtocolFailure& f) {
        // Only an explicit refusal shows that the reader kept its library. After any other error,
        // a lost link included, the switch may have happened.
        if (f.kind == ProtocolFailure::Kind::refused)
          refusal = text(f.message);
        else
          unclear = true;
      } catch (...) {
        unclear = true;
      }
      if (refusal) {
        update(Status::notCommitted, Phase::interrupted, *refusal);
        co_await finishQuietly();
        throw Failure::refused(joined(QStringLiteral("The reader kept its library: "), *refusal));
      }
      // The row keeps the unknown status written before the switch, and no hand copy is touched.
      if (unclear)
        throw Failure::unknown(QStringLiteral("The reader may have switched to its new library. Connect it again to "
                                              "check which library it holds; nothing will be sent until then."));
      // Reached only once writeCatalog has returned a generation; until then the row must not
      // claim success.
      store.database.writer->write(
          [&](DatabaseConnection& db) { ReaderStore::commitTransfer(db, op, reader, store.now()); });

      // 12. Hand copies.
      for (const DeviceBook& copy : plan.removeHandCopies) {
        // Hand copies go only after the switch, addressed with the new generation N. The first
        // failure ends the loop and leaves a note, since the new library already stands.
        bool removed = true;
        try {
          co_await session.removeHandCopy(copy, N);
        } catch (...) {
          removed = false;
        }
        if (!removed) {
          outcome.note = QStringLiteral("A hand-copied book\u2019s removal couldn\u2019t be confirmed. It is checked at the next sync.");
          break;
        }
      }
    }
    {
      const Step step{Step::Kind::readingBack, {}, 0, 0};
      co_await report(step);
    }

    // 13. Finish and read back.
    outcome.timing = co_await session.finish();
    // C is the catalog from before the run. With three books sent, two of them listed in C, two
    // count as updated and one as added.
    for (const SyncPlanner::Wanted& w : plan.add)
      if (plan.isUpdate(w, C)) ++outcome.updated;
    outcome.added = int(plan.add.size()) - outcome.updated;
    outcome.sent = plan.bytesToSend;
    const int handCopies = int(plan.removeHandCopies.size());
    std::exception_ptr readBackFailed;
    try {
      // A fresh hello is needed for the free space after the run; caps still holds the figures
      // from before it.
      const ReaderCapabilities after = co_await session.hello();
      const links::ReaderSession::Catalog back = co_await session.catalog();
      store.database.writer->write([&](DatabaseConnection& db) {
        ReaderStore::recordObservation(db, reader, back.generation, after.free, after.total, store.now(), back.books);
      });
      // A run with changes was already committed after the switch; one without changes gets its
      // final status here.
      if (!changes) update(Status::committed, Phase::complete, std::nullopt);
      co_await finishQuietly();
      outcome.generation = back.generation;
      // Catalog removals count at once, hand copies only when their ids are gone. With 2 and 3
      // planned and one hand copy still listed, that is 5 - 3 + 2 = 4.
      outcome.removed = plan.removalCount() - handCopies;
      for (const DeviceBook& copy : plan.removeHandCopies)
        if (std::none_of(back.books.begin(), back.books.end(), [&](const DeviceBook& b) { return b.id == copy.id; }))
          ++outcome.removed;
      outcome.books = back.books;
      outcome.caps = after;
      std::vector<CatalogEntry> listed;
      // Hand copies outside the catalog aren't in plan.entries, so they are left out of the
      // comparison. Sorting both lists makes the reader's order irrelevant.
      for (const DeviceBook& b : back.books)
        if (b.committed) listed.push_back({b.id, b.size, b.hash});
      std::vector<CatalogEntry> expected = plan.entries;
      const bool sameCount = listed.size() == expected.size();
      std::sort(listed.begin(), listed.end());
      std::sort(expected.begin(), expected.end());
      if (!sameCount || listed != expected)
        outcome.note = QStringLiteral("The reader switched to its new library, but has changed since. Its contents "
                                      "below are as it says now.");
      co_return outcome;
    } catch (...) {
      readBackFailed = failure(std::current_exception());
    }
    // Without a switch there is no result worth keeping, so the error goes to the caller. After
    // one, the outcome is pieced together from the plan instead.
    if (!changes) {
      co_await finishQuietly();
      std::rethrow_exception(readBackFailed);
    }
    outcome.generation = N;
    outcome.removed = plan.removalCount() - handCopies;
    for (const CatalogEntry& e : plan.entries) outcome.books.push_back({e.id, e.size, e.hash, true, true, false, false});
    outcome.books.insert(outcome.books.end(), plan.handCopies.begin(), plan.handCopies.end());
    // Hand copies meant for removal are still listed and not counted as removed, as no read-back
    // confirmed that they are gone.
    outcome.books.insert(outcome.books.end(), plan.removeHandCopies.begin(), plan.removeHandCopies.end());
    // These capabilities date from the start, so their free space doesn't reflect the books just
    // sent.
    outcome.caps = caps;
    outcome.note = QStringLiteral("The reader switched to its new library; reading it back didn\u2019t finish. It is read "
                                  "again when it next connects.");
    co_return outcome;
  });
}

}  // namespace vesk::sync
