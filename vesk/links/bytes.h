#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class QString;

namespace vesk::links {

using Bytes = std::vector<std::uint8_t>;

inline void appendLE16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void appendLE32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void appendLE64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void append(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
inline void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
// Ids and hashes are ASCII: their UTF-8 bytes.
void append(Bytes& out, const QString& text);

// UTF-8 text of reader bytes, invalid sequences replaced with U+FFFD.
std::string utf8Lossy(std::span<const std::uint8_t> bytes);

// Whether `text` is exactly `digits` hexadecimal digits none of them upper case.
bool isLowerHexText(std::string_view text, std::size_t digits);
bool isLowerHexText(const QString& text, std::size_t digits);

}  // namespace vesk::links
