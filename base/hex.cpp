/*
 * Turns bytes into hexadecimal text and back. Both parsers and the digit check rest on one helper
 * that knows only lower case; fromHex folds A to F before asking it. A parser gives the whole
 * result or nothing, even when the bad digit comes last.
 */
#include "base/hex.h"

namespace vesk {
namespace {

int lowerHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string toHex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0f];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> fromLowerHex(std::string_view text, std::size_t expectedBytes) {
  if (text.size() % 2 != 0) return std::nullopt;
  // Zero switches this check off, so it can't be used to demand empty text.
  if (expectedBytes != 0 && text.size() != expectedBytes * 2) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = lowerHexValue(text[2 * i]);
    const int lo = lowerHexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Each value is at most 15, so the pair fits a byte: "a0" gives 10 << 4 | 0 = 160.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  // Other characters pass through unchanged, so 'G' still gives -1.
  const auto value = [](char c) { return lowerHexValue(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c); };
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = value(text[2 * i]);
    const int lo = value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

bool isLowerHex(std::string_view text, std::size_t digits) {
  if (text.size() != digits) return false;
  for (char c : text)
    if (lowerHexValue(c) < 0) return false;
  return true;
}

}  // namespace vesk
