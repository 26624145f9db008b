#include "vesk/library/library_assembler.h"

#include "vesk/library/copy_planner.h"
#include "vesk/library/cover_style.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/day_texts.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/each_beside.h"
#include "vesk/library/let_go.h"
#include "vesk/library/work_beside.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace vesk::library {
namespace {

const QString dot = QStringLiteral(" \u00B7 ");

// Per-pass groupings of the snapshot, built once before the first book.
struct Lookups {
  QHash<QString, std::vector<const BookSourceRecord*>> sourcesByBook;
  QHash<QString, QString> collectionNames;
  QHash<QString, std::vector<const CollectionMemberRecord*>> membersByBook;
  std::vector<CopyStates> states;                 // per request
  std::vector<const CopyStates*> readerForecasts;  // per snapshot reader
  QHash<QString, std::vector<const ReaderPositionRecord*>> positionsByDeviceBook;
  QHash<QString, QString> readerNames;
  std::vector<const DeviceProfile*> models;  // per snapshot reader, none for an unknown model
};

std::int64_t characterCount(const QString& text) { return static_cast<std::int64_t>(text.toUcs4().size()); }

}  // namespace

ReaderCapabilities assumedReaderCapabilities(const ReaderRecord& reader, std::uint32_t generation, std::uint64_t free,
                                             std::uint64_t total) {
  ReaderCapabilities caps;
  const DeviceProfile* model = DeviceProfile::profile(reader.profileId);
  caps.version = 1;
  caps.maxPayload = 4112;
  caps.window = 4;
  caps.profileNum = model ? model->num : 1;
  caps.geometry = model ? model->geometry : 1;
  caps.fontSet = reader.fontSet;
  caps.generation = generation;
  caps.free = free;
  caps.total = total;
  caps.updatePending = false;
  caps.deviceID = reader.deviceId;
  caps.firmware = reader.firmware;
  ReaderCapabilities::Features features;
  features.revision = 1;
  features.flags = 0x4F;
  features.maxBooks = 128;
  features.maxChunk = 4096;
  features.anchorVersion = 1;
  features.families = 1;
  caps.features = features;
  return caps;
}

ReaderCapabilities LibraryAssembler::assumedCapabilities(const ReaderRecord& reader) const {
  if (const auto it = snapshot.catalogs.constFind(reader.id); it != snapshot.catalogs.cend()) {
    return assumedReaderCapabilities(reader, static_cast<std::uint32_t>(it->observation.generation),
                                     static_cast<std::uint64_t>(it->observation.freeBytes),
                                     static_cast<std::uint64_t>(it->observation.totalBytes));
  }
  return assumedReaderCapabilities(reader, 0, 0, 0);
}

ReaderForecast LibraryAssembler::forecast(const ReaderRecord& reader, const CopyPlanner& copies) const {
  const auto open = caps.constFind(reader.id);
  const ReaderCapabilities capabilities = open != caps.cend() ? *open : assumedCapabilities(reader);
  ReaderForecast f =
      forecaster.forecast(reader.id, snapshot.deviceBooks(reader.id), capabilities, hasPack, snapshot, copies);
  if (!f.indexedBy(copies.bookPositions())) f.buildLookups(copies.bookPositions());
  return f;
}

std::vector<ReaderForecaster::Request> LibraryAssembler::requests() const {
  std::vector<ReaderForecaster::Request> requests;
  requests.reserve(snapshot.readers.size());
  for (const ReaderRecord& reader : snapshot.readers) {
    const auto open = caps.constFind(reader.id);
    requests.push_back({reader.id, snapshot.deviceBooks(reader.id), open != caps.cend() ? *open : assumedCapabilities(reader)});
  }
  return requests;
}

