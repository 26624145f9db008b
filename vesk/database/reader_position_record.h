/*
 * Stores one observed reading place as a value, with columns() linking each column to its member.
 * A reader can have many rows for a book, and isCurrent marks the one in force. Code that moves
 * rows between readers has to settle that flag first, as mergeReaders does.
 */
#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `reader_position`: a reading place in one book on one reader.
struct ReaderPositionRecord {
  static constexpr std::string_view table = "reader_position";
  QString id;
  QString readerId;
  QString deviceBookId;
  std::optional<QString> sourceSha256;
  qint64 epoch = 0;
  qint64 generation = 0;
  QString anchor;
  std::optional<qint64> sizeStep;
  qint64 progress = 0;
  QString place;
  QString quote;
  // An empty JSON array, so a record without bookmarks still holds valid JSON.
  QString bookmarks = QStringLiteral("[]");
  QDateTime observedAt;
  // At most one row per reader and device book may have this set. It starts false, so a new
  // current position has to be marked on purpose.
  bool isCurrent = false;
  std::optional<qint64> fingerprint;
  std::optional<qint64> interaction;
  std::optional<QString> streamEpoch;
  std::optional<QDateTime> readAt;
  QString origin = QStringLiteral("reader");

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("reader_id", self.readerId);
    visit("device_book_id", self.deviceBookId);
    visit("source_sha256", self.sourceSha256);
    visit("epoch", self.epoch);
    visit("generation", self.generation);
    visit("anchor", self.anchor);
    visit("size_step", self.sizeStep);
    visit("progress", self.progress);
    visit("place", self.place);
    visit("quote", self.quote);
    visit("bookmarks", self.bookmarks);
    visit("observed_at", self.observedAt);
    visit("is_current", self.isCurrent);
    visit("fingerprint", self.fingerprint);
    visit("interaction", self.interaction);
    visit("stream_epoch", self.streamEpoch);
    visit("read_at", self.readAt);
    visit("origin", self.origin);
  }

  bool operator==(const ReaderPositionRecord&) const = default;
};

}  // namespace vesk
