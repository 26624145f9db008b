#pragma once

// The files of an archive laid end to end, so a fuzz target can mutate what is inside the
// entries and archive them itself with the right CRCs: each file is its name's length (one
// byte), the name, its data's length (three bytes, little-endian) and the data. Lengths that
// run past the end are cut short.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/support/epub/zip_writer.h"

namespace vesk::fuzz {

inline std::vector<test::ZipEntry> splitEntries(std::span<const std::uint8_t> bytes) {
  std::vector<test::ZipEntry> entries;
  std::size_t at = 0;
  const auto take = [&](std::size_t length) {
    const auto part = bytes.subspan(at, std::min(length, bytes.size() - at));
    at += part.size();
    return part;
  };
  while (at < bytes.size()) {
    const auto name = take(take(1)[0]);
    const auto size = take(3);
    std::size_t length = 0;
    for (std::size_t i = 0; i < size.size(); ++i) length |= std::size_t{size[i]} << (8 * i);
    const auto data = take(length);
    entries.push_back(test::ZipEntry{std::string(name.begin(), name.end()),
                                     std::vector<std::uint8_t>(data.begin(), data.end()), false, false, {}, false});
  }
  return entries;
}

inline std::vector<std::uint8_t> joinEntries(const std::vector<test::ZipEntry>& entries) {
  std::vector<std::uint8_t> out;
  for (const test::ZipEntry& entry : entries) {
    const std::size_t nameLength = std::min<std::size_t>(entry.name.size(), 0xFF);
    out.push_back(static_cast<std::uint8_t>(nameLength));
    out.insert(out.end(), entry.name.begin(), entry.name.begin() + static_cast<std::ptrdiff_t>(nameLength));
    const std::size_t length = std::min<std::size_t>(entry.data.size(), 0xFFFFFF);
    for (int i = 0; i < 3; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    out.insert(out.end(), entry.data.begin(), entry.data.begin() + static_cast<std::ptrdiff_t>(length));
  }
  return out;
}

}  // namespace vesk::fuzz
