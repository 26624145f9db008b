/*
 * Names an edition by hex digits of its source hash's leading bytes.
 */
#include "engine/pack/edition.h"

#include <span>

#include "base/hex.h"

namespace vesk::engine {

std::string editionId(const Edition& edition) {
  return toHex(std::span<const std::uint8_t>(edition.sourceHash.data(), 8));
}

}  // namespace vesk::engine
