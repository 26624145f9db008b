/*
 * Takes the pool's current size as a new text's offset before appending, so a repeated text
 * returns its first offset.
 */
#include "engine/pack/string_pool.h"

namespace vesk::engine {

std::uint32_t StringPool::intern(std::string_view text) {
  const auto [it, inserted] = offsets_.try_emplace(std::string(text), static_cast<std::uint32_t>(bytes_.size()));
  if (inserted) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
  }
  return it->second;
}

}  // namespace vesk::engine
