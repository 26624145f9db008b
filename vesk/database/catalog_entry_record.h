/*
 * Holds one `catalog_entry` row as a plain value and pairs each column name with its field in a
 * single visitor.
 */
#pragma once

#include "vesk/database/database_value.h"

#include <QString>

#include <optional>

namespace vesk {

// A row of `catalog_entry`: one book in an observed catalog.
struct CatalogEntryRecord {
  static constexpr std::string_view table = "catalog_entry";
  // Together with deviceBookId this is the table's primary key, so an observation holds a book at
  // most once.
  qint64 observationId = 0;
  QString deviceBookId;
  QString title;
  QString packSha256;
  qint64 size = 0;
  bool committed = false;
  bool present = false;
  bool handCopy = false;
  bool unreadable = false;

  // Self can be const or not, so the same list serves reading fields and filling them.
  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("observation_id", self.observationId);
    visit("device_book_id", self.deviceBookId);
    visit("title", self.title);
    visit("pack_sha256", self.packSha256);
    visit("size", self.size);
    visit("committed", self.committed);
    visit("present", self.present);
    visit("hand_copy", self.handCopy);
    visit("unreadable", self.unreadable);
  }

  bool operator==(const CatalogEntryRecord&) const = default;
};

}  // namespace vesk
