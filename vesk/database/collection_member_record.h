/*
 * Lists the table's columns once, each name beside its field, for a visitor to read or fill;
 * `Self` is a template parameter so that the same list works on const and mutable records.
 */
#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `collection_member`: one book in one collection.
struct CollectionMemberRecord {
  static constexpr std::string_view table = "collection_member";
  QString collectionId;
  QString bookId;
  QDateTime addedAt;
  std::optional<QDateTime> removedAt;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("collection_id", self.collectionId);
    visit("book_id", self.bookId);
    visit("added_at", self.addedAt);
    visit("removed_at", self.removedAt);
  }

  bool operator==(const CollectionMemberRecord&) const = default;
};

}  // namespace vesk
