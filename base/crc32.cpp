#include "base/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace vesk {

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
  uLong crc = previous;
  // zlib takes the length as uInt; feed very large buffers in slices.
  while (!bytes.empty()) {
    const auto n = std::min<std::size_t>(bytes.size(), std::numeric_limits<uInt>::max());
    crc = ::crc32(crc, bytes.data(), static_cast<uInt>(n));
    bytes = bytes.subspan(n);
  }
  return static_cast<std::uint32_t>(crc);
}

std::uint32_t crc32(std::string_view bytes, std::uint32_t previous) {
  return crc32(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), previous);
}

}  // namespace vesk
