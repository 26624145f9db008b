/*
 * Fills sixteen zeros from the right, four bits at a time, so small values keep leading zeros.
 */
#include "engine/pack/text_position.h"

namespace vesk::engine {

std::string positionHex(TextPosition p) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, p >>= 4) out[static_cast<std::size_t>(i)] = kDigits[p & 0xF];
  return out;
}

}  // namespace vesk::engine
