/*
 * Holds the fixed table of units, built once on the first call, and turns a USB lock state into
 * text and back.
 */
#include "vesk/library/allowed_unit.h"

namespace vesk::library {

const std::vector<AllowedUnit>& AllowedUnit::all() {
  static const std::vector<AllowedUnit> table{
      {"x3", "ESP32-C3", 16, {"X3"}, {"UC8253", "UC8279d"}, USBLock::no,
       "Both panel batches. Install over the pogo adapter."},
      {"x4", "ESP32-C3", 16, {"X4"}, {"SSD1677", "UC8179"}, USBLock::unknown, ""},
      {"x4pro", "ESP32-S3", 16, {"X4 Pro", "X4PRO", "ESP32S3_X4_TL"}, {"SSD1677", "UC8179", "UC8279"},
       USBLock::unknown, "Later stock firmware (7.4.x) may lock USB writes on some batches."},
      {"x4c", "ESP32-S3", 16, {"X4C", "X4 Classic"}, {"SSD1677", "UC8179", "UC8279"}, USBLock::unknown, ""},
  };
  return table;
}

QString AllowedUnit::rawText(USBLock lock) {
  switch (lock) {
    case USBLock::no: return QStringLiteral("no");
    case USBLock::yes: return QStringLiteral("yes");
    case USBLock::unknown: return QStringLiteral("unknown");
  }
  // Reached only by a value outside the enum.
  return {};
}

// Compares with rawText(), so both directions share one spelling; a new case must also join this
// list. The match is exact: Yes with a capital gives none.
std::optional<AllowedUnit::USBLock> AllowedUnit::usbLockFromRawText(const QString& text) {
  for (USBLock lock : {USBLock::no, USBLock::yes, USBLock::unknown})
    if (rawText(lock) == text) return lock;
  return std::nullopt;
}

}  // namespace vesk::library
