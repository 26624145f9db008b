#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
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
// An analysis let go on another thread than the one that made it is freed by its maker, at its
// next question: memory freed where it was taken keeps threads out of one another's heaps.
class ParagraphAnalysisCache {
 public:
  explicit ParagraphAnalysisCache(std::uint32_t uses) : uses_(uses) {}

  // runsKept: the runs stay where they are until the cache is gone (the book's own), so they
  // are looked at there rather than copied.
  std::shared_ptr<const ParagraphAnalysis> analysis(std::uint16_t document, std::uint32_t block,
                                                    std::span<const book::Run> runs, std::string_view language,
                                                    std::uint8_t styleBits, bool hyphenate, bool runsKept = false);

 private:
  // Made by the paragraph's first asker outside the lock; state is the lock's.
  struct Made {
    enum class State : std::uint8_t { Making, Ready, Failed };
    ParagraphAnalysis analysis;
    std::span<const book::Run> runs;  // the paragraph's, as its first asker had them
    std::vector<book::Run> ownRuns;   // a copy of them, unless they were kept
    State state = State::Making;
    std::thread::id maker;
  };
  // Analyses let go on other threads than their makers', until the makers free them. Shared
  // with the analyses' deleters, which may outlive the cache.
  class Freeing {
   public:
    Freeing() = default;
    Freeing(const Freeing&) = delete;
    Freeing& operator=(const Freeing&) = delete;
    ~Freeing();
    void letGo(Made* made);
    void freeOwn();  // those this thread made

   private:
    std::mutex mutex_;
    std::vector<Made*> waiting_;
    std::atomic<std::size_t> count_{0};  // of waiting_, looked at without the lock
  };
  struct Entry {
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
  std::shared_ptr<Freeing> freeing_ = std::make_shared<Freeing>();
};

}  // namespace vesk::engine
