#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `book_place`: the one reading place of a book across all readers.
struct BookPlaceRecord {
  static constexpr std::string_view table = "book_place";
  QString bookId;
  std::optional<QString> sourceSha256;
  QString deviceBookId;
  QString anchor;
  qint64 progress = 0;
  QString place;
  std::optional<QDateTime> readAt;
  std::optional<QString> readerId;
  std::optional<QString> positionId;
  QDateTime updatedAt;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("book_id", self.bookId);
    visit("source_sha256", self.sourceSha256);
    visit("device_book_id", self.deviceBookId);
    visit("anchor", self.anchor);
    visit("progress", self.progress);
    visit("place", self.place);
    visit("read_at", self.readAt);
    visit("reader_id", self.readerId);
    visit("position_id", self.positionId);
    visit("updated_at", self.updatedAt);
  }

  bool operator==(const BookPlaceRecord&) const = default;
};

}  // namespace vesk
