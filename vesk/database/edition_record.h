#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `edition`: one prepared pack, stored under packs/<pack_sha256>.
struct EditionRecord {
  static constexpr std::string_view table = "edition";
  QString id;
  QString sourceSha256;
  QString preparationKey;
  QString profileId;
  qint64 geometry = 0;
  QString options;
  qint64 fontSet = 0;
  QString compiler;
  QString packSha256;
  qint64 packSize = 0;
  Utf8Text report;
  QString missingGlyphs;
  QDateTime preparedAt;
  std::optional<QString> contentSha256;
  // What the report says of hyphenation; absent until worked out for rows stored without it.
  std::optional<bool> hyphenated;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("source_sha256", self.sourceSha256);
    visit("preparation_key", self.preparationKey);
    visit("profile_id", self.profileId);
    visit("geometry", self.geometry);
    visit("options", self.options);
    visit("font_set", self.fontSet);
    visit("compiler", self.compiler);
    visit("pack_sha256", self.packSha256);
    visit("pack_size", self.packSize);
    visit("report", self.report);
    visit("missing_glyphs", self.missingGlyphs);
    visit("prepared_at", self.preparedAt);
    visit("content_sha256", self.contentSha256);
    visit("hyphenated", self.hyphenated);
  }

  bool operator==(const EditionRecord&) const = default;
};

}  // namespace vesk
