#include "engine/layout/paragraph_analysis_cache.h"

#include <algorithm>

namespace vesk::engine {

std::shared_ptr<const ParagraphAnalysis> ParagraphAnalysisCache::analysis(std::uint16_t document, std::uint32_t block,
                                                                          std::span<const book::Run> runs,
                                                                          std::string_view language,
                                                                          std::uint8_t styleBits, bool hyphenate) {
  const std::uint64_t key = static_cast<std::uint64_t>(document) << 32 | block;
  const std::lock_guard lock(mutex_);
  std::vector<Entry>& entries = entries_[key];
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
    return entry.styleBits == styleBits && entry.hyphenate == hyphenate && entry.language == language &&
           std::equal(entry.runs.begin(), entry.runs.end(), runs.begin(), runs.end());
  });
  if (found != entries.end()) {
    std::shared_ptr<const ParagraphAnalysis> shared = found->analysis;
    if (++found->uses >= uses_) {
      entries.erase(found);
      if (entries.empty()) entries_.erase(key);
    }
    return shared;
  }
  auto made = std::make_shared<ParagraphAnalysis>();
  typeset::analyseParagraph(*made, runs, language, styleBits, hyphenate, &memo_);
  if (uses_ > 1) {
    entries.push_back(Entry{std::vector<book::Run>(runs.begin(), runs.end()), std::string(language), styleBits,
                            hyphenate, 1, made});
  } else if (entries.empty()) {
    entries_.erase(key);
  }
  return made;
}

}  // namespace vesk::engine
