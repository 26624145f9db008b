#pragma once

#include <QHashFunctions>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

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

// Saved as a JSON object with exactly the keys "id", "size" and "hash"; decoding needs all three
// and a size that fits 32 bits, else it throws nlohmann::json::exception.
void to_json(nlohmann::json& json, const CatalogEntry& entry);
void to_json(nlohmann::ordered_json& json, const CatalogEntry& entry);  // keys in that order
void from_json(const nlohmann::json& json, CatalogEntry& entry);

// A list of entries as compact JSON text (an array of such objects, keys in order), and back; none when the
// text isn't such a list.
std::string catalogEntriesText(const std::vector<CatalogEntry>& entries);
std::optional<std::vector<CatalogEntry>> catalogEntriesFromText(std::string_view text);

}  // namespace vesk
