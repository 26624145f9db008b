#pragma once

#include "vesk/core/device_book.h"
#include "vesk/links/bytes.h"

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace vesk::links {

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
  void appendEntries(std::vector<DeviceBook>& books, std::set<QString>& seen) const;
};

}  // namespace vesk::links
