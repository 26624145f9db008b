#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::links {

// A USB serial port of a reader.
struct ReaderPort {
  // The reader's USB identity; only such ports are watched and opened.
  static constexpr int vendor = 0x303A;
  static constexpr int product = 0x1001;

  std::string path;      // the device node to open
  std::string serial;    // the USB serial-number text, empty when the device has none
  std::uint64_t id = 0;  // the tty's device number: the key while it is plugged in
  int productID = 0;

  bool operator==(const ReaderPort&) const = default;

  // A port from what the system reports of a tty and its USB device (ids as the
  // hexadecimal text of sysfs); nothing for any other device.
  static std::optional<ReaderPort> fromDevice(std::string_view path, std::string_view vendorHex,
                                              std::string_view productHex, std::string_view serial,
                                              std::uint64_t id);

  // The unit's MAC address from a USB serial text ("a0:b1:c2:d3:e4:f5"), or nothing.
  static std::optional<std::string> macAddress(std::string_view serial);
};

}  // namespace vesk::links
