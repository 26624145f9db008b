/*
 * Turns reader bytes into valid UTF-8 and Qt strings into bytes, and checks text for lower-case
 * hexadecimal digits.
 */
#include "vesk/links/bytes.h"

#include "base/hex.h"

#include <QString>

namespace vesk::links {

std::string utf8Lossy(std::span<const std::uint8_t> bytes) {
  return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
      .toStdString();
}

bool isLowerHexText(std::string_view text, std::size_t digits) { return vesk::isLowerHex(text, digits); }

void append(Bytes& out, const QString& text) { append(out, std::string_view(text.toStdString())); }

bool isLowerHexText(const QString& text, std::size_t digits) {
  // Compares the length first, so text of the wrong length is refused without a conversion.
  return std::size_t(text.size()) == digits && isLowerHexText(std::string_view(text.toStdString()), digits);
}

}  // namespace vesk::links
