#pragma once

#include <cstdint>
#include <string>

namespace vesk::links {

// One book of a catalog written to a reader.
struct CatalogEntry {
  std::string id;  // 16 lower-case hexadecimal digits
  std::uint32_t size = 0;
  std::string hash;  // the pack's SHA-256, 64 lower-case hexadecimal digits

  bool operator==(const CatalogEntry&) const = default;
  auto operator<=>(const CatalogEntry&) const = default;
};

}  // namespace vesk::links
