/*
 * Hands one analysis per paragraph and settings to several callers. A call first frees what its
 * own thread made, then looks for a match under the mutex: a hit counts a use and waits for the
 * maker, a miss may leave an entry for others to find, and the analysing itself runs with the lock
 * released. Results point into the shared record, whose deleter hands it back to its maker's
 * thread.
 */
#include "engine/layout/paragraph_analysis_cache.h"

#include <algorithm>

namespace vesk::engine {

std::shared_ptr<const ParagraphAnalysis> ParagraphAnalysisCache::analysis(std::uint16_t document, std::uint32_t block,
                                                                          std::span<const book::Run> runs,
                                                                          std::string_view language,
                                                                          std::uint8_t styleBits, bool hyphenate,
                                                                          bool runsKept) {
  freeing_->freeOwn();
  // Widened before the shift, or the document number would be lost: document 1, block 4 gives
  // 0x100000004.
  const std::uint64_t key = static_cast<std::uint64_t>(document) << 32 | block;
  std::shared_ptr<Made> made;
  {
    std::unique_lock lock(mutex_);
    std::vector<Entry>& entries = entries_[key];
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
      return entry.styleBits == styleBits && entry.hyphenate == hyphenate && entry.language == language &&
             ((entry.made->runs.data() == runs.data() && entry.made->runs.size() == runs.size()) ||
              std::equal(entry.made->runs.begin(), entry.made->runs.end(), runs.begin(), runs.end()));
    });
    if (found != entries.end()) {
      made = found->made;
      // The first asker was stored as use 1, so with three uses the third drops the entry. `made`
      // keeps the record alive; `found` and `entries` may dangle from here on.
      if (++found->uses >= uses_) {
        entries.erase(found);
        if (entries.empty()) entries_.erase(key);
      }
      // Lets go of the lock while the paragraph's first asker is still at it.
      madeOne_.wait(lock, [&] { return made->state != Made::State::Making; });
      if (made->state == Made::State::Ready) return {made, &made->analysis};
      made.reset();  // the first asker failed: this one tries alone, as it did
    } else {
      made = std::shared_ptr<Made>(new Made, [freeing = freeing_](Made* gone) { freeing->letGo(gone); });
      made->maker = std::this_thread::get_id();
      if (uses_ > 1) {
        if (runsKept) {
          made->runs = runs;
        } else {
          // Later askers compare their runs with these, perhaps after the first asker's span is
          // gone.
          made->ownRuns.assign(runs.begin(), runs.end());
          made->runs = made->ownRuns;
        }
        entries.push_back(Entry{std::string(language), styleBits, hyphenate, 1, made});
      } else if (entries.empty()) {
        entries_.erase(key);
      }
    }
  }
  // Null only after another asker's failure. The result is not stored, so it serves this caller
  // alone.
  if (!made) {
    auto own = std::make_shared<ParagraphAnalysis>();
    typeset::analyseParagraph(*own, runs, language, styleBits, hyphenate, &memo_);
    return own;
  }
  const auto settle = [&](Made::State state) {
    {
      const std::lock_guard lock(mutex_);
      // Changed under the mutex, or a waiter between its check and its sleep could miss the
      // notification.
      made->state = state;
    }
    madeOne_.notify_all();
  };
  try {
    typeset::analyseParagraph(made->analysis, runs, language, styleBits, hyphenate, &memo_);
  } catch (...) {
    settle(Made::State::Failed);
    throw;
  }
  settle(Made::State::Ready);
  return {made, &made->analysis};
}

ParagraphAnalysisCache::Freeing::~Freeing() {
  for (Made* made : waiting_) delete made;
}

void ParagraphAnalysisCache::Freeing::letGo(Made* made) {
  if (made->maker == std::this_thread::get_id()) {
    delete made;
    return;
  }
  const std::lock_guard lock(mutex_);
  waiting_.push_back(made);
  count_.store(waiting_.size(), std::memory_order_relaxed);
}

void ParagraphAnalysisCache::Freeing::freeOwn() {
  const std::thread::id self = std::this_thread::get_id();
  // A stale zero only puts the freeing off to a later call.
  if (count_.load(std::memory_order_relaxed) == 0) return;
  std::vector<Made*> own;
  {
    const std::lock_guard lock(mutex_);
    // This thread's own go to the back, to be cut off there and deleted once the lock is released.
    const auto mine = std::partition(waiting_.begin(), waiting_.end(), [&](const Made* made) { return made->maker != self; });
    own.assign(mine, waiting_.end());
    waiting_.erase(mine, waiting_.end());
    count_.store(waiting_.size(), std::memory_order_relaxed);
  }
  for (Made* made : own) delete made;
}

}  // namespace vesk::engine

