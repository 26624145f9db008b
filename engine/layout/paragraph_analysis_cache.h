#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/book/run.h"
#include "engine/layout/hyphenation_memo.h"
#include "engine/layout/paragraph_analysis.h"

namespace vesk::engine {

// The analyses of one compile's paragraphs, by block, for its layouts to share. A block set
// with other runs than before (a note's label, small capitals) gets an analysis of its own.
// An analysis is let go once asked for `uses` times, the number of layouts, so that memory
// holds what the layouts still need. Several threads may ask at once: the first to ask for a
// paragraph analyses it outside the lock, so only those asking for that same paragraph wait.
class ParagraphAnalysisCache {
 public:
  explicit ParagraphAnalysisCache(std::uint32_t uses) : uses_(uses) {}

  std::shared_ptr<const ParagraphAnalysis> analysis(std::uint16_t document, std::uint32_t block,
                                                    std::span<const book::Run> runs, std::string_view language,
                                                    std::uint8_t styleBits, bool hyphenate);

 private:
  // Made by the paragraph's first asker outside the lock; state is the lock's.
  struct Made {
    enum class State : std::uint8_t { Making, Ready, Failed };
    ParagraphAnalysis analysis;
    State state = State::Making;
  };
  struct Entry {
    std::vector<book::Run> runs;
    std::string language;
    std::uint8_t styleBits = 0;
    bool hyphenate = false;
    std::uint32_t uses = 0;
    std::shared_ptr<Made> made;
  };

  std::uint32_t uses_;
  std::mutex mutex_;
  std::condition_variable madeOne_;  // some Made is no longer Making
  std::unordered_map<std::uint64_t, std::vector<Entry>> entries_;  // by document and block
  HyphenationMemo memo_;
};

}  // namespace vesk::engine
