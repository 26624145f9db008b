#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `original`: an imported file, kept byte for byte at originals/<sha256>.
struct OriginalRecord {
  static constexpr std::string_view table = "original";
  QString sha256;
  qint64 size = 0;
  QString fileName;
  QString format;
  QDateTime importedAt;
  std::optional<QDateTime> verifiedAt;
  std::optional<QDateTime> missingAt;
  std::optional<QDateTime> damagedAt;  // its file was found not to match its fingerprint

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("sha256", self.sha256);
    visit("size", self.size);
    visit("file_name", self.fileName);
    visit("format", self.format);
    visit("imported_at", self.importedAt);
    visit("verified_at", self.verifiedAt);
    visit("missing_at", self.missingAt);
    visit("damaged_at", self.damagedAt);
  }

  bool operator==(const OriginalRecord&) const = default;
};

}  // namespace vesk
