/*
 * Turns a book's id into one of a fixed set of colour pairs by hashing, so nothing needs storing.
 */
#include "vesk/library/cover_style.h"

namespace vesk::library {

// Order and length decide which pair an id gets; changing either recolours existing books.
const std::array<CoverStyle, 14> CoverStyle::palette{{
    {0x1D1D1B, 0xE9E4D7}, {0x24364A, 0xE7EDF3}, {0x2F5D50, 0xF3EFE3}, {0x3B4A5C, 0xEEF1F4}, {0x4A2F2A, 0xF2E7DF},
    {0x5C6B4E, 0xF1F2EA}, {0x7A3E2B, 0xF6ECE4}, {0x8C6A3F, 0xFAF3E6}, {0x9AA58A, 0x1B1F15}, {0xA7B8AD, 0x1A2420},
    {0xB9A27A, 0x221D14}, {0xC8B98F, 0x1F1C15}, {0xD9D1BD, 0x2B2A26}, {0xE4D7C5, 0x2B2620},
}};

CoverStyle CoverStyle::forBook(const QString& bookId) {
  std::uint32_t hash = 0x811C9DC5u;
  for (const char byte : bookId.toUtf8()) {
    // Where char is signed, a byte above 0x7F would otherwise flip the upper bits too.
    hash ^= static_cast<std::uint8_t>(byte);
    hash *= 16777619u;
  }
  return palette[hash % palette.size()];
}

}  // namespace vesk::library
