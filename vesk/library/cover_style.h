#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace vesk::library {

// The colours of a book's generated cover, 0xRRGGBB; the same book always gets the same pair.
struct CoverStyle {
  std::uint32_t background = 0;
  std::uint32_t foreground = 0;

  bool operator==(const CoverStyle&) const = default;

  static const std::array<CoverStyle, 14> palette;
  // The palette entry at FNV-1a (32-bit) of the id's UTF-8 bytes, modulo 14.
  static CoverStyle forBook(const QString& bookId);
};

}  // namespace vesk::library
