#pragma once

#include "vesk/library/book.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/engine_identity.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/library/reader.h"
#include "vesk/library/reader_forecast.h"
#include "vesk/library/saved_item.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace vesk::library {

// Turns one snapshot and the facts of the moment into the view models the windows show. A
// plain value made for one pass and dropped; it never touches the catalog or the object store.
struct LibraryAssembler {
  const LibrarySnapshot& snapshot;
  QDateTime now;
  std::optional<QString> focusReader;      // the reader whose state Book::copy shows
  QHash<QString, double> progress;         // preparation job id → fraction done
  QSet<QString> connected;                 // ids of the readers connected now
  QHash<QString, ReaderCapabilities> caps;  // what open connections reported
  HasPack hasPack;
  Calendar calendar;
  EngineIdentity engine;
  const ReaderForecaster& forecaster;
  QSet<QString> waitingForSpace = {};  // preparation jobs whose copies wait for room on the disk
  QSet<QString> absentOriginals = {};  // originals found gone that the catalog doesn't yet call missing
  QHash<QString, QDateTime> absentSince = {};  // when the look first found each of those gone

  std::vector<Reader> readers() const;
  std::vector<Book> books() const;
  std::vector<QString> collections() const;
  // `replica` is this library's replica id; none counts as the empty text.
  std::vector<SavedItem> savedItems(const std::vector<Book>& books, const std::optional<QString>& replica) const;

  QHash<QString, ReaderForecast> forecasts(const CopyPlanner& copies) const;
  // One forecast request per snapshot reader, in order.
  std::vector<ReaderForecaster::Request> requests() const;
  ReaderForecast forecast(const ReaderRecord& reader, const CopyPlanner& copies) const;
  // The capabilities forecast with for a reader that has no open connection.
  ReaderCapabilities assumedCapabilities(const ReaderRecord& reader) const;

  static BookPlace bookPlace(const BookPlaceRecord& place, const QHash<QString, QString>& readerNames);
};

// The capabilities of a reader that answers no hello (no connection, or its memory card): every
// feature a card reader has, its model's screen and the row's font set.
ReaderCapabilities assumedReaderCapabilities(const ReaderRecord& reader, std::uint32_t generation, std::uint64_t free,
                                             std::uint64_t total);

// A saved item's start anchor: base-16 digits of either case, an optional sign; none for
// anything else, a negative value or an overflow of 64 bits.
std::optional<std::uint64_t> parseAnchor(const std::optional<QString>& text);

}  // namespace vesk::library
