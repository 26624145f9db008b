#pragma once

#include <QString>

#include <cstdint>

namespace vesk {

// One book as a reader lists it: from its session, its memory card or its newest observation.
struct DeviceBook {
  QString id;  // the reader book id, 16 lower-case hex digits
  std::uint32_t size = 0;
  QString hash;  // the pack's SHA-256 in 64 lower-case hex digits, or empty when unknown
  bool committed = false;
  bool present = false;
  bool handCopy = false;
  bool unreadable = false;

  bool operator==(const DeviceBook&) const = default;
};

}  // namespace vesk
