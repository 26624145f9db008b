#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <tuple>

namespace vesk {

// One book of a catalog written to a reader.
struct CatalogEntry {
  QString id;  // 16 lower-case hexadecimal digits
  std::uint32_t size = 0;
  QString hash;  // the pack's SHA-256, 64 lower-case hexadecimal digits

  bool operator==(const CatalogEntry&) const = default;
  bool operator<(const CatalogEntry& other) const {
    return std::tie(id, size, hash) < std::tie(other.id, other.size, other.hash);
  }
};

inline size_t qHash(const CatalogEntry& entry, size_t seed = 0) {
  return qHashMulti(seed, entry.id, entry.size, entry.hash);
}

}  // namespace vesk
