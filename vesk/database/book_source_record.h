#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `book_source`: one source a book has had; a source belongs to exactly one book.
struct BookSourceRecord {
  static constexpr std::string_view table = "book_source";
  QString sourceSha256;
  QString bookId;
  QString deviceBookId;
  QDateTime addedAt;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("source_sha256", self.sourceSha256);
    visit("book_id", self.bookId);
    visit("device_book_id", self.deviceBookId);
    visit("added_at", self.addedAt);
  }

  bool operator==(const BookSourceRecord&) const = default;
};

}  // namespace vesk
