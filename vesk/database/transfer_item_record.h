/*
 * Carries one transfer_item row as a plain value: columns() pairs the column names with the
 * fields, so a generic visitor can go through them without knowing this type.
 */
#pragma once

#include "vesk/database/database_value.h"

#include <QString>

#include <optional>

namespace vesk {

// A row of `transfer_item`: one book of a transfer.
struct TransferItemRecord {
  static constexpr std::string_view table = "transfer_item";
  QString opId;
  QString kind;
  // The one field that can be absent. The others hold empty text or zero when not set.
  std::optional<QString> bookId;
  QString deviceBookId;
  QString packSha256;
  qint64 size = 0;
  QString title;
  qint64 ackedBytes = 0;
  QString why;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("op_id", self.opId);
    visit("kind", self.kind);
    visit("book_id", self.bookId);
    visit("device_book_id", self.deviceBookId);
    visit("pack_sha256", self.packSha256);
    visit("size", self.size);
    visit("title", self.title);
    visit("acked_bytes", self.ackedBytes);
    visit("why", self.why);
  }

  bool operator==(const TransferItemRecord&) const = default;
};

}  // namespace vesk
