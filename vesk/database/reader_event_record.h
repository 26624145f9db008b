/*
 * Represents one logged event as a value whose columns() pairs each column with its member for
 * reading and writing.
 */
#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `reader_event`: one event collected from a reader's log, kept once.
struct ReaderEventRecord {
  static constexpr std::string_view table = "reader_event";
  QString readerId;
  // Tells a reader's events apart. If both readers in a merge have the same key, mergeReaders
  // keeps the row of the surviving id and deletes the other.
  QString eventKey;
  qint64 epoch = 0;
  qint64 seq = 0;
  QString type;
  QString deviceBookId;
  QString payload;
  QDateTime receivedAt;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("reader_id", self.readerId);
    visit("event_key", self.eventKey);
    visit("epoch", self.epoch);
    visit("seq", self.seq);
    visit("type", self.type);
    visit("device_book_id", self.deviceBookId);
    visit("payload", self.payload);
    visit("received_at", self.receivedAt);
  }

  bool operator==(const ReaderEventRecord&) const = default;
};

}  // namespace vesk
