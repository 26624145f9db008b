#pragma once

#include "vesk/links/bytes.h"

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace vesk::links {

// One book as a reader lists it in its catalog.
struct DeviceBook {
  std::string id;  // 16 lower-case hexadecimal digits
  std::uint32_t size = 0;
  std::string hash;  // 64 lower-case hexadecimal digits, empty when the reader doesn't know it
  bool committed = false;
  bool present = false;
  bool handCopy = false;
  bool unreadable = false;

  bool operator==(const DeviceBook&) const = default;
  auto operator<=>(const DeviceBook&) const = default;
};

// One page of a reader's catalog:
//   generation (4) | total (2) | start (2) | 54-byte entries
struct CatalogPage {
  static constexpr std::size_t headerSize = 8;
  static constexpr std::size_t entrySize = 54;

  std::uint32_t generation = 0;
  int total = 0;
  int start = 0;
  std::span<const std::uint8_t> entries;  // into the reply

  std::size_t count() const { return entries.size() / entrySize; }

  // Throws ProtocolFailure when the page's size isn't a header and whole entries.
  static CatalogPage parse(std::span<const std::uint8_t> reply);
  // Appends this page's entries to `books`; throws ProtocolFailure for an invalid
  // entry or one already listed.
  void appendEntries(std::vector<DeviceBook>& books, std::set<std::string>& seen) const;
};

}  // namespace vesk::links
