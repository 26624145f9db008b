/*
 * Turns what a reader holds into a plan against the current library, and checks the prepared packs
 * such a plan wants to send. plan() records the observation, loads one library snapshot and
 * returns the forecast together with a SyncPass built from that snapshot, so titles used later in
 * lists and log lines match the library planned against. The pack checks build on one another:
 * readPack() proves the bytes, checkPreparedCopy() adds the header, and firstDamaged() runs that
 * over many copies off the caller's thread.
 */
#include "vesk/sync/sync_pass.h"

#include "base/sha256.h"
#include "vesk/library/display_texts.h"
#include "vesk/preparation/off_thread.h"
#include "vesk/preparation/preparation_queue.h"
#include "vesk/sync/transfer_runner.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vesk::sync {

SyncPass::SyncPass(const library::LibrarySnapshot& snapshot) {
  for (const BookRecord& b : snapshot.books) {
    titles.insert(b.id, b.title);
    if (b.problemCode) problemBooks.insert(b.id);
  }
}

// The caller must keep objects and outcome alive until the task finishes: the read works through a
// pointer to objects, and outcome is written again after the suspension. The store is used only
// before it.
QCoro::Task<SyncPass::Planned> SyncPass::plan(const ReaderStore& store, AppDatabase database,
                                              const library::ObjectStore& objects, QString reader,
                                              std::uint32_t generation, std::vector<DeviceBook> books,
                                              ReaderCapabilities caps, ReaderSyncRunner::Outcome& outcome) {
  outcome.generation = generation;
  outcome.books = books;
  outcome.caps = caps;
  store.database.writer->write([&](DatabaseConnection& db) {
    ReaderStore::recordObservation(db, reader, generation, caps.free, caps.total, store.now(), books);
  });
  const library::ObjectStore* packs = &objects;
  auto planning = database.writer->asyncRead([packs, reader, books, caps](DatabaseConnection& db) {
    const library::LibrarySnapshot snapshot = library::LibrarySnapshot::load(db);
    return Planned{ReaderSet::forecast(
                       reader, books, caps, [packs](const QString& pack) { return packExists(*packs, pack); }, snapshot),
                   SyncPass(snapshot)};
  });
  Planned planned = co_await std::move(planning);
  planned.pass.setLists(outcome, planned.forecast);
  co_return planned;
}

// Each list is replaced as a whole, so the same outcome can be filled again from a newer forecast
// without doubled titles.
void SyncPass::setLists(ReaderSyncRunner::Outcome& outcome, const ReaderSet::Forecast& forecast) const {
  outcome.notFitting.clear();
  for (const SyncPlanner::Wanted& w : forecast.plan.notFitting) outcome.notFitting.push_back(w.title);
  outcome.waiting.clear();
  // A waiting book with a problem code is listed only while it is also being prepared; otherwise
  // nothing is on its way for it. Ids the snapshot has no title for are skipped.
  for (const QString& id : forecast.waiting)
    if ((forecast.preparing.contains(id) || !problemBooks.contains(id)) && titles.contains(id))
      outcome.waiting.push_back(titles.value(id));
  outcome.problems = forecast.plan.problems;
}

std::vector<QString> SyncPass::changeLines(const ReaderSet::Forecast& forecast, const std::vector<DeviceBook>& before,
                                           const std::vector<DeviceBook>& after) const {
  const SyncPlanner::Plan& plan = forecast.plan;
  std::vector<QString> lines;
  for (const SyncPlanner::Wanted& w : plan.add)
    lines.push_back((plan.isUpdate(w, before) ? QStringLiteral("Updated ") : QStringLiteral("Put on ")) +
                    quoted(w.title) + QStringLiteral(" (") + library::byteCountText(w.size) + QStringLiteral(")."));
  std::vector<DeviceBook> leaving = plan.remove;
  leaving.insert(leaving.end(), plan.removeHandCopies.begin(), plan.removeHandCopies.end());
  for (const DeviceBook& copy : leaving) {
    // A copy whose id the reader still lists afterwards gets no line, so a removal that didn't
    // happen isn't reported as one.
    if (std::any_of(after.begin(), after.end(), [&](const DeviceBook& b) { return b.id == copy.id; })) continue;
    const QString book = forecast.bookOf.value(copy.id);
    lines.push_back(!book.isEmpty() && titles.contains(book)
                        ? QStringLiteral("Took off ") + quoted(titles.value(book)) + QLatin1Char('.')
                        : QStringLiteral("Took off a book no longer in your library."));
  }
  return lines;
}

