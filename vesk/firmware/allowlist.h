#pragma once

#include "vesk/library/allowed_unit.h"
#include "vesk/library/device_profile.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace vesk::firmware {

// Whether the unit in setup mode may be written, and as which reader model. Pure: it
// sees only what identification found out and the built-in tables.
struct Allowlist {
  struct Identity {
    QString chip;  // "ESP32-C3" or "ESP32-S3"
    std::int64_t flashMB = 0;
    QString mac;  // six lower-case hex pairs joined by ":"
    std::vector<QString> hints;
    std::optional<QString> veskProfile;
    std::optional<QString> chosenProfile;
    bool operator==(const Identity&) const = default;
  };

  enum class Reason { unknown, locked, chip };

  struct Ok {
    library::AllowedUnit unit;
    library::DeviceProfile profile;
    bool operator==(const Ok&) const = default;
  };
  struct Refused {
    Reason reason;
    QString message;
    std::vector<library::DeviceProfile> choices;  // offered only when the model wasn't identified
    bool operator==(const Refused&) const = default;
  };
  using Verdict = std::variant<Ok, Refused>;

  // The table's model hints found (case-sensitively) in the unit's NVS partition.
  static std::vector<QString> modelHints(std::span<const std::uint8_t> nvs,
                                         const std::vector<library::AllowedUnit>& units);
  static Verdict verdict(const Identity& identity,
                         const std::vector<library::AllowedUnit>& units = library::AllowedUnit::all());
};

}  // namespace vesk::firmware
