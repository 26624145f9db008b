#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk::engine {

// The strings of one pack section, each stored once with a zero byte after it, in order of
// first use; every user holds the offset of its first byte.
class StringPool {
 public:
  std::uint32_t intern(std::string_view text);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::unordered_map<std::string, std::uint32_t> offsets_;
};

}  // namespace vesk::engine
