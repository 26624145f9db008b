#pragma once

#include "vesk/library/engine_identity.h"
#include "vesk/library/prepare_options.h"

#include <QHash>
#include <QSet>
#include <QString>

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
// that copy is resolved and hashed once per reader. Not thread-safe: one pass, one thread.
class CopyPlanner {
 public:
  CopyPlanner(const LibrarySnapshot& snapshot, EngineIdentity engine) : snapshot_(snapshot), keys_(std::move(engine)) {}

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

 private:
  const LibrarySnapshot& snapshot_;
  PreparationKeys keys_;
  mutable QHash<const ReaderRecord*, PlannedCopy> readerDefaults_;
  mutable std::optional<std::vector<const BookRecord*>> booksForReaders_;
  mutable std::optional<QSet<QString>> bookIdsForReaders_;
  mutable std::optional<QHash<QString, QString>> bookOf_;
  mutable QHash<const BookRecord*, std::vector<const EditionRecord*>> editionsByBook_;
};

}  // namespace vesk::library
