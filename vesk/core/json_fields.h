#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>

namespace vesk {

// An unsigned integer field; a negative or fractional number doesn't decode (it throws
// like any other field of the wrong type).
inline std::uint64_t unsignedAt(const nlohmann::json& json, const char* key) {
  const auto& value = json.at(key);
  if (!value.is_number_unsigned())
    throw nlohmann::json::type_error::create(302, std::string(key) + " is not unsigned", &value);
  return value.get<std::uint64_t>();
}

// The same, within 32 bits: a plain get<uint32_t>() would wrap a larger number.
inline std::uint32_t uint32At(const nlohmann::json& json, const char* key) {
  const std::uint64_t value = unsignedAt(json, key);
  if (value > std::numeric_limits<std::uint32_t>::max())
    throw nlohmann::json::out_of_range::create(406, std::string(key) + " is over 32 bits", &json);
  return static_cast<std::uint32_t>(value);
}

}  // namespace vesk
