/*
 * Works out what one reader holds and what the next sync would change. build() takes the connected
 * reader's capabilities, or assembles them from stored rows, and hands them with the held copies
 * to the forecast. The plan's ids are sorted into sets, and content() turns each held copy into a
 * line of text and status by looking it up there. The lines are then sorted by title and the
 * totals filled in. newBooks() reads the finished forecast, so it means something only on a built
 * object.
 */
#include "vesk/shell/reader_detail.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>

#include "vesk/library/book_attention.h"
#include "vesk/library/device_profile.h"
#include "vesk/shell/people_collator.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/sync/reader_set.h"

namespace vesk::shell {
namespace {

using library::CopyStatus;
using library::ReaderContent;

// Fixes the translation context to “ReaderDetail” for these free functions and static methods.
QString tr(const char* text) { return QCoreApplication::translate("ReaderDetail", text); }

// Stored figures come from readers' 32-bit and unsigned 64-bit reports; anything else is
// clamped rather than wrapped round.
std::uint32_t clamp32(qint64 value) {
  // For example, -1 becomes 0 and 5,000,000,000 becomes 4,294,967,295.
  return static_cast<std::uint32_t>(std::clamp<qint64>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}
std::int64_t clamp63(std::uint64_t value) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

// Stands in for a reader that isn't connected. Font set, firmware and device id come from its
// record, generation and space from its last catalog; without a catalog those three keep their
// defaults. An unknown profile falls back to 1 for number and geometry.
ReaderCapabilities ReaderDetail::recordedCapabilities(const ReaderRecord& record,
                                                               const library::LibrarySnapshot& snapshot) {
  ReaderCapabilities caps;
  const library::DeviceProfile* profile = library::DeviceProfile::profile(record.profileId);
  caps.version = 1;
  caps.maxPayload = 4112;
  caps.window = 4;
  caps.profileNum = profile ? profile->num : 1;
  caps.geometry = profile ? profile->geometry : 1;
  caps.fontSet = record.fontSet;
  if (const auto it = snapshot.catalogs.constFind(record.id); it != snapshot.catalogs.cend()) {
    caps.generation = clamp32(it->observation.generation);
    caps.free = static_cast<std::uint64_t>(std::max<qint64>(it->observation.freeBytes, 0));
    caps.total = static_cast<std::uint64_t>(std::max<qint64>(it->observation.totalBytes, 0));
  }
  caps.deviceID = record.deviceId;
  caps.firmware = record.firmware;
  caps.features = ReaderCapabilities::Features{1, 0x4F, 128, 4096, 1, 1};
  return caps;
}

// Gives “Two · 40%”, or just “40%” when the place has no name.
QString ReaderDetail::placeText(const library::ReadingPlace& place) {
  const QString progress = QString::number(place.progress) + QLatin1Char('%');
  return place.place.isEmpty() ? progress : place.place + QStringLiteral(" · ") + progress;
}

// Describes one copy; `book` is null when it matches no book of the library. The order of the
// tests decides which state is shown when several apply: an unknown copy due for removal, then an
// unreadable one, then other unknown ones, and only then the plan for a known book.
library::ReaderContent ReaderDetail::content(const DeviceBook& entry, const library::Book* book, const Plans& plans,
                                             const QString& readerID) {
  QString place = QStringLiteral("—");
  if (book) {
    for (const library::ReadingPlace& p : book->places)
      if (p.readerID == readerID) {
        place = placeText(p);
        break;
      }
  }
  const QString elsewhere = tr("A book from elsewhere");
  const QString byHand = entry.handCopy ? tr("Copied onto the card by hand") : tr("Put here by another computer");
  ReaderContent c;
  c.id = entry.id;
  c.place = place;
  // Tested before `unreadable`, so an unknown copy that is about to go says so even if it can't be
  // read.
  if (!book && plans.removals.contains(entry.id)) {
    c.title = elsewhere, c.author = byHand, c.status = CopyStatus::remove, c.state = tr("Comes off at next sync");
    c.place = QStringLiteral("—"), c.tags = {ReaderContent::Tag::device};
  } else if (entry.unreadable) {
    c.title = book ? book->title : tr("A book vesk can’t name");
    c.author = book ? book->author : QString();
    c.status = CopyStatus::attention;
    c.state = tr("Can’t be read by this reader’s vesk");
    if (!book) c.tags = {ReaderContent::Tag::device};
  } else if (!book) {
    c.title = elsewhere, c.author = byHand, c.status = CopyStatus::kept;
    c.state = entry.handCopy ? tr("Kept · added by hand") : tr("Kept · not from this library");
    c.place = QStringLiteral("—"), c.tags = {ReaderContent::Tag::device};
  } else {
    c.title = book->title;
    c.author = book->author;
    // A book is looked up in the plan before its missing letters are considered, so a copy due for
    // an update shows the update and not the letters.
    if (plans.removals.contains(entry.id)) {
      c.status = CopyStatus::remove, c.state = tr("Comes off at next sync");
    } else if (plans.updates.contains(entry.id)) {
      c.status = CopyStatus::update, c.state = tr("Older copy · updates at next sync");
      c.tags = {ReaderContent::Tag::older};
    } else if (plans.notFitting.contains(entry.id)) {
      c.status = CopyStatus::update, c.state = tr("Older copy · the new one doesn’t fit");
      c.tags = {ReaderContent::Tag::older};
    } else if (!book->missingGlyphs.isEmpty()) {
      c.status = CopyStatus::attention;
      c.state = library::missingLettersText(library::letterCount(book->missingGlyphs));
    } else {
      c.status = CopyStatus::on;
      c.state = book->status == library::ReadingStatus::finished ? tr("On reader · finished") : tr("On reader");
    }
  }
  return c;
}

// Gives nullopt when the snapshot has no record of the reader. `caps` is set only while the reader
// is connected, and then takes the place of the recorded figures, free space included.
std::optional<ReaderDetail> ReaderDetail::build(const library::Reader& reader, const library::LibrarySnapshot& snapshot,
                                                const std::optional<ReaderCapabilities>& caps,
                                                const std::vector<library::Book>& books,
                                                const library::HasPack& hasPack) {
  const auto record = std::find_if(snapshot.readers.begin(), snapshot.readers.end(),
                                   [&](const ReaderRecord& r) { return r.id == reader.id; });
  if (record == snapshot.readers.end()) return std::nullopt;

  ReaderDetail d;
  d.reader = reader;
  if (const auto it = snapshot.catalogs.constFind(reader.id); it != snapshot.catalogs.cend()) {
    d.generation = clamp32(it->observation.generation);
    d.observedAt = it->observation.observedAt;
  }
  const ReaderCapabilities effective = caps ? *caps : recordedCapabilities(*record, snapshot);
  const std::vector<DeviceBook> held = snapshot.deviceBooks(reader.id);
  d.forecast = sync::ReaderSet::forecast(reader.id, held, effective, hasPack, snapshot);

  // Holds pointers into `books`, which is enough because content() copies the strings it needs and
  // the map ends with this call.
  QHash<QString, const library::Book*> byId;
  for (const library::Book& b : books) byId.insert(b.id, &b);
  Plans plans;
  // plan.add also names books the reader has never held. That does no harm: content() only asks
  // for ids of held copies, so a match here means a newer copy of one of them.
  for (const auto& wanted : d.forecast.plan.add) plans.updates.insert(wanted.id);
  for (const auto& gone : d.forecast.plan.remove) plans.removals.insert(gone.id);
  for (const auto& gone : d.forecast.plan.removeHandCopies) plans.removals.insert(gone.id);
  for (const auto& wanted : d.forecast.plan.notFitting) plans.notFitting.insert(wanted.id);

  for (const DeviceBook& entry : held) {
    // A copy that is neither committed nor put on by hand isn't listed.
    if (!entry.committed && !entry.handCopy) continue;
    const library::Book* book = nullptr;
    // Two lookups: copy id to book id, then book id to book. `book` stays null if either fails.
    if (const auto id = d.forecast.bookOf.constFind(entry.id); id != d.forecast.bookOf.cend()) book = byId.value(*id);
    d.contents.push_back(content(entry, book, plans, reader.id));
  }
  const QCollator collator = peopleCollator(Qt::CaseInsensitive);
  // Stable, so copies with equal titles, such as several called “A book from elsewhere”, keep the
  // order they were held in.
  std::stable_sort(d.contents.begin(), d.contents.end(),
                   [&](const ReaderContent& a, const ReaderContent& b) { return collator.compare(a.title, b.title) < 0; });

  d.connected = caps.has_value();
  d.firmware = caps ? caps->firmware : record->firmware;
  // The last six characters: a1b2c3d4e5f60718 is shown as “…f60718”.
  d.deviceIDShort = QStringLiteral("…") + record->deviceId.right(6);
  d.booksAfter = int(d.forecast.plan.entries.size() + d.forecast.plan.handCopies.size());
  d.free = clamp63(effective.free);
  d.total = clamp63(effective.total);
  d.problems = d.forecast.plan.problems;
  d.bytesToSend = clamp63(d.forecast.plan.bytesToSend);
  for (const auto& wanted : d.forecast.plan.notFitting) d.notFitting.push_back(wanted.title);
  for (const QString& id : d.forecast.waiting) {
    const library::Book* book = byId.value(id);
    if (!book) continue;
    // A waiting book with a problem is named only while it is being prepared; without a problem it
    // is always named.
    if (d.forecast.preparing.contains(id) || !book->problem) d.waiting.push_back(book->title);
  }
  return d;
}

// Counts the additions that are new to the reader, leaving out newer copies of what it holds. The
// two sets are matched on different ids: `committed` on the copy's, `earlierBooks` on the book's.
// Of five additions, one with a committed id and another whose book is in plan.earlier leave
// three.
int ReaderDetail::newBooks() const {
  QSet<QString> committed, earlierBooks;
  for (const DeviceBook& b : forecast.held)
    if (b.committed) committed.insert(b.id);
  for (const QString& book : forecast.plan.earlier) earlierBooks.insert(book);
  return int(std::count_if(forecast.plan.add.begin(), forecast.plan.add.end(), [&](const auto& wanted) {
    return !committed.contains(wanted.id) && !earlierBooks.contains(wanted.bookID);
  }));
}

}  // namespace vesk::shell
