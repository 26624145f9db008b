#pragma once

#include "vesk/links/reader_port.h"

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesk::testing {

// What a fake hub lends an install: the serial ports it sees, and the readers it has
// connected by their MAC.
struct LentPorts {
  std::vector<links::ReaderPort> ports;
  std::map<std::string, QString> byMAC;

  // The connected reader whose MAC is the one in `serial`, as the hub answers it.
  std::optional<QString> readerOn(const QString& serial) const {
    const auto mac = links::ReaderPort::macAddress(serial.toStdString());
    if (!mac) return std::nullopt;
    const auto it = byMAC.find(*mac);
    if (it == byMAC.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace vesk::testing
