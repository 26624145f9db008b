/*
 * Fills the flat tables that the header's inline lookups read. GlyphTable and KerningTable append
 * a record to their own vector, then store its 1-based place in a CodePointIndex, so 0 stays free
 * to mean absent. Replacing a record reuses its place.
 */
#include "engine/layout/font_tables.h"

namespace vesk::engine {

void CodePointIndex::set(char32_t c, std::uint32_t value) {
  if (c < 0x10000) {
    std::uint16_t& page = pageOf_[c >> 8];
    if (page == 0) {
      // Pages are numbered from 1 in order of creation: U+2019 in a fresh index takes page 1 and
      // lands at pages_[0x19].
      pages_.resize(pages_.size() + 256, 0);
      page = static_cast<std::uint16_t>(pages_.size() / 256);
    }
    pages_[(std::size_t{page} - 1) * 256 + (c & 0xFF)] = value;
    return;
  }
  const auto it = std::lower_bound(above_.begin(), above_.end(), c,
                                   [](const std::pair<char32_t, std::uint32_t>& e, char32_t key) { return e.first < key; });
  if (it != above_.end() && it->first == c) {
    it->second = value;
  } else {
    above_.insert(it, {c, value});
  }
}

void GlyphTable::insert_or_assign(char32_t c, const GlyphMetrics& metrics) {
  // A copy of the advance kept in entries_, so it is refreshed before the replacing path returns
  // early.
  if (c < 0x80) asciiAdvances_[c] = metrics.advance;
  if (const std::uint32_t at = index_.find(c); at != 0) {
    entries_[at - 1].second = metrics;
    return;
  }
  entries_.emplace_back(c, metrics);
  index_.set(c, static_cast<std::uint32_t>(entries_.size()));
}

void GlyphTable::emplace(char32_t c, const GlyphMetrics& metrics) {
  if (index_.find(c) == 0) insert_or_assign(c, metrics);
}

std::int32_t KerningTable::findRight(const Rights& rights, char32_t right) {
  const auto& sorted = rights.sorted;
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), right,
                                   [](const std::pair<char32_t, std::int32_t>& e, char32_t key) { return e.first < key; });
  return it != sorted.end() && it->first == right ? it->second : 0;
}

void KerningTable::insert_or_assign(char32_t left, char32_t right, std::int32_t adjustment) {
  std::uint32_t at = lefts_.find(left);
  if (at == 0) {
    rights_.emplace_back();
    at = static_cast<std::uint32_t>(rights_.size());
    lefts_.set(left, at);
  }
  // Taken only after the emplace_back above, which may reallocate rights_.
  Rights& rights = rights_[at - 1];
  auto& sorted = rights.sorted;
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), right,
                                   [](const std::pair<char32_t, std::int32_t>& e, char32_t key) { return e.first < key; });
  if (it != sorted.end() && it->first == right) {
    it->second = adjustment;
  } else {
    sorted.insert(it, {right, adjustment});
    ++size_;
  }
  if (right < 0x80) {
    const bool fits = adjustment >= -128 && adjustment <= 127;
    rights.ascii[right] = fits ? static_cast<std::int8_t>(adjustment) : 0;
    // The flag is not cleared again. Once one ASCII pair holds 300, find asks the sorted list for
    // all ASCII rights of this left, so the 0 stored above is not taken for the answer.
    if (!fits) rights.wideAscii = true;
  }
}

}  // namespace vesk::engine
