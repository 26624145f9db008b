#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace vesk::firmware {

// An unsigned integer field; a negative or fractional number doesn't decode (it throws
// like any other field of the wrong type).
inline std::uint64_t unsignedAt(const nlohmann::json& json, const char* key) {
  const auto& value = json.at(key);
  if (!value.is_number_unsigned())
    throw nlohmann::json::type_error::create(302, std::string(key) + " is not unsigned", &value);
  return value.get<std::uint64_t>();
}

}  // namespace vesk::firmware
