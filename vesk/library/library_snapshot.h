#pragma once

#include "vesk/database/appearance_record.h"
#include "vesk/database/book_place_record.h"
#include "vesk/database/book_record.h"
#include "vesk/database/book_source_record.h"
#include "vesk/database/catalog_entry_record.h"
#include "vesk/database/catalog_observation_record.h"
#include "vesk/database/collection_member_record.h"
#include "vesk/database/collection_record.h"
#include "vesk/database/edition_record.h"
#include "vesk/database/job_record.h"
#include "vesk/database/note_revision_record.h"
#include "vesk/database/original_record.h"
#include "vesk/database/reader_position_record.h"
#include "vesk/database/reader_record.h"
#include "vesk/database/reader_removal_record.h"
#include "vesk/database/saved_item_record.h"
#include "vesk/library/hyphenated_reports.h"
#include "vesk/library/partial_appearance.h"
#include "vesk/core/device_book.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {
class DatabaseConnection;
}

namespace vesk::library {

struct DeviceProfile;

// One consistent read of everything the windows show and the planners plan from. Built whole
// inside one transaction and never changed afterwards: each commit brings a new snapshot.
struct LibrarySnapshot {
  // What one reader last reported: its newest observation and the books it listed.
  struct Catalog {
    CatalogObservationRecord observation;
    std::vector<CatalogEntryRecord> entries;
  };

  // What a book's own file says, as the engine read it.
  struct ReadMetadata {
    QString title, sortTitle, authors, sortAuthor;
    bool operator==(const ReadMetadata&) const = default;
  };

  std::vector<BookRecord> books;             // not removed; trashed ones included
  std::vector<BookSourceRecord> sources;
  QHash<QString, OriginalRecord> originals;  // by sha256
  std::vector<EditionRecord> editions;
  std::vector<CollectionRecord> collections;  // not removed, by sort index then creation
  std::vector<CollectionMemberRecord> members;
  std::vector<ReaderRecord> readers;          // not removed, first seen first
  QHash<QString, Catalog> catalogs;           // by reader id, removed readers too
  std::vector<ReaderRemovalRecord> readerRemovals;
  std::vector<ReaderPositionRecord> positions;  // current ones
  QHash<QString, qint64> savedCounts;           // by book id
  std::vector<JobRecord> activePreparations;
  std::vector<JobRecord> recentJobs;            // the 20 latest finished, newest first
  std::vector<AppearanceRecord> appearance;
  QHash<QString, BookPlaceRecord> places;        // by book id
  std::vector<SavedItemRecord> saved;            // not removed, newest first
  QHash<QString, std::vector<NoteRevisionRecord>> noteHeads;  // by saved item, newest first

  // Reads every table inside the caller's transaction; throws the first DatabaseError.
  static LibrarySnapshot load(DatabaseConnection& connection);
  // The same, taking from `previous` (an earlier load of the same catalog) every table whose
  // change counter hasn't moved since, and every row that reads exactly as one of its rows: after
  // a commit most tables and rows are unchanged, and their copies share texts with the earlier
  // snapshot instead of being read and decoded again.
  static LibrarySnapshot load(DatabaseConnection& connection, const LibrarySnapshot& previous);
  // Inside a read block, a large table read whole is split into rowid ranges of at most
  // `rowsPerPart` rows, read beside this connection by up to `maximumSpareReaders` readers the
  // pool has idle (or may open) at once; the snapshot is the same as one read here alone.
  static constexpr qint64 rowsPerPart = 8192;
  static constexpr int maximumSpareReaders = 4;
  static LibrarySnapshot load(DatabaseConnection& connection, const LibrarySnapshot& previous, qint64 rowsPerPart);
  static const LibrarySnapshot& empty();

  // The edition stored for exactly this source and preparation key.
  const EditionRecord* edition(const QString& source, const QString& key) const;
  // Whether a pack (say one a reader holds) is the same prepared content as the edition.
  bool holdsSameContent(const QString& pack, const EditionRecord& edition) const;
  std::optional<ReadMetadata> readMetadata(const BookRecord& book) const;

  // The first appearance row of this scope and subject; all unset when there is none.
  PartialAppearance appearanceRow(AppearanceRecord::Scope scope, const QString& subject) const;
  // The appearance of a book on a reader (or on a model, without a reader): each field from the
  // most specific row that sets it: book-on-reader, reader, book, model.
  PartialAppearance resolvedAppearance(const QString& bookId, const ReaderRecord* reader,
                                       const DeviceProfile& profile) const;

  // The editions of one source, in snapshot order.
  std::vector<const EditionRecord*> editionsOf(const QString& source) const;
  // The same as positions in `editions`.
  const std::vector<qsizetype>& editionPositions(const QString& source) const;
  // Preparation keys as small numbers, equal texts equal numbers: the edition at a position's
  // key number, and the number of a key some edition has (-1 for any other key). Numbers run
  // from 0 to below keyCount().
  int editionKeyNumber(qsizetype position) const { return editionKeys_[static_cast<std::size_t>(position)]; }
  int keyNumber(const QString& key) const { return keyNumbers_.value(key, -1); }
  int keyCount() const { return static_cast<int>(keyNumbers_.size()); }
  // Whether any book or book-on-reader appearance row names this book: when none does, the
  // book's appearance on a reader is that reader's and its model's, as for every such book.
  bool hasOwnAppearance(const QString& bookId) const { return booksWithAppearance_.contains(bookId); }

  // Whether the edition's report says its book was hyphenated: the row's stored answer, or for a
  // row stored without one, its report decoded, remembered across the snapshots that load() makes
  // one after the other. Any thread may ask.
  bool reportHyphenated(const EditionRecord& edition) const;

  // The books of a reader's latest catalog, in entry order.
  std::vector<DeviceBook> deviceBooks(const QString& readerId) const;

  // Rebuilds the lookups from the lists; load() does it, hand-built snapshots call it.
  void index();

 private:
  void indexEditions();
  void indexAppearance();

  QHash<QString, std::vector<qsizetype>> editionIndex_;  // source → positions in editions
  std::vector<int> editionKeys_;                         // by position in editions
  QHash<QString, int> keyNumbers_;
  QHash<QString, qsizetype> appearanceIndex_;  // scope text, "\n", subject → first row
  QSet<QString> booksWithAppearance_;
  // The rows behind the maps, in the order read, for the next load to compare against.
  std::vector<OriginalRecord> originalRows_;
  std::vector<BookPlaceRecord> placeRows_;
  std::vector<NoteRevisionRecord> noteRows_;
  std::shared_ptr<HyphenatedReports> reports_;
  // reportHyphenated()'s answers by position in editions (0 not asked yet, 1 no, 2 yes), shared
  // by the snapshots that follow while the editions stay the same: asked without a lock.
  std::shared_ptr<std::vector<std::atomic<std::int8_t>>> hyphenatedAnswers_;
  // The change counters of the tables read, as of this snapshot's transaction; a table without
  // a working counter has none here and is read every time.
  QHash<QString, qint64> versions_;
};

}  // namespace vesk::library
