#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstdint>

namespace vesk::library {

// One book of a catalog written to a reader.
struct CatalogEntry {
  QString id;  // 16 lower-case hexadecimal digits
  std::uint32_t size = 0;
  QString hash;  // the pack's SHA-256, 64 lower-case hexadecimal digits

  bool operator==(const CatalogEntry&) const = default;
};

inline size_t qHash(const CatalogEntry& entry, size_t seed = 0) {
  return qHashMulti(seed, entry.id, entry.size, entry.hash);
}

}  // namespace vesk::library
