/*
 * Answers a pass's questions about book copies from caches that fill on first use. What belongs to
 * a book sits in a slot at its index in the snapshot, found from the record's address, so the
 * snapshot must outlive the planner and its records must stay where they are. A book from
 * elsewhere has no slot and is mostly worked out afresh. The learnt functions only read, and need
 * learnBooks() to have run for their book first.
 */
#include "vesk/library/copy_planner.h"

#include "vesk/library/book_overrides.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/each_beside.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/library/reader_forecast.h"
#include "vesk/library/work_beside.h"

#include <functional>

namespace vesk::library {

// Each fact carries its own mark for being known, because an empty edition list is a valid answer.
// The jobs have no mark here: jobsIndexed_ covers them for all books at once.
struct CopyPlanner::BookFacts {
  std::int8_t usesDefault = -1;  // -1 not asked yet
  bool editionsFound = false;
  std::vector<std::pair<int, const EditionRecord*>> editions;  // key number and row, in snapshot order
  QString readerBookId;
  bool readerBookIdKnown = false;
  std::vector<std::pair<QString, QString>> jobs;  // preparation key, job id: the first job of each key
};

CopyPlanner::CopyPlanner(const LibrarySnapshot& snapshot, EngineIdentity engine)
    : snapshot_(snapshot), keys_(std::move(engine)) {}

// Defined here because destroying the vector of BookFacts needs the complete type, which the
// header only declares.
CopyPlanner::~CopyPlanner() = default;

CopyPlanner::BookFacts* CopyPlanner::facts(const BookRecord& book) const {
  const BookRecord* first = snapshot_.books.data();
  const BookRecord* end = first + snapshot_.books.size();
  // std::less orders pointers even when they belong to different arrays, where a plain < promises
  // nothing.
  if (std::less<const BookRecord*>()(&book, first) || !std::less<const BookRecord*>()(&book, end)) return nullptr;
  // Sized once for all books, so pointers to slots handed out earlier stay valid.
  if (facts_.empty()) facts_.resize(snapshot_.books.size());
  return &facts_[static_cast<std::size_t>(&book - first)];
}

PlannedCopy CopyPlanner::copy(const BookRecord& book, const ReaderRecord& reader, const DeviceProfile& model) const {
  const bool usesDefault = usesReaderDefault(book);
  if (usesDefault) {
    // The cache goes by the reader's address alone, so the profile is compared too: the same
    // reader asked about with another model is planned again, and the new copy replaces the kept
    // one.
    const auto it = readerDefaults_.constFind(&reader);
    if (it != readerDefaults_.cend() && it->options.profile == model.id) return *it;
  }
  const BookOverrides overrides = BookOverrides::of(book);
  PlannedCopy planned;
  planned.options = PrepareOptions::forProfile(model, snapshot_.resolvedAppearance(book.id, &reader, model));
  planned.options.title = overrides.title;
  planned.options.authors = overrides.authors;
  // Title and authors must be in the options by now, since the key is made from them.
  planned.key = keys_.key(planned.options);
  if (usesDefault) readerDefaults_.insert(&reader, planned);
  return planned;
}

// The answer is kept as 0 or 1 in the book's slot. A title or author edit, or an appearance of its
// own, is enough to take a book off the shared default.
bool CopyPlanner::usesReaderDefault(const BookRecord& book) const {
  BookFacts* known = facts(book);
  if (known && known->usesDefault >= 0) return known->usesDefault != 0;
  const BookOverrides overrides = BookOverrides::of(book);
  const bool usesDefault = !overrides.title && !overrides.authors && !snapshot_.hasOwnAppearance(book.id);
  if (known) known->usesDefault = usesDefault ? 1 : 0;
  return usesDefault;
}

int CopyPlanner::keyNumber(const QString& key) const {
  // The snapshot numbers the keys of its editions; a key no edition has comes after them.
  if (const int known = snapshot_.keyNumber(key); known >= 0) return known;
  auto it = keyNumbers_.constFind(key);
  // With 5 keys in the snapshot, the first unknown key gets 5 and the next 6. The size is read
  // before the insert, so numbers have no gaps.
  if (it == keyNumbers_.cend()) it = keyNumbers_.insert(key, snapshot_.keyCount() + static_cast<int>(keyNumbers_.size()));
  return *it;
}

// `known` must be the slot of this same book, as the list found here is kept in it. The entries
// point into the snapshot's editions.
const std::vector<std::pair<int, const EditionRecord*>>& CopyPlanner::editions(const BookRecord& book,
                                                                              BookFacts& known) const {
  if (!known.editionsFound) {
    const std::vector<qsizetype>& positions = snapshot_.editionPositions(book.currentSource);
    known.editions.reserve(positions.size());
    for (qsizetype i : positions)
      known.editions.emplace_back(snapshot_.editionKeyNumber(i), &snapshot_.editions[static_cast<std::size_t>(i)]);
    known.editionsFound = true;
  }
  return known.editions;
}

// Each book may be given only once: the work runs side by side without locks, and a repeated book
// would have two threads filling one slot.
void CopyPlanner::learnBooks(const std::vector<const BookRecord*>& books) const {
  if (books.empty() || snapshot_.books.empty()) return;
  // Done before the work is shared out; otherwise facts() would resize the vector from several
  // threads.
  if (facts_.empty()) facts_.resize(snapshot_.books.size());
  std::vector<const BookRecord*> unknown;  // books learnt already are left out
  unknown.reserve(books.size());
  for (const BookRecord* book : books)
    if (const BookFacts* known = facts(*book); !known || !known->editionsFound || !known->readerBookIdKnown)
      unknown.push_back(book);
  // Each book's facts are its own slot, and what fills them only reads the snapshot.
  eachBeside(unknown, [this](const BookRecord* book) {
    BookFacts* known = facts(*book);
    // A book that isn't the snapshot's gets this far, as it counts as unknown above, but has no
    // slot to fill.
    if (!known) return;
    editions(*book, *known);
    if (!known->readerBookIdKnown) {
      known->readerBookId = book->currentSource.left(16);
      known->readerBookIdKnown = true;
    }
  });
}

const EditionRecord* CopyPlanner::edition(const BookRecord& book, const QString& key) const {
  BookFacts* known = facts(book);
  if (!known) return snapshot_.edition(book.currentSource, key);
  for (const auto& [number, e] : editions(book, *known))
    if (e->preparationKey == key) return e;  // the earliest row, as the snapshot's lookup
  return nullptr;
}

// The number must come from keyNumber() of this planner. A key that no edition has gets a number
// past the snapshot's own, so it finds nothing.
const EditionRecord* CopyPlanner::edition(const BookRecord& book, int keyNumber) const {
  BookFacts* known = facts(book);
  if (!known) {
    for (qsizetype i : snapshot_.editionPositions(book.currentSource))
      if (snapshot_.editionKeyNumber(i) == keyNumber) return &snapshot_.editions[static_cast<std::size_t>(i)];
    return nullptr;
  }
  for (const auto& [number, e] : editions(book, *known))
    if (number == keyNumber) return e;
  return nullptr;
}

QString CopyPlanner::readerBookId(const BookRecord& book) const {
  BookFacts* known = facts(book);
  if (!known) return book.currentSource.left(16);
  if (!known->readerBookIdKnown) {
    known->readerBookId = book.currentSource.left(16);
    known->readerBookIdKnown = true;
  }
  return known->readerBookId;
}

// The book must be an element of the snapshot's books, not a copy of one, since its index comes
// from its address. Q_ASSERT checks this in debug builds only.
const QString& CopyPlanner::learntReaderBookId(const BookRecord& book) const {
  const std::size_t at = static_cast<std::size_t>(&book - snapshot_.books.data());
  Q_ASSERT(at < facts_.size() && facts_[at].readerBookIdKnown);
  return facts_[at].readerBookId;
}

const EditionRecord* CopyPlanner::learntEdition(const BookRecord& book, int keyNumber) const {
  for (const auto& [number, e] : learntEditions(book))
    if (number == keyNumber) return e;
  return nullptr;
}

const std::vector<std::pair<int, const EditionRecord*>>& CopyPlanner::learntEditions(const BookRecord& book) const {
  const std::size_t at = static_cast<std::size_t>(&book - snapshot_.books.data());
  Q_ASSERT(at < facts_.size() && facts_[at].editionsFound);
  return facts_[at].editions;
}

void CopyPlanner::learnTables() const {
  // Each table is its own member, and what fills it only reads the snapshot.
  WorkBeside owners([this] { bookOf(); }, !bookOf_);
  // This also fills positionsByIndex_, so the two must stay one piece of work.
  WorkBeside numbered([this] { bookPositions(); }, !bookPositions_);
  booksForReaders();
}

// Goes over all books once, which also settles each one's reader book id in its slot. Books whose
// sources share their first 16 digits are listed together, in snapshot order.
const std::vector<qsizetype>& CopyPlanner::booksWithReaderBookId(const QString& id) const {
  if (!booksByReaderBookId_) {
    booksByReaderBookId_.emplace();
    booksByReaderBookId_->reserve(static_cast<qsizetype>(snapshot_.books.size()));
    for (qsizetype i = 0; i < static_cast<qsizetype>(snapshot_.books.size()); ++i)
      (*booksByReaderBookId_)[readerBookId(snapshot_.books[static_cast<std::size_t>(i)])].push_back(i);
  }
  // Lets an unknown id return a reference too.
  static const std::vector<qsizetype> none;
  const auto it = booksByReaderBookId_->constFind(id);
  return it == booksByReaderBookId_->cend() ? none : *it;
}

bool CopyPlanner::packStored(const EditionRecord& edition, const std::function<bool(const QString&)>& hasPack) const {
  const EditionRecord* first = snapshot_.editions.data();
  const EditionRecord* end = first + snapshot_.editions.size();
  if (std::less<const EditionRecord*>()(&edition, first) || !std::less<const EditionRecord*>()(&edition, end))
    return hasPack(edition.packSha256);
  if (packStored_.empty()) packStored_.assign(snapshot_.editions.size(), -1);
  std::int8_t& known = packStored_[static_cast<std::size_t>(&edition - first)];
  // The first answer stands for the rest of the pass: a pack stored or removed later isn't
  // noticed, and another predicate isn't asked. Editions from outside the snapshot are asked about
  // each time.
  if (known < 0) known = hasPack(edition.packSha256) ? 1 : 0;
  return known != 0;
}

void CopyPlanner::indexJobs() const {
  // Set before the early return, so that having nothing to index also counts as done.
  jobsIndexed_ = true;
  if (snapshot_.activePreparations.empty() || snapshot_.books.empty()) return;
  // Several books may share a source, and a job for it then counts for each of them.
  QHash<QString, std::vector<qsizetype>> booksBySource;
  for (qsizetype i = 0; i < static_cast<qsizetype>(snapshot_.books.size()); ++i)
    booksBySource[snapshot_.books[static_cast<std::size_t>(i)].currentSource].push_back(i);
  const QString prefix = QStringLiteral("prepare:");
  for (const JobRecord& job : snapshot_.activePreparations) {
    if (!job.dedupeKey || !job.dedupeKey->startsWith(prefix)) continue;
    // "prepare:ab:k:x" is tried as source "ab" with key "k:x", then as source "ab:k" with key "x";
    // only splits whose source belongs to a book are kept.
    const QString& dedupe = *job.dedupeKey;
    // Every split at a colon names a source and a key; a source holds no colon in practice,
    // but each split is tried so that the match is exactly the dedupe key's text.
    for (qsizetype colon = dedupe.indexOf(QLatin1Char(':'), prefix.size()); colon >= 0;
         colon = dedupe.indexOf(QLatin1Char(':'), colon + 1)) {
      const auto books = booksBySource.constFind(dedupe.mid(prefix.size(), colon - prefix.size()));
      if (books == booksBySource.cend()) continue;
      const QString key = dedupe.mid(colon + 1);
      for (qsizetype i : *books) {
        if (facts_.empty()) facts_.resize(snapshot_.books.size());
        std::vector<std::pair<QString, QString>>& jobs = facts_[static_cast<std::size_t>(i)].jobs;
        // The first job of a dedupe key wins.
        if (std::none_of(jobs.begin(), jobs.end(), [&](const auto& j) { return j.first == key; }))
          jobs.emplace_back(key, job.id);
      }
    }
  }
}

const QString* CopyPlanner::preparingJob(const BookRecord& book, const QString& key) const {
  if (snapshot_.activePreparations.empty()) return nullptr;
  BookFacts* known = facts(book);
  // Without a slot, the whole dedupe key is put together and the jobs are searched in order, which
  // gives the same first match.
  if (!known) {
    const QString dedupe = QStringLiteral("prepare:") + book.currentSource + QLatin1Char(':') + key;
    for (const JobRecord& job : snapshot_.activePreparations)
      if (job.dedupeKey == dedupe) return &job.id;
    return nullptr;
  }
  // `known` stays valid through this call: facts() has already sized the vector, so indexing
  // doesn't resize it.
  if (!jobsIndexed_) indexJobs();
  for (const auto& [jobKey, id] : known->jobs)
    if (jobKey == key) return &id;
  return nullptr;
}

const std::vector<const BookRecord*>& CopyPlanner::booksForReaders() const {
  // The namespace is needed, as the plain name would find this member instead of the free
  // function.
  if (!booksForReaders_) booksForReaders_ = library::booksForReaders(snapshot_);
  return *booksForReaders_;
}

const QSet<QString>& CopyPlanner::bookIdsForReaders() const {
  if (!bookIdsForReaders_) {
    bookIdsForReaders_.emplace();
    bookIdsForReaders_->reserve(static_cast<qsizetype>(booksForReaders().size()));
    for (const BookRecord* book : booksForReaders()) bookIdsForReaders_->insert(book->id);
  }
  return *bookIdsForReaders_;
}

const QHash<QString, QString>& CopyPlanner::bookOf() const {
  if (!bookOf_) {
    bookOf_.emplace();
    bookOf_->reserve(static_cast<qsizetype>(snapshot_.sources.size()));
    // QHash::insert would replace an earlier row's book, hence the check.
    for (const BookSourceRecord& source : snapshot_.sources)
      if (!bookOf_->contains(source.deviceBookId)) bookOf_->insert(source.deviceBookId, source.bookId);
  }
  return *bookOf_;
}

const QHash<QString, qsizetype>& CopyPlanner::bookPositions() const {
  if (!bookPositions_) {
    bookPositions_.emplace();
    bookPositions_->reserve(static_cast<qsizetype>(snapshot_.books.size()));
    positionsByIndex_.resize(snapshot_.books.size());
    for (qsizetype i = 0; i < static_cast<qsizetype>(snapshot_.books.size()); ++i) {
      const QString& id = snapshot_.books[static_cast<std::size_t>(i)].id;
      // For books with ids x, y, x the table holds x at 0 and y at 1, and the positions by index
      // are 0, 1, 0.
      auto at = bookPositions_->constFind(id);
      if (at == bookPositions_->cend()) at = bookPositions_->insert(id, i);
      positionsByIndex_[static_cast<std::size_t>(i)] = *at;
    }
  }
  return *bookPositions_;
}

const std::vector<qsizetype>& CopyPlanner::positionsByIndex() const {
  // Called for its side effect: it fills the vector returned next.
  bookPositions();
  return positionsByIndex_;
}

}  // namespace vesk::library
