#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vesk::library {

// One reader unit the firmware installer may write to; one row per model.
struct AllowedUnit {
  enum class USBLock { no, yes, unknown };

  QString profile;  // DeviceProfile::id
  QString chip;
  std::int64_t flashMB;
  std::vector<QString> modelHints;  // texts in the unit's non-volatile storage naming the model
  std::vector<QString> controllers;
  USBLock usbLocked;
  QString notes;

  bool operator==(const AllowedUnit&) const = default;

  static const std::vector<AllowedUnit>& all();
  static QString rawText(USBLock lock);
  static std::optional<USBLock> usbLockFromRawText(const QString& text);
};

}  // namespace vesk::library
