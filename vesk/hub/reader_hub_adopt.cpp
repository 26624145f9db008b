/*
 * Takes a newly linked reader from an open session to a registered connection. adopt runs as one
 * coroutine: it sets the clock, reads the catalog, matches the reader to a stored row on another
 * thread, folds an absorbed row's state into the surviving id, records what the reader holds and
 * settles a transfer left open. Registration comes last and checks the hub's state afresh, because
 * ports, connections and the pause flag can change during the waits. The hub itself may be gone
 * after a wait, so a QPointer is tested before members are touched again.
 */
#include "vesk/hub/reader_hub.h"

#include "vesk/preparation/off_thread.h"
#include "vesk/shell/firmware_texts.h"

#include <QPointer>

#include <cmath>

namespace vesk::hub {

using links::ReaderPort;
using sync::ReaderStore;

namespace {

constexpr auto revisionReason = "Before recognising a reader";

}  // namespace

std::optional<QString> ReaderHub::clockNote(const QDateTime& now, std::optional<std::uint32_t> readerClock) {
  if (!readerClock) return QStringLiteral("Its clock was set from this computer; it had none.");
  // Positive means the reader is behind. The widening to qint64 comes before the multiplication:
  // 1700000000 s times 1000 would not fit in 32 bits.
  const double seconds = double(now.toMSecsSinceEpoch() - qint64(*readerClock) * 1000) / 1000.0;
  // Rounding comes before the limit, so 4.5 s behind becomes 5 and is reported as slow, while 4.4
  // becomes 4 and gives no note; 7.6 s ahead becomes -8 and reads as 8 s fast.
  const double difference = std::round(seconds);  // halves away from zero
  if (std::fabs(difference) < 5) return std::nullopt;
  return QStringLiteral("Its clock was ") + QString::number(qint64(std::fabs(difference))) + QStringLiteral(" s ") +
         (difference <= 0 ? QStringLiteral("fast") : QStringLiteral("slow")) +
         QStringLiteral("; set from this computer.");
}

// live is taken by value so that the session stays alive through the waits even if the hub goes;
// session below is a reference into it.
QCoro::Task<> ReaderHub::adopt(std::shared_ptr<Live> live, ReaderCapabilities caps, Transport transport) {
  QPointer<ReaderHub> self(this);
  links::ReaderSession& session = *live->session;

  // 1. Clock: the reader answers what its clock said before.
  std::optional<QString> note;
  if (caps.hasFeature(ReaderCapabilities::Features::keepsClock)) {
    const QDateTime now = env_.now();
    std::optional<QString> failure;
    std::optional<std::uint32_t> before;
    try {
      auto setting = session.setClock(std::chrono::system_clock::time_point(std::chrono::milliseconds(now.toMSecsSinceEpoch())));
      before = co_await std::move(setting);
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    note = failure ? withReason(QStringLiteral("Its clock couldn’t be set: "), *failure,
                                QStringLiteral(". Places it reaches are timed when vesk collects them."))
                   : clockNote(now, before);
  }

  // 2. Catalog.
  auto reading = session.catalog();
  // Not caught here: a failed catalog read leaves the coroutine before any row is recorded or
  // connection registered.
  const links::ReaderSession::Catalog catalog = co_await std::move(reading);
  if (!self) co_return;

  // 3. MAC: only a reader's own USB port carries it.
  std::optional<QString> mac;
  if (transport.kind == Transport::Kind::usb && transport.port.productID == ReaderPort::product)
    if (auto m = ReaderPort::macAddress(transport.port.serial)) mac = QString::fromStdString(*m);

  // 4, 5. Recognise; two stored rows about to become one are kept in a revision first. The
  // catalog work here and below runs on another thread: the revision is a whole copy of the
  // catalog, and a write may wait for an import's.
  const QDateTime seenAt = store_.now();
  // The lambda works on copies and holds owner, which it does not read, so that the library's
  // services last until the thread is done even when the hub is gone.
  auto recognising = preparation::offThread(
      [database = env_.database, takeRevision = env_.takeRevision, owner = env_.owner, caps, mac, seenAt] {
        const ReaderStore::Match match =
            database.writer->read([&](DatabaseConnection& db) { return ReaderStore::match(db, caps, mac); });
        // recordSeen carries out the merge, so the revision has to be taken between the match and
        // that write.
        if (match.kind == ReaderStore::Match::Kind::merge && takeRevision) {
          try {
            takeRevision(QString::fromLatin1(revisionReason));
          } catch (...) {
            // The merge goes on without it.
          }
        }
        return database.writer->write(
            [&](DatabaseConnection& db) { return ReaderStore::recordSeen(db, caps, mac, seenAt); });
      });
  const ReaderStore::Seen seen = co_await std::move(recognising);
  if (!self) co_return;
  const QString reader = seen.id;

  // 6. Merge.
  if (seen.absorbed) {
    const QString& absorbed = *seen.absorbed;
    removeSync(absorbed);
    setNotice(absorbed, std::nullopt);
    // Step 11 looks the expected version up under the surviving id, so it has to move there
    // together with the update's state.
    if (expecting_.contains(absorbed)) {
      expecting_.insert(reader, expecting_.take(absorbed));
      // Copied before the old id's state is cleared below.
      const std::optional<FirmwareUpdate> moved =
          firmware_.contains(absorbed) ? std::optional(firmware_.value(absorbed)) : std::nullopt;
      setFirmware(absorbed, std::nullopt);
      setFirmware(reader, moved);
    }
    if (onMerged) onMerged(absorbed, reader);
  }

  // 7. Observation, and 9. the read-back of a transfer a lost link left open: whether it took
  // place, when there is one.
  const bool readBack = !tasks_.contains(reader);
  // settled has three outcomes: empty when a task is under way for this reader or no transfer is
  // open, true when the new library is there, false when the old one is. A running task's open
  // transfer is left alone.
  auto observing = preparation::offThread(
      [database = env_.database, store = store_, owner = env_.owner, reader, caps, catalog, seenAt, readBack] {
        database.writer->write([&](DatabaseConnection& db) {
          ReaderStore::recordObservation(db, reader, catalog.generation, caps.free, caps.total, seenAt, catalog.books);
        });
        std::optional<bool> settled;
        if (!readBack) return settled;
        const std::optional<TransferJobRecord> job =
            database.writer->read([&](DatabaseConnection& db) { return ReaderStore::openTransfer(db, reader); });
        if (job) settled = store.settleTransfer(*job, catalog.generation, catalog.books);
        return settled;
      });
  const std::optional<bool> settled = co_await std::move(observing);
  if (!self) co_return;

  // 8.
  if (note) log(*note, reader);

  // 9.
  if (settled) {
    if (*settled) {
      Sync s = syncState(reader);
      s.phase = library::SyncPhase::done;
      setSync(reader, s);
      log(QStringLiteral("Read back after it reconnected: the reader has its new library."), reader);
    } else if (syncs_.contains(reader) && syncs_.value(reader).phase == library::SyncPhase::unknown) {
      // Other phases stay as they are: a negative read-back resolves just an unknown result.
      Sync s = syncs_.value(reader);
      s.phase = library::SyncPhase::canceled;
      setSync(reader, s);
      log(QStringLiteral("Read back after it reconnected: the reader kept its previous library. Nothing was lost."),
          reader);
    }
  }

  // 10. Finish the session step; the reply is not needed.
  try {
    // Comes before registration, because the sync started at the end needs the session free of
    // this step.
    auto finishing = session.finish();
    [[maybe_unused]] const auto timing = co_await std::move(finishing);
  } catch (...) {
  }
  if (!self) co_return;
  session.setTimeout(adoptedTimeout);

  // 11. Registration, against the state as it is now.
  if (auto it = connections_.find(reader); it != connections_.end() && it->second.live != live) {
    // Another link of this reader was registered during the waits; it stays and this one is
    // closed.
    live->link->close();
    co_return;
  }
  // A port unplugged during the adoption had no connection for portGone to remove.
  if (transport.kind == Transport::Kind::usb && (paused_ || !portPresent(transport.port.id))) {
    live->link->close();
    co_return;
  }
  if (expecting_.contains(reader)) {
    // take removes the expectation, so one return gives one verdict: expecting 1.4.0 and finding
    // 1.3.0 reports a failed update.
    const QString expected = expecting_.take(reader);
    if (caps.firmware == expected)
      setFirmware(reader, firmwareFinished(QStringLiteral("vesk ") + shell::displayVersion(expected) +
                                                       QStringLiteral(" is running: the reader restarted into it and "
                                                                      "checked itself.")));
    else
      setFirmware(reader, firmwareFailed(
                              QStringLiteral("The reader came back running vesk ") + shell::displayVersion(caps.firmware) +
                              QStringLiteral(", not ") + shell::displayVersion(expected) +
                              QStringLiteral(": the update didn’t start, and it went back to the firmware it had.")));
  }
  // Read now because transport is moved from on the next line.
  const bool wireless = transport.kind == Transport::Kind::wireless;
  setConnection(reader, Connection{std::move(transport), live, caps, false});
  setNotice(reader, std::nullopt);
  stopped_.remove(reader);
  if (wireless) log(QStringLiteral("Connected over Wi-Fi."), reader);
  if (auto fw = firmware_.constFind(reader); fw != firmware_.constEnd() && fw->kind == FirmwareUpdate::Kind::sending)
    co_return;
  sync(reader);
}

}  // namespace vesk::hub
