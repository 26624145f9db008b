/*
 * Looks a word up by hash and hyphenates it only on a miss. offsets probes one table under its
 * lock, lets go of the lock to call the hyphenator, then locks and probes again before storing.
 * Both probes go through Table::slot, which ends only because grow keeps free slots in the table.
 */
#include "engine/layout/hyphenation_memo.h"

#include "engine/layout/hyphenator.h"

namespace vesk::engine {

void HyphenationMemo::offsets(const Hyphenator& hyphenator, std::u32string_view word, std::vector<int>& offsets) {
  // FNV-1a over the code points and the hyphenator.
  std::uint64_t hash = 0xcbf29ce484222325u ^ reinterpret_cast<std::uintptr_t>(&hyphenator);
  for (char32_t c : word) hash = (hash ^ c) * 0x100000001b3u;
  // The table by the hash's top bits, the slot in it by its low ones.
  Table& table = tables_[hash >> 60 & (kTables - 1)];
  {
    const std::lock_guard lock(table.mutex);
    // slot masks with size - 1, so it needs a nonempty power of two.
    if (table.entries.empty()) table.entries.resize(64);
    if (const Entry& entry = table.slot(hyphenator, hash, word); entry.hyphenator != nullptr) {
      offsets.assign(table.offsets.begin() + entry.first, table.offsets.begin() + entry.first + entry.count);
      return;
    }
  }
  offsets = hyph::hyphenateWord(hyphenator, word);
  const std::lock_guard lock(table.mutex);
  // Probed afresh, because another thread may have grown the table or filled the free slot in
  // between.
  Entry& entry = table.slot(hyphenator, hash, word);
  if (entry.hyphenator != nullptr) return;  // another thread put it in meanwhile
  // The start positions are the buffer sizes before the two appends below, so this comes first.
  entry = {&hyphenator, hash, static_cast<std::uint32_t>(table.words.size()), static_cast<std::uint32_t>(word.size()),
           static_cast<std::uint32_t>(table.offsets.size()), static_cast<std::uint32_t>(offsets.size())};
  table.words.append(word);
  table.offsets.insert(table.offsets.end(), offsets.begin(), offsets.end());
  // The 33rd word in 64 slots gives 66 > 64 and doubles the table to 128. The reference `entry`
  // dangles after that.
  if (++table.used * 2 > table.entries.size()) table.grow();
}

HyphenationMemo::Entry& HyphenationMemo::Table::slot(const Hyphenator& hyphenator, std::uint64_t hash,
                                                     std::u32string_view word) {
  const std::size_t mask = entries.size() - 1;
  std::size_t at = static_cast<std::size_t>(hash) & mask;
  for (; entries[at].hyphenator != nullptr; at = (at + 1) & mask) {
    const Entry& entry = entries[at];
    // Different words can share a hash, so the text decides.
    if (entry.hash == hash && entry.hyphenator == &hyphenator &&
        std::u32string_view(words).substr(entry.word, entry.length) == word) {
      break;
    }
  }
  return entries[at];
}

void HyphenationMemo::Table::grow() {
  std::vector<Entry> old(entries.size() * 2);
  old.swap(entries);
  const std::size_t mask = entries.size() - 1;
  // The entries are distinct, so the first free slot will do without comparing words.
  for (const Entry& entry : old) {
    if (entry.hyphenator == nullptr) continue;
    std::size_t at = static_cast<std::size_t>(entry.hash) & mask;
    while (entries[at].hyphenator != nullptr) at = (at + 1) & mask;
    entries[at] = entry;
  }
}

}  // namespace vesk::engine
