#include "vesk/core/catalog_entry.h"

#include "vesk/core/json_fields.h"

namespace vesk {

namespace {

template <class Json>
void encode(Json& json, const CatalogEntry& entry) {
  json = {{"id", entry.id.toStdString()}, {"size", entry.size}, {"hash", entry.hash.toStdString()}};
}

}  // namespace

void to_json(nlohmann::json& json, const CatalogEntry& entry) { encode(json, entry); }
void to_json(nlohmann::ordered_json& json, const CatalogEntry& entry) { encode(json, entry); }

void from_json(const nlohmann::json& json, CatalogEntry& entry) {
  entry.id = QString::fromStdString(json.at("id").get<std::string>());
  entry.size = uint32At(json, "size");
  entry.hash = QString::fromStdString(json.at("hash").get<std::string>());
}

std::string catalogEntriesText(const std::vector<CatalogEntry>& entries) {
  return nlohmann::ordered_json(entries).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<CatalogEntry>> catalogEntriesFromText(std::string_view text) {
  try {
    const nlohmann::json list = nlohmann::json::parse(text);
    if (!list.is_array()) return std::nullopt;
    return list.get<std::vector<CatalogEntry>>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace vesk