// The caller keeps one dropped set for the whole run; a fresh set per pass would never see a
// repeat, and a pack that keeps failing would be prepared again without end.
void SyncPass::dropDamaged(QSet<QString>& dropped, const QString& bookID, const QString& pack, AppDatabase& database,
                           const library::ObjectStore& objects, preparation::PreparationQueue* queue) const {
  if (dropped.contains(bookID))
    throw TransferRunner::Failure::refused(QStringLiteral("The prepared copy of ") +
                                           quoted(titles.value(bookID, bookID)) +
                                           QStringLiteral(" failed its check again. It is prepared anew before the next sync."));
  dropped.insert(bookID);
  database.writer->write([&](DatabaseConnection& db) { preparation::PreparationQueue::dropPack(pack, objects, db); });
  // The queue may be null. It is woken after the write, so that when it looks for work the pack is
  // already gone from the catalog.
  if (queue) queue->wake();
}

// Tells only that a file of that name is there, not that its content is right; readPack() does the
// reading and hashing. A hash that is no valid object name counts as absent and never becomes part
// of a path.
bool SyncPass::packExists(const library::ObjectStore& objects, const QString& sha256) {
  const std::string name = sha256.toStdString();
  if (!library::ObjectStore::isObjectName(name)) return false;
  return QFileInfo::exists(QString::fromStdString(objects.url(library::ObjectStore::Kind::packs, name).string()));
}

std::optional<std::vector<std::uint8_t>> SyncPass::readPack(const library::ObjectStore& objects,
                                                            const SyncPlanner::Wanted& wanted) {
  const std::string name = wanted.hash.toStdString();
  if (!library::ObjectStore::isObjectName(name)) return std::nullopt;
  QFile file(QString::fromStdString(objects.url(library::ObjectStore::Kind::packs, name).string()));
  // The size is compared before reading, so a truncated or foreign file is turned away without
  // hashing it. The second size check below catches a read that ended early.
  if (!file.open(QIODevice::ReadOnly) || file.size() != qint64(wanted.size)) return std::nullopt;
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError || data.size() != qsizetype(wanted.size)) return std::nullopt;
  std::vector<std::uint8_t> bytes(data.begin(), data.end());
  if (QString::fromStdString(sha256Hex(bytes)) != wanted.hash) return std::nullopt;
  return bytes;
}

// The hash alone doesn't show which screen the pack was made for, so the header is compared too.
// The font set must equal the wanted one here, while the planner accepts a reader with a newer
// set.
bool SyncPass::checkPreparedCopy(const library::ObjectStore& objects, const SyncPlanner::Wanted& wanted) {
  const auto bytes = readPack(objects, wanted);
  if (!bytes) return false;
  const auto header = SyncPlanner::packHeader(*bytes, static_cast<std::int64_t>(bytes->size()), wanted.id, wanted.source);
  return header && header->first == wanted.geometry && header->second == wanted.fontSet;
}

QCoro::Task<std::optional<SyncPlanner::Wanted>> SyncPass::firstDamaged(const library::ObjectStore& objects,
                                                                        std::vector<SyncPlanner::Wanted> copies) {
  // The copies move into the closure and the damaged one is returned by value, so the result
  // doesn't depend on the list. The search stops at the first failure: with the second of three
  // copies damaged, the third isn't read, and a caller that wants the rest checked must call
  // again.
  auto checking = preparation::offThread([packs = &objects, copies = std::move(copies)] {
    const auto damaged = std::find_if(copies.begin(), copies.end(),
                                      [&](const SyncPlanner::Wanted& w) { return !checkPreparedCopy(*packs, w); });
    return damaged == copies.end() ? std::nullopt : std::optional(*damaged);
  });
  std::optional<SyncPlanner::Wanted> found = co_await std::move(checking);
  co_return found;
}

QString SyncPass::quoted(const QString& title) { return QStringLiteral("\u201C") + title + QStringLiteral("\u201D"); }

QString SyncPass::damagedLine(const QString& title) {
  return QStringLiteral("The prepared copy of ") + quoted(title) + QStringLiteral(" was damaged; it is being prepared again.");
}

}  // namespace vesk::sync
