#include "engine/layout/hyphenation_memo.h"

#include "engine/layout/hyphenator.h"

namespace vesk::engine {

void HyphenationMemo::offsets(const Hyphenator& hyphenator, std::u32string_view word, std::vector<int>& offsets) {
  // FNV-1a over the code points and the hyphenator.
  std::uint64_t hash = 0xcbf29ce484222325u ^ reinterpret_cast<std::uintptr_t>(&hyphenator);
  for (char32_t c : word) hash = (hash ^ c) * 0x100000001b3u;
  {
    const std::lock_guard lock(mutex_);
    if (entries_.empty()) entries_.resize(1024);
    if (const Entry& entry = slot(hyphenator, hash, word); entry.hyphenator != nullptr) {
      offsets.assign(offsets_.begin() + entry.first, offsets_.begin() + entry.first + entry.count);
      return;
    }
  }
  offsets = hyph::hyphenateWord(hyphenator, word);
  const std::lock_guard lock(mutex_);
  Entry& entry = slot(hyphenator, hash, word);
  if (entry.hyphenator != nullptr) return;  // another thread put it in meanwhile
  entry = {&hyphenator, hash, static_cast<std::uint32_t>(words_.size()), static_cast<std::uint32_t>(word.size()),
           static_cast<std::uint32_t>(offsets_.size()), static_cast<std::uint32_t>(offsets.size())};
  words_.append(word);
  offsets_.insert(offsets_.end(), offsets.begin(), offsets.end());
  if (++used_ * 2 > entries_.size()) grow();
}

HyphenationMemo::Entry& HyphenationMemo::slot(const Hyphenator& hyphenator, std::uint64_t hash,
                                              std::u32string_view word) {
  const std::size_t mask = entries_.size() - 1;
  std::size_t at = static_cast<std::size_t>(hash) & mask;
  for (; entries_[at].hyphenator != nullptr; at = (at + 1) & mask) {
    const Entry& entry = entries_[at];
    if (entry.hash == hash && entry.hyphenator == &hyphenator &&
        std::u32string_view(words_).substr(entry.word, entry.length) == word) {
      break;
    }
  }
  return entries_[at];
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
