#include "vesk/library/library_snapshot.h"

#include "vesk/database/database_connection.h"
#include "vesk/database/spare_reads.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/hash_helpers.h"
#include "vesk/library/preparation_report.h"
#include "vesk/library/work_beside.h"

#include <algorithm>
#ifdef __linux__
#include <sys/mman.h>
#endif
#include <functional>
#include <iterator>
#include <limits>
#include <string>

namespace vesk::library {
namespace {

QString appearanceKey(AppearanceRecord::Scope scope, const QString& subject) {
  return vesk::rawText(scope) + QLatin1Char('\n') + subject;
}

PartialAppearance readRow(const AppearanceRecord& row) {
  PartialAppearance out;
  // Sizes below the smallest step the readers draw well read as 14.
  if (row.size) out.size = std::max<qint64>(*row.size, 14);
  if (row.margins) out.margins = PrepareOptions::marginsFromRawText(*row.margins);
  if (row.footer) out.footer = PrepareOptions::footerFromRawText(*row.footer);
  return out;
}

// The change counter of every table that has one working: its row and its three triggers. A
// table rebuilt by a later schema change loses its triggers with it and is then read every time.
QHash<QString, qint64> tableVersions(DatabaseConnection& db) {
  QHash<QString, qint64> versions;
  if (!db.tableExists("table_version")) return versions;
  db.forEachRow(
      "SELECT v.name, v.version FROM table_version v\n"
      "WHERE (SELECT COUNT(*) FROM sqlite_schema t WHERE t.type = 'trigger' AND t.tbl_name = v.name AND t.name IN\n"
      "       (v.name || '_version_insert', v.name || '_version_update', v.name || '_version_delete')) = 3",
      [&](const SqlStatement& row) { versions.insert(row.text(0), row.integer(1)); });
  return versions;
}

// Room for `count` rows. Fresh memory costs a page fault per page on first touch, most of the
// cost of moving the rows of a large table in: a large buffer asks for huge pages instead.
template <class R>
void reserveLarge(std::vector<R>& rows, std::size_t count) {
  rows.reserve(count);
#ifdef __linux__
  constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(rows.data());
  const std::uintptr_t from = (begin + huge - 1) & ~(huge - 1), to = (begin + rows.capacity() * sizeof(R)) & ~(huge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

// A large table read whole, with nothing to take from an earlier snapshot: its rows in rowid
// ranges that several connections can read at once, joined in rowid order afterwards, the same
// rows in the same order as its one statement gives.
template <class R>
class WholeTable {
 public:
  WholeTable(const char* table, const char* condition) : table_(table), condition_(condition) {}

  const char* table() const { return table_; }
  // Rowids from the lowest to the highest, 0 for an empty table or one too sparse to split.
  quint64 span() const {
    if (last_ < first_) return 0;
    const quint64 span = static_cast<quint64>(last_) - static_cast<quint64>(first_) + 1;
    return span > quint64(1) << 62 ? 0 : span;
  }

  // The lowest and highest rowid, found through the table's key without reading its rows.
  void findBounds(DatabaseConnection& db) {
    const std::string t = quotedIdentifier(table_);
    db.forEachRow("SELECT (SELECT MIN(rowid) FROM " + t + "), (SELECT MAX(rowid) FROM " + t + ")",
                  [&](const SqlStatement& row) {
                    if (row.isNull(0) || row.isNull(1)) return;
                    first_ = row.integer(0);
                    last_ = row.integer(1);
                  });
  }

  // Ranges of about `rowsPerPart` rowids each (wider where the rowids are so sparse that there
  // would be too many), appended to `parts`.
  void split(qint64 rowsPerPart, std::vector<SpareReads::Part>& parts) {
    constexpr quint64 maximumParts = 64;
    const quint64 total = span(), perPart = static_cast<quint64>(std::max<qint64>(rowsPerPart, 1));
    const quint64 width = std::max(perPart, (total + maximumParts - 1) / maximumParts);
    const quint64 count = std::max<quint64>(1, (total + width - 1) / width);
    ranges_.resize(count);
    for (quint64 i = 0; i < count; ++i) {
      const qint64 from = first_ + static_cast<qint64>(i * width);
      const qint64 to = i + 1 == count ? last_ : from + static_cast<qint64>(width - 1);
      const std::size_t room = static_cast<std::size_t>(std::min(width, perPart));
      parts.push_back([this, i, from, to, room](DatabaseConnection& db) {
        ranges_[static_cast<std::size_t>(i)] = read(db, from, to, room);
      });
    }
  }

  // The ranges' rows in rowid order.
  std::vector<R> joined() {
    if (ranges_.size() == 1) return std::move(ranges_.front());
    std::size_t total = 0;
    for (const std::vector<R>& range : ranges_) total += range.size();
    std::vector<R> rows;
    reserveLarge(rows, total);
    for (std::vector<R>& range : ranges_) std::move(range.begin(), range.end(), std::back_inserter(rows));
    ranges_.clear();
    return rows;
  }

 private:
  std::vector<R> read(DatabaseConnection& db, qint64 from, qint64 to, std::size_t room) const {
    std::string sql = "SELECT * FROM " + quotedIdentifier(table_) + " WHERE ";
    if (*condition_) sql += std::string("(") + condition_ + ") AND ";
    sql += "rowid BETWEEN ? AND ? ORDER BY rowid";
    const DatabaseValue bounds[] = {toDatabaseValue(from), toDatabaseValue(to)};
    SqlStatement statement = db.query(sql, bounds);
    std::vector<R> rows;
    rows.reserve(room);
    const RecordReader<R> reader(statement);
    while (statement.step()) rows.push_back(reader.read(statement));
    return rows;
  }

  const char* table_;
  const char* condition_;
  qint64 first_ = 0, last_ = -1;
  std::vector<std::vector<R>> ranges_;
};

}  // namespace

LibrarySnapshot LibrarySnapshot::load(DatabaseConnection& db) { return load(db, empty()); }

LibrarySnapshot LibrarySnapshot::load(DatabaseConnection& db, const LibrarySnapshot& previous) {
  return load(db, previous, rowsPerPart);
}

LibrarySnapshot LibrarySnapshot::load(DatabaseConnection& db, const LibrarySnapshot& previous, qint64 rowsPerPart) {
  const LibrarySnapshot& p = previous;
  LibrarySnapshot s;
  s.versions_ = tableVersions(db);
  // Whether a table reads as it did for `previous`: both saw the same working counter.
  auto unchanged = [&](QLatin1StringView name) {
    const QString table(name);
    const auto now = s.versions_.constFind(table);
    const auto then = p.versions_.constFind(table);
    return now != s.versions_.cend() && then != p.versions_.cend() && *now == *then;
  };
  using namespace Qt::Literals::StringLiterals;

  // The larger tables that didn't change are copied on a pool thread while the others are read
  // here; each is a member of its own, which only that thread touches until the copy is done.
  const bool booksUnchanged = unchanged("book"_L1), sourcesUnchanged = unchanged("book_source"_L1),
             originalsUnchanged = unchanged("original"_L1), editionsUnchanged = unchanged("edition"_L1),
             positionsUnchanged = unchanged("reader_position"_L1);
  auto copyUnchanged = [&] {
    if (booksUnchanged) s.books = p.books;
    if (sourcesUnchanged) s.sources = p.sources;
    if (originalsUnchanged) s.originalRows_ = p.originalRows_;
    if (editionsUnchanged) s.editions = p.editions;
    if (positionsUnchanged) s.positions = p.positions;
  };
  // Inside a read block, work beside runs on its pool's spare threads, which last as long as the
  // block.
  DatabasePool* const lending = DatabasePool::lending(db);
  QThreadPool* const besideThreads = lending ? &lending->spareThreads() : WorkThreads::helpers();
  WorkBeside copied(copyUnchanged,
                    booksUnchanged || sourcesUnchanged || originalsUnchanged || editionsUnchanged || positionsUnchanged,
                    besideThreads);

  // The large tables read whole, with no earlier rows to take, are split into rowid ranges that
  // spare readers of the pool read beside this connection while it reads the rest. A spare
  // reader's rows count only when it sees the same change counters as this transaction; a table
  // without a working counter is read here.
  WholeTable<BookRecord> wholeBooks("book", "removed_at IS NULL");
  WholeTable<BookSourceRecord> wholeSources("book_source", "");
  WholeTable<OriginalRecord> wholeOriginals("original", "");
  WholeTable<EditionRecord> wholeEditions("edition", "");
  WholeTable<ReaderPositionRecord> wholePositions("reader_position", "is_current = 1");
  auto whole = [&](bool unchangedTable, const char* table, bool nothingEarlier) {
    return !unchangedTable && nothingEarlier && s.versions_.contains(QLatin1StringView(table));
  };
  bool booksWhole = whole(booksUnchanged, "book", p.books.empty()),
       sourcesWhole = whole(sourcesUnchanged, "book_source", p.sources.empty()),
       originalsWhole = whole(originalsUnchanged, "original", p.originalRows_.empty()),
       editionsWhole = whole(editionsUnchanged, "edition", p.editions.empty()),
       positionsWhole = whole(positionsUnchanged, "reader_position", p.positions.empty());
  // Biggest first, so that the last parts taken are short.
  std::vector<std::pair<quint64, std::function<void(std::vector<SpareReads::Part>&)>>> splits;
  std::vector<QLatin1StringView> splitTables;
  quint64 span = 0;
  auto consider = [&](bool& wanted, auto& table) {
    if (!wanted) return;
    table.findBounds(db);
    // An empty table is as quickly read here.
    if (table.span() == 0) {
      wanted = false;
      return;
    }
    span += table.span();
    splitTables.push_back(QLatin1StringView(table.table()));
    splits.emplace_back(table.span(), [&table, rowsPerPart](std::vector<SpareReads::Part>& parts) {
      table.split(rowsPerPart, parts);
    });
  };
  consider(editionsWhole, wholeEditions);
  consider(booksWhole, wholeBooks);
  consider(positionsWhole, wholePositions);
  consider(originalsWhole, wholeOriginals);
  consider(sourcesWhole, wholeSources);
  std::stable_sort(splits.begin(), splits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<SpareReads::Part> parts;
  for (const auto& [size, splitInto] : splits) splitInto(parts);
  // What fits in one part isn't worth a second connection.
  const bool worthSplitting = span > static_cast<quint64>(rowsPerPart) && parts.size() > 1;
  SpareReads spare(db, worthSplitting ? static_cast<int>(std::min<std::size_t>(parts.size() - 1, maximumSpareReaders)) : 0);
  const bool split = spare.helpers() > 0;
  if (split) {
    spare.start(std::move(parts), [&](DatabaseConnection& helper) {
      const QHash<QString, qint64> seen = tableVersions(helper);
      return std::all_of(splitTables.begin(), splitTables.end(), [&](QLatin1StringView table) {
        const QString name(table);
        return seen.contains(name) && seen.value(name) == s.versions_.value(name);
      });
    });
  }

  if (!booksUnchanged && !(split && booksWhole))
    s.books = db.fetchAllReusing(p.books, "SELECT * FROM book WHERE removed_at IS NULL");
  if (!sourcesUnchanged && !(split && sourcesWhole))
    s.sources = db.fetchAllReusing(p.sources, "SELECT * FROM book_source");
  if (!originalsUnchanged && !(split && originalsWhole))
    s.originalRows_ = db.fetchAllReusing(p.originalRows_, "SELECT * FROM original");
  if (!editionsUnchanged && !(split && editionsWhole))
    s.editions = db.fetchAllReusing(p.editions, "SELECT * FROM edition");
  s.collections = unchanged("collection"_L1)
                      ? p.collections
                      : db.fetchAllReusing(p.collections,
                                           "SELECT * FROM collection WHERE removed_at IS NULL ORDER BY sort_index, created_at");
  s.members = unchanged("collection_member"_L1)
                  ? p.members
                  : db.fetchAllReusing(p.members, "SELECT * FROM collection_member WHERE removed_at IS NULL");
  s.readers = unchanged("reader"_L1)
                  ? p.readers
                  : db.fetchAllReusing(p.readers, "SELECT * FROM reader WHERE removed_at IS NULL ORDER BY first_seen");
  s.readerRemovals = unchanged("reader_removal"_L1)
                         ? p.readerRemovals
                         : db.fetchAllReusing(p.readerRemovals, "SELECT * FROM reader_removal WHERE cleared_at IS NULL");
  if (unchanged("catalog_observation"_L1) && unchanged("catalog_entry"_L1)) {
    s.catalogs = p.catalogs;
  } else {
    // The newest observation is the highest id, not the latest observed_at.
    for (CatalogObservationRecord& observation : db.fetchAll<CatalogObservationRecord>(
             "SELECT * FROM catalog_observation o\n"
             "WHERE o.id = (SELECT MAX(id) FROM catalog_observation WHERE reader_id = o.reader_id)")) {
      static const std::vector<CatalogEntryRecord> none;
      const auto earlier = p.catalogs.constFind(observation.readerId);
      std::vector<CatalogEntryRecord> entries =
          db.fetchAllReusing(earlier == p.catalogs.cend() ? none : earlier->entries,
                             "SELECT * FROM catalog_entry WHERE observation_id = ?", observation.id.value_or(0));
      const QString reader = observation.readerId;
      s.catalogs.insert(reader, Catalog{std::move(observation), std::move(entries)});
    }
  }
  if (!positionsUnchanged && !(split && positionsWhole))
    s.positions = db.fetchAllReusing(p.positions, "SELECT * FROM reader_position WHERE is_current = 1");
  const bool savedUnchanged = unchanged("saved_item"_L1);
  if (savedUnchanged) {
    s.savedCounts = p.savedCounts;
    s.saved = p.saved;
  } else {
    db.forEachRow(
        "SELECT book_id, COUNT(*) AS n FROM saved_item WHERE removed_at IS NULL AND book_id IS NOT NULL GROUP BY book_id",
        [&](const SqlStatement& row) {
          const int book = row.columnIndex("book_id"), n = row.columnIndex("n");
          if (!row.isNull(n)) s.savedCounts.insert(row.text(book), row.integer(n));
        });
    s.saved = db.fetchAllReusing(p.saved, "SELECT * FROM saved_item WHERE removed_at IS NULL ORDER BY saved_at DESC");
  }
  if (unchanged("job"_L1)) {
    s.activePreparations = p.activePreparations;
    s.recentJobs = p.recentJobs;
  } else {
    // The job being worked on first, then the waiting ones in the order the queue takes them
    // (jobs queued in the same millisecond in the order they were written).
    s.activePreparations = db.fetchAllReusing(
        p.activePreparations,
        "SELECT * FROM job WHERE kind = 'prepare' AND state IN ('queued', 'running') "
        "ORDER BY state = 'running' DESC, priority DESC, created_at ASC, rowid ASC");
    s.recentJobs = db.fetchAllReusing(
        p.recentJobs, "SELECT * FROM job WHERE finished_at IS NOT NULL ORDER BY finished_at DESC LIMIT 20");
  }
  const bool appearanceUnchanged = unchanged("appearance"_L1);
  s.appearance = appearanceUnchanged ? p.appearance : db.fetchAllReusing(p.appearance, "SELECT * FROM appearance");
  if (unchanged("book_place"_L1)) {
    s.placeRows_ = p.placeRows_;
    s.places = p.places;
  } else {
    s.placeRows_ = db.fetchAllReusing(p.placeRows_, "SELECT * FROM book_place");
    for (const BookPlaceRecord& place : s.placeRows_)
      if (!s.places.contains(place.bookId)) s.places.insert(place.bookId, place);
  }
  if (unchanged("note_revision"_L1)) {
    s.noteRows_ = p.noteRows_;
    s.noteHeads = p.noteHeads;
  } else {
    s.noteRows_ = db.fetchAllReusing(p.noteRows_, "SELECT * FROM note_revision WHERE superseded = 0 ORDER BY at DESC");
    for (const NoteRevisionRecord& revision : s.noteRows_) s.noteHeads[revision.savedItemId].push_back(revision);
  }
  s.reports_ = p.reports_;
  if (!s.reports_) s.reports_ = std::make_shared<HyphenatedReports>();
  if (split) {
    spare.finish();
    if (editionsWhole) s.editions = wholeEditions.joined();
  }
  // The editions' lookups are built beside the rest, which touches no edition.
  WorkBeside editionsIndexed([&] { if (!editionsUnchanged) s.indexEditions(); }, !editionsUnchanged, besideThreads);
  if (split) {
    if (booksWhole) s.books = wholeBooks.joined();
    if (sourcesWhole) s.sources = wholeSources.joined();
    if (originalsWhole) s.originalRows_ = wholeOriginals.joined();
    if (positionsWhole) s.positions = wholePositions.joined();
  }
  if (originalsUnchanged) {
    s.originals = p.originals;
  } else {
    s.originals.reserve(static_cast<qsizetype>(s.originalRows_.size()));
    for (const OriginalRecord& original : s.originalRows_) s.originals.insert(original.sha256, original);
  }
  copied.wait();
  // The lookups of a list taken whole are the earlier ones.
  if (editionsUnchanged) {
    s.editionIndex_ = p.editionIndex_;
    s.editionKeys_ = p.editionKeys_;
    s.keyNumbers_ = p.keyNumbers_;
    s.hyphenatedAnswers_ = p.hyphenatedAnswers_;
  }
  if (appearanceUnchanged) {
    s.appearanceIndex_ = p.appearanceIndex_;
    s.booksWithAppearance_ = p.booksWithAppearance_;
  } else {
    s.indexAppearance();
  }
  editionsIndexed.wait();
  return s;
}

const LibrarySnapshot& LibrarySnapshot::empty() {
  static const LibrarySnapshot snapshot;
  return snapshot;
}

void LibrarySnapshot::index() {
  if (!reports_) reports_ = std::make_shared<HyphenatedReports>();
  indexEditions();
  indexAppearance();
}

void LibrarySnapshot::indexEditions() {
  hyphenatedAnswers_ = std::make_shared<std::vector<std::atomic<std::int8_t>>>(editions.size());
  editionIndex_.clear();
  editionIndex_.reserve(static_cast<qsizetype>(editions.size()));
  editionKeys_.clear();
  editionKeys_.reserve(editions.size());
  keyNumbers_.clear();
  for (qsizetype i = 0; i < static_cast<qsizetype>(editions.size()); ++i) {
    const EditionRecord& e = editions[static_cast<std::size_t>(i)];
    editionIndex_[e.sourceSha256].push_back(i);
    auto number = keyNumbers_.constFind(e.preparationKey);
    if (number == keyNumbers_.cend())
      number = keyNumbers_.insert(e.preparationKey, static_cast<int>(keyNumbers_.size()));
    editionKeys_.push_back(*number);
  }
}

void LibrarySnapshot::indexAppearance() {
  appearanceIndex_.clear();
  booksWithAppearance_.clear();
  for (qsizetype i = 0; i < static_cast<qsizetype>(appearance.size()); ++i) {
    const AppearanceRecord& row = appearance[static_cast<std::size_t>(i)];
    insertFirst(appearanceIndex_, appearanceKey(row.scope, row.subject), i);
    if (row.scope == AppearanceRecord::Scope::book) booksWithAppearance_.insert(row.subject);
    if (row.scope == AppearanceRecord::Scope::bookReader) booksWithAppearance_.insert(row.subject.section(QLatin1Char('/'), 0, 0));
  }
}

bool LibrarySnapshot::reportHyphenated(const EditionRecord& edition) const {
  if (edition.hyphenated) return *edition.hyphenated;
  if (!reports_) return HyphenatedReports::decode(edition.report);
  const EditionRecord* first = editions.data();
  const std::less<const EditionRecord*> before;
  if (!hyphenatedAnswers_ || hyphenatedAnswers_->size() != editions.size() || before(&edition, first) ||
      !before(&edition, first + editions.size()))
    return reports_->hyphenated(edition);
  std::atomic<std::int8_t>& answer = (*hyphenatedAnswers_)[static_cast<std::size_t>(&edition - first)];
  std::int8_t known = answer.load(std::memory_order_relaxed);
  if (known == 0) {
    // Two threads asking at once both get the same answer and store it.
    known = reports_->hyphenated(edition) ? 2 : 1;
    answer.store(known, std::memory_order_relaxed);
  }
  return known == 2;
}

const EditionRecord* LibrarySnapshot::edition(const QString& source, const QString& key) const {
  const auto it = editionIndex_.constFind(source);
  if (it == editionIndex_.cend()) return nullptr;
  // The earlier row stays should a source and key ever repeat.
  for (qsizetype i : *it)
    if (editions[static_cast<std::size_t>(i)].preparationKey == key) return &editions[static_cast<std::size_t>(i)];
  return nullptr;
}

std::vector<const EditionRecord*> LibrarySnapshot::editionsOf(const QString& source) const {
  std::vector<const EditionRecord*> out;
  for (qsizetype i : editionPositions(source)) out.push_back(&editions[static_cast<std::size_t>(i)]);
  return out;
}

const std::vector<qsizetype>& LibrarySnapshot::editionPositions(const QString& source) const {
  static const std::vector<qsizetype> none;
  const auto it = editionIndex_.constFind(source);
  return it == editionIndex_.cend() ? none : *it;
}

bool LibrarySnapshot::holdsSameContent(const QString& pack, const EditionRecord& edition) const {
  if (pack == edition.packSha256) return true;
  if (!edition.contentSha256) return false;
  return std::any_of(editions.begin(), editions.end(), [&](const EditionRecord& other) {
    return other.packSha256 == pack && other.contentSha256 == edition.contentSha256;
  });
}

std::optional<LibrarySnapshot::ReadMetadata> LibrarySnapshot::readMetadata(const BookRecord& book) const {
  const EditionRecord* newest = nullptr;
  for (const EditionRecord* e : editionsOf(book.currentSource))
    if (!newest || e->preparedAt > newest->preparedAt) newest = e;
  if (!newest) return std::nullopt;
  const std::optional<PreparationReport> report = PreparationReport::fromJson(newest->report);
  if (!report) return std::nullopt;
  return ReadMetadata{report->title, report->sortTitle.isEmpty() ? report->title : report->sortTitle, report->authors,
                      report->sortAuthor};
}

PartialAppearance LibrarySnapshot::appearanceRow(AppearanceRecord::Scope scope, const QString& subject) const {
  const auto it = appearanceIndex_.constFind(appearanceKey(scope, subject));
  return it == appearanceIndex_.cend() ? PartialAppearance{} : readRow(appearance[static_cast<std::size_t>(*it)]);
}

PartialAppearance LibrarySnapshot::resolvedAppearance(const QString& bookId, const ReaderRecord* reader,
                                              const DeviceProfile& profile) const {
  using Scope = AppearanceRecord::Scope;
  if (appearance.empty()) return {};
  // Most specific first; the first row that sets a field decides it.
  std::vector<PartialAppearance> rows;
  if (reader) {
    rows.push_back(appearanceRow(Scope::bookReader, bookId + QLatin1Char('/') + reader->id));
    rows.push_back(appearanceRow(Scope::reader, reader->id));
  }
  rows.push_back(appearanceRow(Scope::book, bookId));
  rows.push_back(appearanceRow(Scope::profile, profile.id));
  PartialAppearance merged;
  for (const PartialAppearance& row : rows) {
    if (!merged.size) merged.size = row.size;
    if (!merged.margins) merged.margins = row.margins;
    if (!merged.footer) merged.footer = row.footer;
  }
  return merged;
}

std::vector<DeviceBook> LibrarySnapshot::deviceBooks(const QString& readerId) const {
  std::vector<DeviceBook> books;
  const auto it = catalogs.constFind(readerId);
  if (it == catalogs.cend()) return books;
  books.reserve(it->entries.size());
  for (const CatalogEntryRecord& entry : it->entries) {
    books.push_back({entry.deviceBookId, static_cast<std::uint32_t>(std::clamp<qint64>(entry.size, 0, std::numeric_limits<std::uint32_t>::max())), entry.packSha256, entry.committed,
                     entry.present, entry.handCopy, entry.unreadable});
  }
  return books;
}

}  // namespace vesk::library
