#pragma once

#include <QString>

#include <cstdint>

namespace vesk::library {

// One book as a reader's catalog lists it: the planning view of it.
struct DeviceBook {
  QString id;  // the reader book id, 16 hex digits
  std::uint32_t size = 0;
  QString hash;  // the pack's SHA-256, or empty
  bool committed = false;
  bool present = false;
  bool handCopy = false;
  bool unreadable = false;

  bool operator==(const DeviceBook&) const = default;
};

}  // namespace vesk::library