QHash<QString, ReaderForecast> LibraryAssembler::forecasts(const CopyPlanner& copies) const {
  const std::vector<ReaderForecaster::Request> requests = this->requests();
  std::vector<ReaderForecast> planned = forecaster.forecasts(requests, hasPack, snapshot, copies);
  QHash<QString, ReaderForecast> all;
  all.reserve(static_cast<qsizetype>(planned.size()));
  const QHash<QString, qsizetype>& positions = copies.bookPositions();
  eachBeside(planned, [&](ReaderForecast& f) {
    if (!f.indexedBy(positions)) f.buildLookups(positions);
  });
  for (std::size_t i = 0; i < planned.size() && i < requests.size(); ++i)
    all.emplace(requests[i].readerId, std::move(planned[i]));
  return all;
}

BookPlace LibraryAssembler::bookPlace(const BookPlaceRecord& place, const QHash<QString, QString>& readerNames) {
  const auto name = place.readerId ? readerNames.constFind(*place.readerId) : readerNames.cend();
  return {place.progress, place.place, name != readerNames.cend() ? *name : QStringLiteral("a reader"), place.readAt};
}

std::vector<Book> LibraryAssembler::books() const {
  // Let go with the forecasts, on a pool thread.
  auto planner = std::make_shared<const CopyPlanner>(snapshot, engine);
  const CopyPlanner& copies = *planner;
  Lookups l;
  // These groupings are read only by the per-book runs: a pool thread builds them while the
  // forecasts and the planner's questions are worked out here.
  auto group = [&] {
    for (const BookSourceRecord& s : snapshot.sources) l.sourcesByBook[s.bookId].push_back(&s);
    for (const CollectionRecord& c : snapshot.collections) l.collectionNames.insert(c.id, c.name);
    for (const CollectionMemberRecord& m : snapshot.members) l.membersByBook[m.bookId].push_back(&m);
    for (const ReaderPositionRecord& p : snapshot.positions) l.positionsByDeviceBook[p.deviceBookId].push_back(&p);
  };
  WorkBeside grouped(group);
  // Every book's editions, found once for the forecasts and the books alike.
  {
    std::vector<const BookRecord*> all;
    all.reserve(snapshot.books.size());
    for (const BookRecord& b : snapshot.books) all.push_back(&b);
    copies.learnBooks(all);
  }
  // The books show only each forecast's copy states.
  {
    const std::vector<ReaderForecaster::Request> asked = requests();
    l.states = forecaster.copyStates(asked, hasPack, snapshot, copies);
    QHash<QString, const CopyStates*> byReader;  // the last of a reader id, as in forecasts()
    for (std::size_t i = 0; i < l.states.size() && i < asked.size(); ++i) byReader.insert(asked[i].readerId, &l.states[i]);
    for (const ReaderRecord& r : snapshot.readers) {
      l.readerNames.insert(r.id, r.name);
      l.models.push_back(DeviceProfile::profile(r.profileId));
      l.readerForecasts.push_back(byReader.value(r.id));
    }
  }
  const std::vector<qsizetype>& positions = copies.positionsByIndex();
  const std::size_t readerCount = snapshot.readers.size();
  const std::size_t bookCount = snapshot.books.size();
  // Display texts of each reader, the same for every book.
  std::vector<std::optional<QString>> seenTexts;
  std::vector<QString> modelNames;
  std::optional<std::size_t> focusIndex;
  for (std::size_t i = 0; i < readerCount; ++i) {
    const ReaderRecord& r = snapshot.readers[i];
    if (focusReader == r.id) focusIndex = i;
    seenTexts.push_back(connected.contains(r.id) ? std::nullopt
                                                  : std::optional(relativeDayText(r.lastSeen, now, calendar)));
    modelNames.push_back(l.models[i] ? QString(l.models[i]->name).remove(QStringLiteral("Xteink ")) : QString());
  }
  static const std::vector<const BookSourceRecord*> noSources;

  // Whether each book's reports say it was hyphenated, books side by side: editions stored before
  // the answer was kept have their reports decoded until the preparation queue fills it in.
  std::vector<char> hyphenatedBooks(bookCount);
  eachBeside(hyphenatedBooks, [&](char& hyphenated) {
    const BookRecord& b = snapshot.books[static_cast<std::size_t>(&hyphenated - hyphenatedBooks.data())];
    const auto& editions = copies.learntEditions(b);
    hyphenated = std::any_of(editions.begin(), editions.end(),
                             [&](const auto& e) { return snapshot.reportHyphenated(*e.second); });
  });

  // First, on this thread, every question to the planner, which remembers its answers and so is
  // no thread's to share: each reader's default copy, and a copy of its own for each book that
  // has one on each reader it shows on. Language names too (locale look-ups are slow).
  struct ChosenCopy {
    PlannedCopy copy;
    QString appearance;
    int keyNumber;
  };
  std::vector<std::optional<ChosenCopy>> defaults(readerCount);
  std::vector<std::vector<std::optional<ChosenCopy>>> ownCopies(bookCount);  // by book, then reader; empty for defaults
  std::vector<qsizetype> bookPositions(bookCount);
  std::vector<QString> languages(bookCount);
  QHash<QString, QString> languageTexts[2];  // by hyphenation, then code
  for (std::size_t k = 0; k < bookCount; ++k) {
    const BookRecord& b = snapshot.books[k];
    const qsizetype position = bookPositions[k] = positions[k];
    const bool own = !copies.usesReaderDefault(b);
    if (own) ownCopies[k].resize(readerCount);
    for (std::size_t i = 0; i < readerCount; ++i) {
      const DeviceProfile* model = l.models[i];
      const CopyStates* forecastAt = l.readerForecasts[i];
      if (!model || !forecastAt || (!own && defaults[i]) || !forecastAt->mentions(position)) continue;
      const PlannedCopy planned = copies.copy(b, snapshot.readers[i], *model);
      (own ? ownCopies[k][i] : defaults[i]) =
          ChosenCopy{planned, appearanceText(planned.options, *model), copies.keyNumber(planned.key)};
    }
    QHash<QString, QString>& texts = languageTexts[hyphenatedBooks[k] ? 1 : 0];
    auto language = texts.constFind(b.language);
    if (language == texts.cend()) language = texts.insert(b.language, languageText(b.language, hyphenatedBooks[k] != 0));
    languages[k] = *language;
  }

  // Then the books side by side, in runs: from here on the planner is left alone, and the
  // snapshot and what was worked out above are only read. Each run has its own calendar (locale
  // and zone) and day texts, which remember what they were asked.
  std::vector<Book> result(bookCount);
  grouped.wait();
  const Lookups& lookups = l;
  // The reader texts every presence holds, copied for each run: runs side by side sharing one
  // copy all count references on the same few lines of memory and wait on each other for them.
  struct ReaderTexts {
    QString id, name, model, defaultAppearance;
    std::optional<QString> seen;
  };
  auto runTexts = [&] {
    auto own = [](const QString& text) { return text.isEmpty() ? text : QString(text.constData(), text.size()); };
    std::vector<ReaderTexts> texts(readerCount);
    for (std::size_t i = 0; i < readerCount; ++i) {
      const ReaderRecord& r = snapshot.readers[i];
      texts[i] = {own(r.id), own(r.name), own(modelNames[i]), defaults[i] ? own(defaults[i]->appearance) : QString(),
                  seenTexts[i] ? std::optional(own(*seenTexts[i])) : std::nullopt};
    }
    return texts;
  };
  auto assembleBook = [&](std::size_t k, DayTexts& days, const Calendar& runCalendar,
                          const std::vector<ReaderTexts>& readerTexts) {
    const BookRecord& b = snapshot.books[k];
    Book& book = result[k];
    book.id = b.id;
    book.title = b.title;
    book.author = b.authors;
    book.series = b.series;
    book.onReaders = b.onReaders;
    book.addedAt = b.addedAt;
    book.status = fromRawText<ReadingStatus>(b.readingStatus).value_or(ReadingStatus::unread);

    const auto& editions = copies.learntEditions(b);

    // Presences, one per reader with a known model and something to say about this book.
    std::optional<CopyStatus> focusStatus;
    const bool ownCopy = !ownCopies[k].empty();
    const qsizetype position = bookPositions[k];
    book.presences.reserve(readerCount);
    for (std::size_t i = 0; i < readerCount; ++i) {
      if (!lookups.models[i]) continue;
      const CopyStates* forecastAt = lookups.readerForecasts[i];
      if (!forecastAt) continue;
      std::optional<ReaderForecast::Status> state = forecastAt->status(position);
      if (!state) continue;

      const ChosenCopy& chosen = ownCopy ? *ownCopies[k][i] : *defaults[i];
      if (state->status == CopyStatus::preparing) {
        const auto jobAt = forecastAt->preparing.constFind(b.id);
        if (jobAt == forecastAt->preparing.cend() && b.problemMessage) continue;
        if (jobAt != forecastAt->preparing.cend() && waitingForSpace.contains(*jobAt)) {
          state->note = QStringLiteral("waiting for space");
        } else if (jobAt != forecastAt->preparing.cend()) {
          const double done = progress.value(*jobAt, 0.0);
          state->note = QString::number(static_cast<qint64>(std::trunc(done * 100))) + QLatin1Char('%');
        }
      }
      if (state->status == CopyStatus::on && !state->note) {
        const EditionRecord* edition = copies.learntEdition(b, chosen.keyNumber);
        if (edition && !edition->missingGlyphs.isEmpty())
          state->note = countText(characterCount(edition->missingGlyphs), QStringLiteral("letter missing"),
                                  QStringLiteral("letters missing"));
      }
      const bool showsSeen = state->status == CopyStatus::on || state->status == CopyStatus::kept;
      const ReaderTexts& texts = readerTexts[i];
      ReaderPresence presence{texts.id,    texts.name,
                              state->status, state->note,
                              showsSeen ? texts.seen : std::nullopt, texts.model,
                              ownCopy ? chosen.appearance : texts.defaultAppearance};
      if (focusIndex == i) focusStatus = presence.status;
      book.presences.push_back(std::move(presence));
    }
    const auto sourceAt = snapshot.originals.constFind(b.currentSource);
    book.originalMissing = absentOriginals.contains(b.currentSource) ||
                           (sourceAt != snapshot.originals.cend() && sourceAt->missingAt.has_value());
    book.originalDamaged = !book.originalMissing && sourceAt != snapshot.originals.cend() && sourceAt->damagedAt.has_value();
    if (book.originalDamaged) book.originalFoundAt = sourceAt->damagedAt;
    else if (book.originalMissing && sourceAt != snapshot.originals.cend() && sourceAt->missingAt)
      book.originalFoundAt = sourceAt->missingAt;
    else if (book.originalMissing && absentSince.contains(b.currentSource))
      book.originalFoundAt = absentSince.value(b.currentSource);
    book.copy = b.problemMessage || book.originalMissing || book.originalDamaged ? CopyStatus::attention
                                                                                  : focusStatus.value_or(CopyStatus::library);

    const auto placeAt = snapshot.places.constFind(b.id);
    const bool hasPlace = placeAt != snapshot.places.cend();
    book.progress = book.status == ReadingStatus::finished ? 100 : hasPlace ? placeAt->progress : 0;
    book.place = hasPlace ? placeAt->place : QString();
    if (hasPlace) book.lastPlace = bookPlace(*placeAt, lookups.readerNames);

    if (const auto members = lookups.membersByBook.constFind(b.id); members != lookups.membersByBook.cend()) {
      for (const CollectionMemberRecord* m : *members) {
        const auto name = lookups.collectionNames.constFind(m->collectionId);
        if (name != lookups.collectionNames.cend()) book.collections.push_back(*name);
      }
    }

    book.addedDaysAgo = std::max<std::int64_t>(days.daysAgo(b.addedAt), 0) + 1;
    book.language = languages[k];

    const auto originalAt = snapshot.originals.constFind(b.currentSource);
    if (originalAt != snapshot.originals.cend()) {
      book.format = originalAt->format;
      book.file = originalAt->fileName;
      book.size = byteCountText(originalAt->size, runCalendar.locale);
      book.verifiedAt = originalAt->verifiedAt ? *originalAt->verifiedAt : originalAt->importedAt;
    }
    book.cover = CoverStyle::forBook(b.id);
    book.savedCount = snapshot.savedCounts.value(b.id, 0);

    const auto sourcesAt = lookups.sourcesByBook.constFind(b.id);
    const std::vector<const BookSourceRecord*>& sources =
        sourcesAt == lookups.sourcesByBook.cend() ? noSources : *sourcesAt;
    book.hasOlderVersion = sources.size() > 1;
    std::vector<const BookSourceRecord*> older;
    for (const BookSourceRecord* s : sources)
      if (s->sourceSha256 != b.currentSource) older.push_back(s);
    std::stable_sort(older.begin(), older.end(),
                     [](const BookSourceRecord* x, const BookSourceRecord* y) { return x->addedAt > y->addedAt; });
    for (const BookSourceRecord* s : older) {
      const auto original = snapshot.originals.constFind(s->sourceSha256);
      if (original != snapshot.originals.cend()) book.olderFiles.push_back(original->fileName);
    }

    const EditionRecord* newest = nullptr;
    for (const auto& [number, e] : editions) {
      if (book.missingGlyphs.isEmpty() && !e->missingGlyphs.isEmpty()) book.missingGlyphs = e->missingGlyphs;
      if (!newest || e->preparedAt > newest->preparedAt) newest = e;
    }
    if (newest) book.previewPack = newest->packSha256;
    book.problem = b.problemMessage;
    book.trashed = b.trashedAt.has_value();
    book.sourceSHA256 = b.currentSource;

    // Places reported by readers for any original the book ever had, newest first.
    std::vector<const ReaderPositionRecord*> places;
    for (const BookSourceRecord* s : sources) {
      const auto at = lookups.positionsByDeviceBook.constFind(s->deviceBookId);
      if (at != lookups.positionsByDeviceBook.cend()) places.insert(places.end(), at->begin(), at->end());
    }
    std::stable_sort(places.begin(), places.end(), [](const ReaderPositionRecord* x, const ReaderPositionRecord* y) {
      return x->observedAt > y->observedAt;
    });
    for (const ReaderPositionRecord* p : places) {
      const auto name = lookups.readerNames.constFind(p->readerId);
      if (name == lookups.readerNames.cend()) continue;
      book.places.push_back(
          {p->readerId, *name, p->place, p->progress, "Collected " + days.relative(p->observedAt)});
    }
  };

  constexpr std::size_t runLength = 256;
  std::vector<std::size_t> runs;
  for (std::size_t first = 0; first < bookCount; first += runLength) runs.push_back(first);
  eachBeside(runs, [&](std::size_t first) {
    const Calendar runCalendar = calendar;
    DayTexts days(now, runCalendar);
    const std::vector<ReaderTexts> texts = runTexts();
    for (std::size_t k = first; k < std::min(first + runLength, bookCount); ++k)
      assembleBook(k, days, runCalendar, texts);
  });
  // The copy states hold facts per book and reader, the groupings a list per book: they go on a
  // pool thread while the caller moves on.
  letGoOffThread(std::move(l), std::move(planner));
  return result;
}

