#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `reader_removal`: the person's request that one copy come off one reader; pending while clearedAt
// is absent.
struct ReaderRemovalRecord {
  static constexpr std::string_view table = "reader_removal";
  QString id;
  QString readerId;
  QString deviceBookId;
  QString packSha256;
  qint64 size = 0;
  bool handCopy = false;
  QDateTime requestedAt;
  std::optional<QDateTime> clearedAt;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("reader_id", self.readerId);
    visit("device_book_id", self.deviceBookId);
    visit("pack_sha256", self.packSha256);
    visit("size", self.size);
    visit("hand_copy", self.handCopy);
    visit("requested_at", self.requestedAt);
    visit("cleared_at", self.clearedAt);
  }

  bool operator==(const ReaderRemovalRecord&) const = default;
};

}  // namespace vesk
