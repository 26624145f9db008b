#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/pack/edition.h"

namespace vesk::engine {

// Why an edition can't be written: one line, reported by the compile call under "pack".
struct PackError {
  std::string message;
  friend bool operator==(const PackError&, const PackError&) = default;
};

// The complete pack file for one edition, or the first reason it can't be written.
std::variant<std::vector<std::uint8_t>, PackError> writePack(const Edition& edition);

// A page table (16 bytes a page) and the records it points into, back to back.
struct EncodedPages {
  std::vector<std::uint8_t> table;
  std::vector<std::uint8_t> records;
};
std::variant<EncodedPages, PackError> encodePages(std::span<const Page> pages);

// One page record: header, link areas, paragraph entries, display list; at most 4096 bytes.
std::variant<std::vector<std::uint8_t>, PackError> encodePage(const Page& page);

}  // namespace vesk::engine
