#pragma once

#include "vesk/links/bytes.h"

#include <QDateTime>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::firmware {

using links::Bytes;

// A reader's whole flash and its description, in memory and as its ZIP file (stored
// entries only: "full-flash.bin", "backup.json", "README.txt").
struct FlashBackup {
  struct Region {
    std::string name = "full-flash";
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string file = "full-flash.bin";
    std::string sha256;
    bool operator==(const Region&) const = default;
  };
  struct Manifest {
    std::string format = "vesk-firmware-backup";
    std::int64_t version = 2;
    std::string coverage = "full-flash";
    std::string chip;
    std::string mac;
    std::int64_t flashMb = 0;
    std::vector<std::string> hints;
    std::string made;  // ISO 8601, UTC, to the second, with "Z"
    std::vector<Region> regions;
    bool operator==(const Manifest&) const = default;
  };

  // Why a backup file can't be used.
  struct Problem : std::exception {
    enum class Kind { otherReader, notABackup, damaged, unreadable };
    Kind kind;
    std::string message;  // the sentence, for otherReader
    explicit Problem(Kind kind, std::string message = {}) : kind(kind), message(std::move(message)) {}
    const char* what() const noexcept override;
  };

  static constexpr std::string_view format = "vesk-firmware-backup";
  static const std::string_view readme;

  Manifest manifest;
  Bytes flash;

  bool operator==(const FlashBackup&) const = default;

  // A backup of `flash` as read from a unit, with its one full-flash region.
  static FlashBackup make(std::string chip, std::string mac, std::vector<std::string> hints, Bytes flash,
                          const QDateTime& made);
  // Reads an archive back; "made" becomes `now`. Throws Problem.
  static FlashBackup fromZip(std::span<const std::uint8_t> zip, const QDateTime& now);

  std::string fileName() const;
  Bytes zipData() const;
  // Throws Problem (otherReader, or damaged for an image that isn't the whole flash).
  void check(const std::string& chip, const std::string& mac, std::int64_t flashMB) const;

  static Bytes storedZip(const std::vector<std::pair<std::string, Bytes>>& entries);
  static std::optional<std::map<std::string, Bytes>> unzip(std::span<const std::uint8_t> zip);
  static std::optional<Manifest> parseManifest(std::string_view json);
  static std::string manifestJSON(const Manifest& manifest);
  static std::string isoDate(const QDateTime& date);
};

}  // namespace vesk::firmware
