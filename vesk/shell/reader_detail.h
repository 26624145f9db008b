#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "vesk/library/book.h"
#include "vesk/library/reader.h"
#include "vesk/core/reader_capabilities.h"
#include "vesk/library/reader_forecast.h"

namespace vesk::library {
struct LibrarySnapshot;
}

namespace vesk::shell {

// What one reader's page shows: the connection, what the reader held at its last reading, what
// the next sync would do and one entry per book on it. A picture of the moment, rebuilt on
// every request.
struct ReaderDetail {
  library::Reader reader;
  bool connected = false;
  QString firmware;
  QString deviceIDShort;
  std::optional<QDateTime> observedAt;
  std::uint32_t generation = 0;
  int booksAfter = 0;
  std::int64_t free = 0;
  std::int64_t total = 0;
  library::ReaderForecast forecast;
  std::vector<QString> problems;
  std::int64_t bytesToSend = 0;
  std::vector<QString> notFitting;
  std::vector<QString> waiting;
  std::vector<library::ReaderContent> contents;

  // The reader's page for `reader`; none when the snapshot has no record of it. `caps` are the
  // live connection's, none for a reader that is away.
  static std::optional<ReaderDetail> build(const library::Reader& reader, const library::LibrarySnapshot& snapshot,
                                           const std::optional<ReaderCapabilities>& caps,
                                           const std::vector<library::Book>& books, const library::HasPack& hasPack);

  // What the library recorded of a reader that is away, in the shape a live connection reports.
  static ReaderCapabilities recordedCapabilities(const ReaderRecord& record,
                                                          const library::LibrarySnapshot& snapshot);

  // Additions that are books the reader doesn't hold in any form yet.
  int newBooks() const;

  // "Two · 40%": the place and the progress, empty parts left out.
  static QString placeText(const library::ReadingPlace& place);

  // What the next sync does to the reader's copies, by reader book id.
  struct Plans {
    QSet<QString> updates, removals, notFitting;
  };
  // The contents entry of one copy on the reader; `book` is its library book, if any.
  static library::ReaderContent content(const DeviceBook& entry, const library::Book* book, const Plans& plans,
                                        const QString& readerID);
};

}  // namespace vesk::shell
