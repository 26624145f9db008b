#include "engine/layout/hyphenation_memo.h"

#include "engine/layout/hyphenator.h"

namespace vesk::engine {

std::span<const int> HyphenationMemo::offsets(const Hyphenator& hyphenator, std::u32string_view word) {
  // FNV-1a over the code points and the hyphenator.
  std::uint64_t hash = 0xcbf29ce484222325u ^ reinterpret_cast<std::uintptr_t>(&hyphenator);
  for (char32_t c : word) hash = (hash ^ c) * 0x100000001b3u;
  if (entries_.empty()) entries_.resize(1024);
  const std::size_t mask = entries_.size() - 1;
  std::size_t at = static_cast<std::size_t>(hash) & mask;
  for (; entries_[at].hyphenator != nullptr; at = (at + 1) & mask) {
    const Entry& entry = entries_[at];
    if (entry.hash == hash && entry.hyphenator == &hyphenator &&
        std::u32string_view(words_).substr(entry.word, entry.length) == word) {
      return {offsets_.data() + entry.first, entry.count};
    }
  }
  const std::vector<int> computed = hyph::hyphenateWord(hyphenator, word);
  Entry& entry = entries_[at];
  entry = {&hyphenator, hash, static_cast<std::uint32_t>(words_.size()), static_cast<std::uint32_t>(word.size()),
           static_cast<std::uint32_t>(offsets_.size()), static_cast<std::uint32_t>(computed.size())};
  words_.append(word);
  offsets_.insert(offsets_.end(), computed.begin(), computed.end());
  const std::span<const int> found{offsets_.data() + entry.first, entry.count};
  if (++used_ * 2 > entries_.size()) grow();
  return found;
}

void HyphenationMemo::grow() {
  std::vector<Entry> old(entries_.size() * 2);
  old.swap(entries_);
  const std::size_t mask = entries_.size() - 1;
  for (const Entry& entry : old) {
    if (entry.hyphenator == nullptr) continue;
    std::size_t at = static_cast<std::size_t>(entry.hash) & mask;
    while (entries_[at].hyphenator != nullptr) at = (at + 1) & mask;
    entries_[at] = entry;
  }
}

}  // namespace vesk::engine