std::vector<Reader> LibraryAssembler::readers() const {
  std::vector<Reader> result;
  for (const ReaderRecord& r : snapshot.readers) {
    const DeviceProfile* model = DeviceProfile::profile(r.profileId);
    result.push_back({r.id, r.name, model ? model->name : r.profileId,
                      model ? QString::number(model->canvasWidth) + QStringLiteral(" \u00D7 ") +
                                  QString::number(model->canvasHeight)
                            : QString(),
                      relativeDayText(r.lastSeen, now, calendar),
                      model && model->touch ? QStringLiteral("ipad.landscape") : QStringLiteral("book.closed"),
                      r.profileId, r.deviceId, r.firmware, r.lastSeen});
  }
  return result;
}

std::vector<QString> LibraryAssembler::collections() const {
  std::vector<QString> names;
  for (const CollectionRecord& c : snapshot.collections) names.push_back(c.name);
  return names;
}

std::optional<std::uint64_t> parseAnchor(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  QStringView digits(*text);
  bool negative = false;
  if (digits.front() == QLatin1Char('+') || digits.front() == QLatin1Char('-')) {
    negative = digits.front() == QLatin1Char('-');
    digits = digits.mid(1);
  }
  if (digits.isEmpty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const QChar c : digits) {
    int digit;
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digit = c.unicode() - '0';
    else if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) digit = c.unicode() - 'a' + 10;
    else if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) digit = c.unicode() - 'A' + 10;
    else return std::nullopt;
    if (value > (UINT64_MAX >> 4)) return std::nullopt;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  if (negative && value != 0) return std::nullopt;
  return value;
}

