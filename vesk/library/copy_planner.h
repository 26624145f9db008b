#pragma once

#include "vesk/library/engine_identity.h"
#include "vesk/library/prepare_options.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vesk {
struct BookRecord;
struct EditionRecord;
struct ReaderRecord;
}  // namespace vesk

namespace vesk::library {

struct DeviceProfile;
struct LibrarySnapshot;

// The options and preparation key of a book's copy for a reader: the resolved appearance, the
// model's defaults and the person's title and authors, exactly as preparation plans them.
struct PlannedCopy {
  PrepareOptions options;
  QString key;
};

// Plans copies for one pass over a snapshot. Nearly every book takes its reader's default, so
// that copy is resolved and hashed once per reader; what the pass asks of every book on every
// reader (its editions, whether it takes the default, its reader book id) is worked out once
// per book and kept by the book's position in the snapshot. Not thread-safe: one pass, one
// thread.
class CopyPlanner {
 public:
  CopyPlanner(const LibrarySnapshot& snapshot, EngineIdentity engine);
  ~CopyPlanner();

  PlannedCopy copy(const BookRecord& book, const ReaderRecord& reader, const DeviceProfile& model) const;
  // Whether the book's copies are its readers' default ones: no appearance rows of its own and
  // no title or authors of the person's.
  bool usesReaderDefault(const BookRecord& book) const;
  // The edition of `book`'s current source under `key`, as LibrarySnapshot::edition answers; the
  // book's editions are found once per pass however many readers ask.
  const EditionRecord* edition(const BookRecord& book, const QString& key) const;
  const EngineIdentity& engine() const { return keys_.engine(); }
  // booksForReaders() of the snapshot, computed once per pass.
  const std::vector<const BookRecord*>& booksForReaders() const;
  // The ids of those books.
  const QSet<QString>& bookIdsForReaders() const;
  // Reader book id (of every source) → library book id; the first source row wins.
  const QHash<QString, QString>& bookOf() const;

  // Book id → the book's position in the snapshot's books, shared by every forecast of a pass.
  const QHash<QString, qsizetype>& bookPositions() const;
  // bookPositions() of each of the snapshot's books, by its index there: its own index, or
  // that of the first book of its id.
  const std::vector<qsizetype>& positionsByIndex() const;

  // For the forecasts: preparation keys as small numbers, so that a book's edition for a
  // reader is found without comparing key texts. Equal texts get equal numbers.
  int keyNumber(const QString& key) const;
  // edition(book, key) for the key with this number.
  const EditionRecord* edition(const BookRecord& book, int keyNumber) const;
  // The reader book id of the book's current source: the first 16 hex digits of its SHA-256.
  QString readerBookId(const BookRecord& book) const;
  // The same for a book given to learnBooks(), which it only reads: threads may ask side by side.
  const QString& learntReaderBookId(const BookRecord& book) const;
  // edition(book, keyNumber) for a book given to learnBooks(), only read in the same way.
  const EditionRecord* learntEdition(const BookRecord& book, int keyNumber) const;
  // The editions of such a book's current source with their key numbers, in snapshot order (as
  // LibrarySnapshot::editionsOf).
  const std::vector<std::pair<int, const EditionRecord*>>& learntEditions(const BookRecord& book) const;
  // Builds booksForReaders(), bookOf() and bookPositions() side by side, ahead of their questions.
  void learnTables() const;
  // Finds the editions and reader book ids of these books of the snapshot, books side by side,
  // so that the questions above are then answered from what is kept. Each book at most once.
  void learnBooks(const std::vector<const BookRecord*>& books) const;
  // The positions in the snapshot's books of the books whose current source has this reader
  // book id.
  const std::vector<qsizetype>& booksWithReaderBookId(const QString& id) const;
  // Whether the object store holds the edition's pack, asking `hasPack` once per edition and
  // pass: a pass asks one predicate, the one its forecasts share.
  bool packStored(const EditionRecord& edition, const std::function<bool(const QString&)>& hasPack) const;
  // The active preparation job of the book's copy under `key`: the first queued or running job
  // whose dedupe key is "prepare:", the source SHA-256, ":" and the key.
  const QString* preparingJob(const BookRecord& book, const QString& key) const;

 private:
  struct BookFacts;
  // The book's facts, or none for a book that isn't one of the snapshot's (tests build some).
  BookFacts* facts(const BookRecord& book) const;
  const std::vector<std::pair<int, const EditionRecord*>>& editions(const BookRecord& book, BookFacts& facts) const;
  void indexJobs() const;

  const LibrarySnapshot& snapshot_;
  PreparationKeys keys_;
  mutable QHash<const ReaderRecord*, PlannedCopy> readerDefaults_;
  mutable std::optional<std::vector<const BookRecord*>> booksForReaders_;
  mutable std::optional<QSet<QString>> bookIdsForReaders_;
  mutable std::optional<QHash<QString, QString>> bookOf_;
  mutable std::optional<QHash<QString, qsizetype>> bookPositions_;
  mutable std::vector<qsizetype> positionsByIndex_;
  mutable QHash<QString, int> keyNumbers_;
  mutable std::optional<QHash<QString, std::vector<qsizetype>>> booksByReaderBookId_;
  mutable std::vector<BookFacts> facts_;         // by position in the snapshot's books, once asked
  mutable std::vector<std::int8_t> packStored_;  // by position in the snapshot's editions: -1 not asked yet
  mutable bool jobsIndexed_ = false;
};

}  // namespace vesk::library
