/*
 * Recognises a reader's serial port by its USB ids and derives a MAC address from its serial text.
 * Input that doesn't fit gives nothing rather than an error.
 */
#include "vesk/links/reader_port.h"

#include <charconv>

namespace vesk::links {

namespace {

std::optional<int> parseHex(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The whole text must be digits: "303a" gives 0x303A, while "303a " is refused because parsing
  // stops before the end.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ReaderPort> ReaderPort::fromDevice(std::string_view path, std::string_view vendorHex,
                                                 std::string_view productHex, std::string_view serial,
                                                 std::uint64_t id) {
  const auto vendorID = parseHex(vendorHex);
  const auto productValue = parseHex(productHex);
  // An id that failed to parse is an empty optional, which is unequal to any number, so it is
  // refused here too.
  if (path.empty() || vendorID != vendor || productValue != product) return std::nullopt;
  return ReaderPort{std::string(path), std::string(serial), id, *productValue};
}

std::optional<std::string> ReaderPort::macAddress(std::string_view serial) {
  std::string digits;
  for (const char c : serial) {
    const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    if ((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f')) digits.push_back(lower);
  }
  // Separators were dropped above, so "A0:B1:C2:D3:E4:F5" and "a0b1c2d3e4f5" give the same
  // address. Twelve zeros count as no address.
  if (digits.size() != 12 || digits == std::string(12, '0')) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < 12; i += 2) {
    if (i > 0) out.push_back(':');
    out.append(digits, i, 2);
  }
  return out;
}

}  // namespace vesk::links