std::vector<SavedItem> LibraryAssembler::savedItems(const std::vector<Book>& books,
                                                    const std::optional<QString>& replica) const {
  if (snapshot.saved.empty()) return {};
  // Only the books items were saved from are looked up, however large the library.
  QHash<QString, const Book*> booksById;
  for (const SavedItemRecord& s : snapshot.saved)
    if (s.bookId) booksById.insert(*s.bookId, nullptr);
  for (const Book& book : books)
    if (const auto at = booksById.find(book.id); at != booksById.end() && !*at) *at = &book;
  QHash<QString, QString> readerNames;
  for (const ReaderRecord& r : snapshot.readers) readerNames.insert(r.id, r.name);
  const QString here = replica.value_or(QString());
  static const std::vector<NoteRevisionRecord> noHeads;

  std::vector<SavedItem> items;
  items.reserve(snapshot.saved.size());
  for (const SavedItemRecord& s : snapshot.saved) {
    const auto headsAt = snapshot.noteHeads.constFind(s.id);
    const std::vector<NoteRevisionRecord>& heads = headsAt == snapshot.noteHeads.cend() ? noHeads : *headsAt;
    SavedItem item;
    item.id = s.id;
    item.bookID = s.bookId;
    item.readerID = s.readerId;
    item.savedAt = s.savedAt;
    for (const NoteRevisionRecord& h : heads) item.noteHeads.push_back(h.id);
    if (heads.size() >= 2) {
      for (const NoteRevisionRecord& h : heads) {
        const QString where = h.replicaId == here ? QStringLiteral("On this computer") : QStringLiteral("Elsewhere");
        item.versions.push_back({h.id, where + dot + dateTimeText(h.at, calendar), h.text});
      }
    }
    if (!heads.empty()) {
      const NoteRevisionRecord& newest = heads.front();
      item.noteLabel = (newest.replicaId == here ? QStringLiteral("Written here") : QStringLiteral("Written elsewhere")) +
                       dot + shortDayText(newest.at, calendar);
      item.note = newest.text;
    }
    const Book* book = s.bookId ? booksById.value(*s.bookId) : nullptr;
    item.book = book ? book->title : QStringLiteral("A book not in this library");
    item.author = book ? book->author : QString();
    item.kind = s.kind == QLatin1String("bookmark") ? SavedKind::bookmark : SavedKind::passage;
    item.before = s.prefix;
    item.quote = s.quote;
    item.after = s.suffix;
    item.place = s.place;
    const auto reader = s.readerId ? readerNames.constFind(*s.readerId) : readerNames.cend();
    item.from = reader != readerNames.cend() ? "Saved on " + *reader : QStringLiteral("Written here");
    item.collected = "Collected " + shortDayText(s.collectedAt, calendar);
    item.hasConflict = heads.size() > 1;
    item.approximate = s.location == QLatin1String("approximate");
    item.removed = false;
    item.anchor = parseAnchor(s.startAnchor);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace vesk::library
