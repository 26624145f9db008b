/*
 * Describes a firmware backup row as a plain struct whose column list pairs each SQL name with its
 * field. Code that reads or writes rows passes a visitor through that list, and the field's type
 * picks the coding.
 */
#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `firmware_backup`: one full-flash backup of a reader, kept in the object store.
struct FirmwareBackupRecord {
  static constexpr std::string_view table = "firmware_backup";
  QString id;
  std::optional<QString> readerId;
  QString chip;
  QString mac;
  QString modelGuess;
  qint64 flashSize = 0;
  QString coverage;
  QString sha256;
  QDateTime capturedAt;
  std::optional<QDateTime> verifiedAt;
  QString provenance;

  // Self may be const for reading fields or mutable for filling them, as the visitor gets
  // references.
  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("reader_id", self.readerId);
    visit("chip", self.chip);
    visit("mac", self.mac);
    visit("model_guess", self.modelGuess);
    visit("flash_size", self.flashSize);
    visit("coverage", self.coverage);
    visit("sha256", self.sha256);
    visit("captured_at", self.capturedAt);
    visit("verified_at", self.verifiedAt);
    visit("provenance", self.provenance);
  }

  bool operator==(const FirmwareBackupRecord&) const = default;
};

}  // namespace vesk
