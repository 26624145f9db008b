#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `saved_item`: a passage or bookmark the person saved on a reader.
struct SavedItemRecord {
  static constexpr std::string_view table = "saved_item";
  QString id;
  QString originKey;
  QString kind;
  std::optional<QString> bookId;
  std::optional<QString> sourceSha256;
  std::optional<QString> startAnchor;
  std::optional<QString> endAnchor;
  QString quote;
  QString prefix;
  QString suffix;
  QString place;
  std::optional<QString> readerId;
  QDateTime savedAt;
  QDateTime collectedAt;
  std::optional<QDateTime> removedAt;
  QString location = QStringLiteral("exact");

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("origin_key", self.originKey);
    visit("kind", self.kind);
    visit("book_id", self.bookId);
    visit("source_sha256", self.sourceSha256);
    visit("start_anchor", self.startAnchor);
    visit("end_anchor", self.endAnchor);
    visit("quote", self.quote);
    visit("prefix", self.prefix);
    visit("suffix", self.suffix);
    visit("place", self.place);
    visit("reader_id", self.readerId);
    visit("saved_at", self.savedAt);
    visit("collected_at", self.collectedAt);
    visit("removed_at", self.removedAt);
    visit("location", self.location);
  }

  bool operator==(const SavedItemRecord&) const = default;
};

}  // namespace vesk
