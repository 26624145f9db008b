#pragma once

#include "vesk/database/book_record.h"
#include "vesk/library/enumerations.h"
#include "vesk/library/copy_planner.h"
#include "vesk/core/catalog_entry.h"
#include "vesk/core/device_book.h"
#include "vesk/core/reader_capabilities.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vesk::library {

struct LibrarySnapshot;
struct CopyStates;

// What a sync of one reader would do now and why: the plan, the books still waiting for their
// copy and the sentence per book. Reader sync computes it; the library views read it.
struct ReaderForecast {
  // One prepared copy the reader should hold.
  struct Wanted {
    QString bookID;
    QString id;  // the reader book id: the first 16 hex digits of the source's SHA-256
    QString title;
    QString source;  // the book's current source SHA-256
    QString hash;    // the pack's SHA-256
    std::uint32_t size = 0;
    std::int64_t geometry = 0;
    std::int64_t fontSet = 0;
    bool operator==(const Wanted&) const = default;
  };
  // What one sync of one reader changes.
  struct Plan {
    std::vector<Wanted> add;   // updates first, then new books, each in priority order
    std::vector<Wanted> keep;  // already on the reader with the same content
    std::vector<DeviceBook> remove;
    std::vector<DeviceBook> removeHandCopies;
    std::vector<DeviceBook> preserved;  // committed copies that stay as they are
    std::vector<DeviceBook> handCopies;  // hand copies nobody asked about
    std::vector<CatalogEntry> entries;   // the catalog after the switch
    std::vector<Wanted> notFitting;
    std::vector<DeviceBook> dropped;  // committed copies the reader reports missing
    std::vector<QString> problems;
    std::uint64_t bytesToSend = 0;
    bool moreAfterCommit = false;
    QHash<QString, QString> earlier;  // reader book id of an earlier copy → its book id

    bool operator==(const Plan&) const = default;

    // Copies leaving the reader, not counting earlier copies replaced by their update.
    int removalCount() const;
    // Whether sending `wanted` replaces a copy of the same book.
    bool isUpdate(const Wanted& wanted, const std::vector<DeviceBook>& catalog) const;
  };
  struct Status {
    CopyStatus status;
    std::optional<QString> note;
    bool operator==(const Status&) const = default;
  };

  Plan plan;
  std::vector<QString> waiting;      // book ids whose copy isn't prepared or stored yet
  QHash<QString, QString> preparing;  // book id → id of the active preparation job
  QHash<QString, QString> why;
  std::vector<DeviceBook> held;  // the reader's books
  QHash<QString, QString> bookOf;       // reader book id → library book id

  // The state of a book's copy on this reader, or none when the book has nothing to do with it.
  std::optional<Status> status(const QString& bookId) const;
  // The same for the book at `position` of the table given to buildLookups(positions).
  std::optional<Status> status(qsizetype position) const;

  // Builds the lookups status() uses; call once the fields are final (the assembler does).
  void buildLookups();
  // The same with the books numbered by a table that every forecast of a pass shares (book
  // id → position, as CopyPlanner::bookPositions()), so that no forecast builds a table of its
  // own. A book the table lacks has no status.
  void buildLookups(const QHash<QString, qsizetype>& positions);
  // What status(position) answers, for the table given to buildLookups(positions).
  CopyStates copyStates() const;

  // What a plan says of one book, gathered so a status costs one lookup. All unset: the plan
  // doesn't mention the book.
  struct Facts {
    qsizetype held = -1;  // the first copy on the reader that maps to the book, in `held`
    bool removed = false;  // that copy comes off
    bool kept = false, added = false, notFitting = false, waiting = false;
    // `problems`: whether the plan has any, which holds every copy back.
    std::optional<Status> status(bool problems) const;
  };
  // Takes the lookups buildLookups(positions) would build, gathered by the forecaster with the
  // plan, by position in that table.
  void takeLookups(const QHash<QString, qsizetype>& positions, std::vector<Facts> facts);
  // Whether the lookups are those of this table.
  bool indexedBy(const QHash<QString, qsizetype>& positions) const;

 private:
  template <class Slot>
  void gather(Slot&& slot);

  bool indexed_ = false;
  QHash<QString, qsizetype> positions_;  // book id → its facts in facts_
  std::vector<Facts> facts_;
};

// The state of each book's copy on one reader, by the book's position in the table every
// forecast of a pass shares (CopyPlanner::bookPositions()), and the reader's preparation jobs:
// what a list of books shows of a forecast, without the plan's copies.
struct CopyStates {
  std::vector<ReaderForecast::Facts> facts;  // by position
  bool problems = false;
  QHash<QString, QString> preparing;  // book id → id of the active preparation job

  // As ReaderForecast::status(position).
  std::optional<ReaderForecast::Status> status(qsizetype position) const;
  // Whether status(position) is some state.
  bool mentions(qsizetype position) const;
};

using HasPack = std::function<bool(const QString& packSha256)>;

// Forecasts a reader's sync: the seam through which the assembler reaches reader sync's
// forecast without depending on it.
class ReaderForecaster {
 public:
  // One reader to forecast: its id, the books its latest catalog lists and its capabilities.
  struct Request {
    QString readerId;
    std::vector<DeviceBook> books;
    ReaderCapabilities caps;
  };

  virtual ~ReaderForecaster() = default;
  virtual ReaderForecast forecast(const QString& readerId, const std::vector<DeviceBook>& books,
                                  const ReaderCapabilities& caps, const HasPack& hasPack,
                                  const LibrarySnapshot& snapshot, const CopyPlanner& copies) const = 0;
  // The forecast of each request, in order, each as forecast() gives it. A forecaster may plan
  // them together; this one asks forecast() for each in turn.
  virtual std::vector<ReaderForecast> forecasts(const std::vector<Request>& requests, const HasPack& hasPack,
                                                const LibrarySnapshot& snapshot, const CopyPlanner& copies) const;
  // The copy states of each request's forecast, in order, by the books' positions in
  // copies.bookPositions(); this one takes them from forecasts().
  virtual std::vector<CopyStates> copyStates(const std::vector<Request>& requests, const HasPack& hasPack,
                                             const LibrarySnapshot& snapshot, const CopyPlanner& copies) const;
};

// The books kept on readers, most recently put on first (ties: the greater id first).
std::vector<const BookRecord*> booksForReaders(const LibrarySnapshot& snapshot);

}  // namespace vesk::library
