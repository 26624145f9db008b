#include "engine/layout/layout_driver.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <iterator>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "engine/book/stop_check.h"
#include "engine/book/unicode.h"
#include "engine/layout/dither.h"
#include "engine/layout/font_set.h"
#include "engine/layout/hyphenator.h"
#include "engine/layout/image_preparation.h"
#include "engine/layout/layout_pool.h"
#include "engine/layout/next_character.h"
#include "engine/layout/page_flow.h"
#include "engine/layout/paragraph_analysis_cache.h"
#include "engine/layout/pagination.h"
#include "engine/layout/tibetan.h"
#include "engine/layout/word_box.h"
#include "engine/pack/format_version.h"
#include "base/sha256.h"

namespace vesk::engine::typeset {

namespace unicode = book::unicode;

namespace {

struct StepInfo {
  std::uint8_t nominal;
  std::uint32_t tolerance;
};
constexpr StepInfo kSteps[5] = {{12, 150}, {14, 200}, {18, 250}, {21, 300}, {24, 400}};
constexpr int kFooterSlot = 24;  // sans regular, step 1

std::int32_t lineHeightOf(std::int32_t px) { return (13 * px + 5) / 10; }

std::size_t countCharacters(std::string_view text) { return unicode::countScalars(text); }

std::string firstCharacters(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < n && at < text.size(); ++i) nextCharacter(text, at);
  return std::string(text.substr(0, at));
}

TextPosition toTextPosition(const book::Position& p) { return makeTextPosition(p.document, p.block, p.offset); }

// The position after the last thing placed on a page: a line's end, a picture's next block.
TextPosition lastPosition(std::span<const FlowItem> items, const PagePlacement& placement) {
  for (auto it = placement.items.rbegin(); it != placement.items.rend(); ++it) {
    const FlowItem& item = items[it->first];
    if (const auto* line = std::get_if<FlowLine>(&item)) return line->line.end;
    if (const auto* picture = std::get_if<FlowPicture>(&item)) {
      return makeTextPosition(positionDocument(picture->position), positionBlock(picture->position) + 1, 0);
    }
  }
  return 0;
}

// Which ASCII characters each font has glyphs for, found once per font rather than once per
// character of every page.
class AsciiGlyphs {
 public:
  explicit AsciiGlyphs(const FontSet& set) : set_(set), known_(set.fonts.size()) {}

  const std::bitset<128>& of(std::uint8_t slot) {
    if (slot >= known_.size()) known_.resize(slot + 1u);
    std::optional<std::bitset<128>>& known = known_[slot];
    if (!known) {
      known.emplace();
      const Font& font = set_.font(slot);
      for (char32_t a = 0; a < 128; ++a) known->set(a, font.glyph(a) != nullptr);
    }
    return *known;
  }

 private:
  const FontSet& set_;
  std::vector<std::optional<std::bitset<128>>> known_;
};

// The printable ASCII characters, space included.
const std::bitset<128> kPrintable = [] {
  std::bitset<128> bits;
  for (std::size_t c = 0x20; c < 0x7F; ++c) bits.set(c);
  return bits;
}();

void countGlyphs(const FontSet& set, const std::vector<Page>& pages, LayoutSummary& summary) {
  AsciiGlyphs ascii(set);
  for (const Page& page : pages) {
    for (const DisplayItem& item : page.items) {
      const auto* text = std::get_if<TextItem>(&item);
      if (text == nullptr) continue;
      const Font& font = set.font(text->font);
      const std::bitset<128>& known = ascii.of(text->font);
      // Most runs are printable ASCII in a font that has all of it: nothing is missing there.
      if ((known & kPrintable) == kPrintable &&
          std::all_of(text->text.begin(), text->text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        continue;
      }
      for (std::size_t at = 0; at < text->text.size();) {
        const auto byte = static_cast<unsigned char>(text->text[at]);
        if (byte < 0x80) {
          ++at;
          if (byte != 0x20 && !known.test(byte)) ++summary.missingCharacters[byte];
          continue;
        }
        const char32_t c = nextCharacter(text->text, at);
        if (!tibetan::isCombining(c) && font.glyph(c) == nullptr && !isDefaultIgnorable(c))
          ++summary.missingCharacters[c];
      }
      // Only a Tibetan mark or stack can be unsettable, and every Tibetan character starts
      // with the byte E0.
      if (text->text.find('\xE0') == std::string::npos) continue;
      for (std::size_t cursor = 0; auto stack = tibetan::nextStack(text->text, cursor);) {
        if (tibetan::isUnsettableCluster(set, *stack)) ++summary.unsettableStacks[std::string(*stack)];
      }
    }
  }
}

struct ImageTable {
  std::map<std::uint32_t, std::optional<PreparedImage>> entries;
};

// What every layout is set from.
struct LayoutInputs {
  const book::ParsedBook& book;
  const FontSet& set;
  const Appearance& appearance;
  const std::vector<std::optional<std::uint16_t>>& chapterOf;
  const std::vector<ChapterEntry>& chapters;
  flow::LinkLookup linkLookup;
  std::function<bool(std::uint32_t)> noteTest;
  std::function<std::optional<PreparedImage>(std::uint32_t)> imageLookup;
  std::optional<std::uint16_t> coverPage;
  std::int32_t left = 0, top = 0, textWidth = 0, textHeight = 0;
  ParagraphAnalysisCache* analyses = nullptr;
};

// One layout with the characters and stacks it could not draw.
struct SetLayout {
  EditionLayout layout;
  LayoutSummary::Layout entry;
  LayoutSummary counts;
  std::vector<ClusterLeftOut> clustersLeftOut;
};

// One layout being set, a chapter or note group at a time, in any order: the pages are put
// in order when it is finished, so the order changes none of them.
class LayoutRun {
 public:
  LayoutRun(const LayoutInputs& in, std::uint8_t step) : in_(in), step_(step), geometry_{in.left, in.top} {
    const FontSet& set = in.set;
    const std::int32_t px = set.font(step * 4).size;
    settings_.fontSet = &set;
    settings_.language = in.book.language;
    settings_.linkLookup = in.linkLookup;
    settings_.noteTest = in.noteTest;
    settings_.imageLookup = in.imageLookup;
    settings_.bodySize = px;
    settings_.lineHeight = lineHeightOf(px);
    settings_.textWidth = in.textWidth;
    settings_.left = in.left;
    settings_.top = in.top;
    settings_.textHeight = in.textHeight;
    settings_.family = 0;
    settings_.step = step;
    settings_.tolerance = kSteps[step].tolerance;
    settings_.hyphenate = in.appearance.hyphenate;
    settings_.hang = in.appearance.hang;
    settings_.smallCapsOpening = in.appearance.smallCaps;
    settings_.analyses = in.analyses;
    noteSettings_ = settings_;
    noteSettings_.smallCapsOpening = false;
    chapters_.resize(in.book.documents.size());
    layout_.noteGroups.resize(in.book.notes.size());
    noteClustersLeftOut_.resize(in.book.notes.size());
  }

  // The pages of a document that is a chapter.
  void setChapter(std::size_t d) {
    const std::uint16_t chapter = *in_.chapterOf[d];
    const auto document = static_cast<std::uint16_t>(d);
    ChapterPages& out = chapters_[d];
    settings_.clustersLeftOut = &out.clustersLeftOut;
    const std::vector<FlowItem> items =
        flow::flowBlocks(settings_, document, in_.book.documents[d].blocks, 0, true, false);
    const std::vector<PagePlacement> placements = flow::paginate(items, in_.textHeight);
    for (const PagePlacement& placement : placements) {
      book::stopIfAsked();  // a chapter of thousands of pages takes seconds
      out.pages.push_back(flow::buildPage(items, placement, geometry_, chapter, in_.linkLookup));
      out.lastPositions.push_back(lastPosition(items, placement));
    }
    if (placements.empty()) {
      Page empty;
      empty.start = in_.chapters[chapter].start;
      empty.chapter = chapter;
      out.pages.push_back(std::move(empty));
      out.lastPositions.push_back(in_.chapters[chapter].start);
    }
  }

  void setNote(std::size_t i) {
    const book::ParsedBook& book = in_.book;
    const book::Note& note = book.notes[i];
    std::vector<Page>& group = layout_.noteGroups[i];
    if (note.bodyDocument >= book.documents.size()) return;
    const auto& blocks = book.documents[note.bodyDocument].blocks;
    const std::size_t first = std::min<std::size_t>(note.bodyFirst, blocks.size());
    const std::size_t end = std::clamp<std::size_t>(note.bodyEnd, first, blocks.size());
    noteSettings_.noteLabel = note.label;
    std::vector<ClusterLeftOut>& leftOut = noteClustersLeftOut_[i];
    noteSettings_.clustersLeftOut = &leftOut;
    const std::vector<FlowItem> items =
        flow::flowBlocks(noteSettings_, note.bodyDocument, std::span(blocks).subspan(first, end - first),
                         static_cast<std::uint32_t>(first), false, true);
    for (ClusterLeftOut& cluster : leftOut) cluster.note = static_cast<std::uint32_t>(i);
    const std::vector<PagePlacement> placements = flow::paginate(items, in_.textHeight);
    const std::uint16_t chapter = in_.chapterOf[note.bodyDocument].value_or(0);
    for (std::size_t p = 0; p < placements.size(); ++p) {
      Page page = flow::buildPage(items, placements[p], geometry_, chapter, in_.linkLookup);
      group.push_back(std::move(page));
    }
    for (std::size_t p = 0; p < group.size(); ++p) {
      group[p].end = p + 1 < group.size() ? group[p + 1].start : lastPosition(items, placements[p]);
      if (p + 1 == group.size() && group[p].end == 0) group[p].end = group[p].start;
    }
  }

  // Takes over the chapters and notes `other` set, the same layout set on another thread.
  void gather(LayoutRun& other) {
    for (std::size_t d = 0; d < chapters_.size(); ++d) {
      if (!other.chapters_[d].pages.empty()) chapters_[d] = std::move(other.chapters_[d]);
    }
    for (std::size_t i = 0; i < layout_.noteGroups.size(); ++i) {
      if (!other.layout_.noteGroups[i].empty()) layout_.noteGroups[i] = std::move(other.layout_.noteGroups[i]);
      if (!other.noteClustersLeftOut_[i].empty()) noteClustersLeftOut_[i] = std::move(other.noteClustersLeftOut_[i]);
    }
  }

  // The chapters' pages in order after the cover, with their ends, and what could not be drawn.
  SetLayout finish() {
    const FontSet& set = in_.set;
    EditionLayout& layout = layout_;
    std::vector<TextPosition> lastPositions;
    std::vector<ClusterLeftOut> clustersLeftOut;
    if (in_.coverPage) {
      Page cover;
      cover.items.emplace_back(ImageItem{0, 0, *in_.coverPage});
      cover.flags = 6;
      layout.pages.push_back(std::move(cover));
      lastPositions.push_back(0);
    }
    std::size_t pageCount = layout.pages.size();
    for (const ChapterPages& chapter : chapters_) pageCount += chapter.pages.size();
    layout.pages.reserve(pageCount);
    lastPositions.reserve(pageCount);
    for (std::size_t d = 0; d < chapters_.size(); ++d) {
      if (!in_.chapterOf[d]) continue;
      layout.chapterStarts.push_back(static_cast<std::uint32_t>(layout.pages.size()));
      ChapterPages& out = chapters_[d];
      std::move(out.pages.begin(), out.pages.end(), std::back_inserter(layout.pages));
      lastPositions.insert(lastPositions.end(), out.lastPositions.begin(), out.lastPositions.end());
      clustersLeftOut.insert(clustersLeftOut.end(), out.clustersLeftOut.begin(), out.clustersLeftOut.end());
      out = {};
    }
    // Page ends: starts never go back; each page ends where the next begins.
    TextPosition highest = 0;
    for (Page& page : layout.pages) {
      highest = std::max(highest, page.start);
      page.start = highest;
    }
    for (std::size_t p = 0; p < layout.pages.size(); ++p) {
      Page& page = layout.pages[p];
      page.end = p + 1 < layout.pages.size() ? std::max(page.start, layout.pages[p + 1].start)
                                             : std::max(page.start, lastPositions[p]);
    }

    SetLayout done;
    for (const std::vector<ClusterLeftOut>& note : noteClustersLeftOut_) {
      clustersLeftOut.insert(clustersLeftOut.end(), note.begin(), note.end());
    }
    countGlyphs(set, layout.pages, done.counts);
    for (const auto& group : layout.noteGroups) countGlyphs(set, group, done.counts);

    done.entry = {"Times " + std::to_string(kSteps[step_].nominal), static_cast<std::uint32_t>(layout.pages.size())};
    done.clustersLeftOut = std::move(clustersLeftOut);
    layout.lineHeight = static_cast<std::uint16_t>(settings_.lineHeight);
    layout.fontFamily = 0;
    layout.sizeStep = step_;
    layout.bodySize = static_cast<std::uint8_t>(set.font(step_ * 4).size);
    done.layout = std::move(layout);
    return done;
  }

 private:
  // A chapter's pages and the position after each page's last line.
  struct ChapterPages {
    std::vector<Page> pages;
    std::vector<TextPosition> lastPositions;
    std::vector<ClusterLeftOut> clustersLeftOut;
  };

  const LayoutInputs& in_;
  std::uint8_t step_;
  PageGeometry geometry_;
  FlowSettings settings_, noteSettings_;
  std::vector<ChapterPages> chapters_;
  std::vector<std::vector<ClusterLeftOut>> noteClustersLeftOut_;  // by note
  EditionLayout layout_;
};

// One piece of the layouts' work: a chapter or a note, set for the layouts whose bits are in
// `layouts` (bit k for layout k) by whichever thread takes it.
struct LayoutWork {
  bool note = false;
  std::size_t index = 0;  // the document, or the note
  std::uint8_t layouts = 0;
  std::size_t weight = 0;  // blocks times layouts, for progress
};

// The three layouts set together on this thread and up to `helpers` of the engine's layout
// threads. Each thread takes the next piece of work in book order and sets it into layouts of
// its own, gathered into this thread's once all is set: a chapter is set for all three layouts
// at once, so that a paragraph's analysis serves them on the thread that made it while it is
// fresh, and no thread waits on another's. Only a chapter large enough to keep the others
// idle is set a layout at a time, shared out between threads. Progress is reported, as a
// third and two thirds of the chapters' blocks are set and before the layouts are finished,
// and its answer looked at, on this thread between pieces. Left early, it stops the helpers
// and waits for those started.
class LayoutsTogether {
 public:
  LayoutsTogether(const LayoutInputs& in, const std::array<std::uint8_t, 3>& steps, std::uint32_t helpers)
      : in_(in), steps_(steps) {
    // The pool's threads are started at the first need only.
    LayoutPool* pool = helpers > 0 ? &LayoutPool::shared() : nullptr;
    const std::uint32_t threads = pool && pool->threads() > 0 ? std::min<std::uint32_t>(helpers, kMaxHelpers) + 1 : 1;
    planWork(threads);
    for (std::uint32_t h = 0; h + 1 < threads; ++h) {
      auto helper = std::make_shared<Helper>();
      helpers_[h] = helper;
      // Holds the helper only: one claimed by its thread is waited for before the inputs go.
      pool->run([helper, this] {
        if (helper->claimed.exchange(true)) return;
        // A helper hears a stop through the layouts': it may be in a large chapter.
        const book::StopCheck heard([this] { return !stopping_; });
        try {
          helper->runs.emplace(makeRuns());
          while (setNext(*helper->runs)) {
          }
        } catch (const book::StopAsked&) {
          // Told to stop by whoever set `stopping_`, which says why.
        } catch (...) {
          helper->error = std::current_exception();
          stopping_ = true;
        }
        {
          const std::lock_guard lock(helper->mutex);
          helper->done = true;
        }
        helper->finished.notify_all();
      });
    }
  }
  LayoutsTogether(const LayoutsTogether&) = delete;
  LayoutsTogether& operator=(const LayoutsTogether&) = delete;
  ~LayoutsTogether() {
    stopping_ = true;
    for (const auto& helper : helpers_) {
      if (helper && helper->claimed.exchange(true)) wait(*helper);
    }
  }

  // None once progress answered false.
  std::optional<std::array<SetLayout, 3>> set(const Progress& progress) {
    std::array<LayoutRun, 3> runs = makeRuns();
    std::uint32_t reported = 0;
    const auto report = [&] {
      const std::size_t done = done_.load();
      while (reported < 2 && done * 3 >= total_ * (reported + 1)) {
        ++reported;
        if (progress && !progress(reported, 3)) return false;
      }
      return true;
    };
    while (setNext(runs)) {
      if (!report()) return std::nullopt;
    }
    for (auto& slot : helpers_) {
      if (!slot) continue;
      // One no thread has started by now is claimed here, has nothing left to take and never
      // finishes: leaving must not wait for it.
      if (!slot->claimed.exchange(true)) {
        slot.reset();
        continue;
      }
      // Left in its slot until it is done, so that leaving on a stop heard meanwhile waits for
      // it: it is still reading the book.
      waitHearingStop(*slot);
      const std::shared_ptr<Helper> helper = std::move(slot);
      if (helper->error) std::rethrow_exception(helper->error);
      for (std::size_t k = 0; k < 3; ++k) runs[k].gather((*helper->runs)[k]);
    }
    if (!report()) return std::nullopt;
    return std::array<SetLayout, 3>{runs[0].finish(), runs[1].finish(), runs[2].finish()};
  }

 private:
  static constexpr std::uint32_t kMaxHelpers = 2;
  struct Helper {
    std::atomic<bool> claimed{false};  // by its thread, or by the taker once it needs none
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<std::array<LayoutRun, 3>> runs;
    std::exception_ptr error;
  };
  static void wait(Helper& helper) {
    std::unique_lock lock(helper.mutex);
    helper.finished.wait(lock, [&] { return helper.done; });
  }
  // As wait, asking this thread's stop check first and then now and then: a helper in a large
  // chapter takes seconds. A stop is passed on to the helpers and thrown.
  void waitHearingStop(Helper& helper) {
    std::unique_lock lock(helper.mutex);
    do {
      if (book::stopAsked()) {
        stopping_ = true;
        throw book::StopAsked{};
      }
    } while (!helper.finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return helper.done; }));
  }

  std::array<LayoutRun, 3> makeRuns() const {
    return {LayoutRun(in_, steps_[0]), LayoutRun(in_, steps_[1]), LayoutRun(in_, steps_[2])};
  }

  void planWork(std::uint32_t threads) {
    const book::ParsedBook& book = in_.book;
    std::size_t blocks = 0;
    for (std::size_t d = 0; d < book.documents.size(); ++d) {
      if (in_.chapterOf[d]) blocks += book.documents[d].blocks.size();
    }
    // Larger than a quarter of one thread's share: split, unless set on this thread alone.
    const std::size_t large = threads > 1 ? std::max<std::size_t>(blocks / (4 * threads), 64) : blocks;
    for (std::size_t d = 0; d < book.documents.size(); ++d) {
      if (!in_.chapterOf[d]) continue;
      const std::size_t size = book.documents[d].blocks.size();
      if (size > large) {
        for (std::uint8_t k = 0; k < 3; ++k) work_.push_back({false, d, static_cast<std::uint8_t>(1u << k), size});
      } else {
        work_.push_back({false, d, 7, 3 * size});
      }
      total_ += 3 * size;
    }
    for (std::size_t i = 0; i < book.notes.size(); ++i) work_.push_back({true, i, 7, 0});
  }

  // Sets the next piece not yet taken; false when none is left or the layouts are stopping.
  bool setNext(std::array<LayoutRun, 3>& runs) {
    if (stopping_) return false;
    const std::size_t next = next_.fetch_add(1);
    if (next >= work_.size()) return false;
    const LayoutWork& work = work_[next];
    for (std::size_t k = 0; k < 3; ++k) {
      if ((work.layouts >> k & 1u) == 0) continue;
      if (work.note) {
        runs[k].setNote(work.index);
      } else {
        runs[k].setChapter(work.index);
      }
    }
    done_ += work.weight;
    return true;
  }

  const LayoutInputs& in_;
  std::array<std::uint8_t, 3> steps_;
  std::vector<LayoutWork> work_;
  std::size_t total_ = 0;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> done_{0};
  std::atomic<bool> stopping_{false};
  std::array<std::shared_ptr<Helper>, kMaxHelpers> helpers_;
};

}  // namespace

std::uint32_t layoutHelpers() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const int usable = sched_getaffinity(0, sizeof(cores), &cores) == 0 ? CPU_COUNT(&cores)
                                                                      : static_cast<int>(std::thread::hardware_concurrency());
  // Cores other work keeps busy are not free: the run queue's last minute counts them.
  double load = 0;
  const int busy = getloadavg(&load, 1) == 1 ? static_cast<int>(std::lround(load)) : 0;
  return static_cast<std::uint32_t>(std::clamp(usable - 1 - busy, 0, 2));
}

std::string layoutKeyText(const Appearance& appearance) {
  std::string text = "step=";
  text += appearance.sizeStep ? std::to_string(*appearance.sizeStep) : "medium";
  text += ";footer=" + std::to_string(static_cast<int>(appearance.footer));
  text += ";margins=";
  text += appearance.margins == Margins::Narrow ? "narrow" : appearance.margins == Margins::Wide ? "wide" : "medium";
  text += appearance.smallCaps ? ";smallcaps=1" : ";smallcaps=0";
  text += appearance.dither == Dither::FloydSteinberg ? ";dither=floyd-steinberg" : ";dither=atkinson";
  text += appearance.hyphenate ? ";hyphenate=1" : ";hyphenate=0";
  text += appearance.hang ? ";hang=1" : ";hang=0";
  return text;
}

std::array<std::uint8_t, 32> layoutKey(const Appearance& appearance) {
  const std::string text = layoutKeyText(appearance);
  return vesk::sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::array<std::int32_t, 4> marginsFor(Margins margins, const EngineProfile& profile) {
  if (margins == Margins::Wide) {
    return {profile.marginLeft, profile.marginRight, profile.marginTop, profile.marginBottom};
  }
  // Hundredths of a millimetre to pixels, halves away from zero.
  const std::array<std::int64_t, 4> hundredths =
      margins == Margins::Narrow ? std::array<std::int64_t, 4>{125, 125, 150, 80} : std::array<std::int64_t, 4>{200, 200, 240, 140};
  std::array<std::int32_t, 4> pixels{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::int64_t scaled = (hundredths[i] * profile.pixelDensity * 2 + 2540) / (2 * 2540);
    pixels[i] = static_cast<std::int32_t>(std::min<std::int64_t>(scaled, 65535));
  }
  return pixels;
}

std::array<std::uint8_t, 3> layoutSteps(std::uint8_t requested) {
  const int c = requested == 0 ? 1 : std::min<int>(requested, 4);
  const int m = c <= 2 ? 2 : 3;
  return {static_cast<std::uint8_t>(m - 1), static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m + 1)};
}

std::string chapterTitle(const FontSet& set, std::string_view source, std::string_view bookTitle) {
  std::string_view number = unicode::trim(source);
  while (!number.empty() && number.back() == '.') number.remove_suffix(1);
  const bool digits = std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool roman = std::all_of(number.begin(), number.end(),
                                 [](char c) { return std::string_view("IVXLCDM").find(c) != std::string_view::npos; });
  std::string title = !number.empty() && number.size() <= 8 && (digits || roman)
                          ? std::string(bookTitle) + " \u00B7 " + std::string(source)
                          : std::string(source);
  title = std::string(unicode::trim(tibetan::toForms(set, title)));
  if (countCharacters(title) <= 40) return title;

  std::string shortened;
  std::size_t used = 0;
  std::size_t from = 0;
  bool any = false;
  while (from <= title.size()) {
    const std::size_t space = std::min(title.find(' ', from), title.size());
    const std::string_view word(title.data() + from, space - from);
    const std::size_t length = countCharacters(word);
    if (used + length >= 38) break;
    if (!shortened.empty()) shortened += ' ';
    shortened += word;
    used += length;
    any = true;
    from = space + 1;
  }
  if (!any) shortened = firstCharacters(title, 38);
  return shortened + "\u2026";
}

std::variant<LaidOutEdition, std::string> layoutEdition(const book::ParsedBook& book, const EngineProfile& profile,
                                                         const Appearance& appearance, const Progress& progress,
                                                         std::optional<std::uint32_t> helpers) {
  const FontSet& set = fonts::fontSet();
  LaidOutEdition result;
  Edition& edition = result.edition;
  LayoutSummary& summary = result.summary;

  // 1. Margins and the three steps.
  std::array<std::int32_t, 4> margins = marginsFor(appearance.margins, profile);
  const std::array<std::uint8_t, 3> steps = layoutSteps(appearance.sizeStep.value_or(profile.defaultSizeStep));

  // 2. Chapters.
  std::vector<std::optional<std::uint16_t>> chapterOf(book.documents.size());
  for (std::size_t d = 0; d < book.documents.size(); ++d) {
    const book::Document& document = book.documents[d];
    const bool chapter = std::any_of(document.blocks.begin(), document.blocks.end(),
                                     [](const book::Block& b) { return !b.footnote && !book::blockIsEmpty(b); });
    if (!chapter || edition.chapters.size() >= 0xFFFF) continue;
    std::string source;
    const auto entry = std::find_if(book.contents.begin(), book.contents.end(),
                                    [&](const book::ContentsEntry& e) { return e.position.document == d; });
    if (entry != book.contents.end()) {
      source = entry->title;
    } else if (document.title) {
      source = *document.title;
    }
    chapterOf[d] = static_cast<std::uint16_t>(edition.chapters.size());
    edition.chapters.push_back(
        ChapterEntry{chapterTitle(set, source, book.title), makeTextPosition(static_cast<std::uint16_t>(d), 0, 0)});
  }
  if (edition.chapters.empty()) return std::string(kNothingToSet);

  // 3. Footer clearance for Tibetan titles that reach below the footer band.
  {
    const Font& footer = set.font(kFooterSlot);
    std::int32_t above = 0, below = 0;
    for (const ChapterEntry& chapter : edition.chapters) {
      const std::u32string characters = unicode::decode(chapter.title);
      if (std::none_of(characters.begin(), characters.end(), tibetan::needsTallMetrics)) continue;
      for (char32_t c : characters) {
        if (c == 0x20) continue;
        if (const GlyphMetrics* glyph = footer.glyph(c)) {
          if (glyph->height >= 1) {
            above = std::max(above, glyph->top);
            below = std::max(below, glyph->height - glyph->top);
          }
        } else {
          above = std::max(above, std::max(2 * footer.ascent / 3, 2));
        }
      }
    }
    if (above >= 1) {
      const std::int32_t hairline = appearance.footer == Footer::Hairline ? 4 : 0;
      margins[3] = std::max(margins[3], std::max(above + below + hairline, below + profile.footerBaseline) -
                                            static_cast<std::int32_t>(profile.footerHeight));
    }
  }

  // 4. Text area and picture limits.
  const auto [left, right, top, bottom] = margins;
  const std::int32_t textWidth = profile.screenWidth - left - right;
  const std::int32_t textHeight = profile.screenHeight - top - profile.footerHeight - bottom;
  std::int32_t tallestLine = 0;
  for (std::uint8_t step : steps) tallestLine = std::max(tallestLine, lineHeightOf(set.font(step * 4).size));
  const auto imageWidth = static_cast<std::uint32_t>(std::max(textWidth, 1));
  const auto imageHeight = static_cast<std::uint32_t>(std::max(textHeight - 2 * tallestLine, 64));

  // 5. Links.
  std::vector<std::optional<EditionLinkRef>> linkTable(book.links.size());
  for (std::size_t i = 0; i < book.links.size(); ++i) {
    EditionLink link;
    if (const auto* internal = std::get_if<book::link::Internal>(&book.links[i])) {
      link.kind = 1;
      link.target = toTextPosition(internal->position);
    } else if (const auto* note = std::get_if<book::link::Note>(&book.links[i])) {
      link.kind = 2;
      link.note = static_cast<std::uint16_t>(note->note);
      if (note->note < book.notes.size()) link.target = toTextPosition(book.notes[note->note].anchor);
    } else if (const auto* external = std::get_if<book::link::External>(&book.links[i])) {
      link.kind = 3;
      link.address = external->url;
    } else {
      continue;
    }
    if (edition.links.size() >= 0xFFFF) continue;
    linkTable[i] = EditionLinkRef{static_cast<std::uint16_t>(edition.links.size()), link.kind};
    edition.links.push_back(std::move(link));
  }
  const flow::LinkLookup linkLookup = [&](std::uint32_t link) {
    return link < linkTable.size() ? linkTable[link] : std::nullopt;
  };
  const auto noteTest = [&](std::uint32_t link) {
    return link < book.links.size() && std::holds_alternative<book::link::Note>(book.links[link]);
  };

  // 6. Pictures, prepared once for all three layouts. The cover, when the text shows it too,
  // is decoded once for both.
  ImageTable images;
  std::optional<images::Decoded> coverDecoded;
  auto placeTextImage = [&](std::uint32_t index) {
    if (images.entries.contains(index) || index >= book.images.size()) return;
    const book::Image& image = book.images[index];
    images::DecodeProblem problem = images::DecodeProblem::None;
    std::optional<EditionImage> prepared;
    if (edition.images.size() < 0xFFFF) {
      images::Decoded decoded = images::decodeGrey(image.bytes);
      prepared = images::textImage(decoded, imageWidth, imageHeight, appearance.dither, &problem);
      if (book.cover == index) coverDecoded = std::move(decoded);
    }
    if (prepared) {
      images.entries[index] = PreparedImage{static_cast<std::uint16_t>(edition.images.size()), prepared->width,
                                            prepared->height};
      edition.images.push_back(std::move(*prepared));
      ++summary.imagesPlaced;
      return;
    }
    images.entries[index] = std::nullopt;
    ++summary.imagesLeftOut;
    if (problem == images::DecodeProblem::TooLarge) {
      summary.warnings.push_back({"image-too-large", "An image is too large to set (" + std::to_string(image.width) +
                                                         " \u00D7 " + std::to_string(image.height) + "): left out."});
    } else if (problem == images::DecodeProblem::SizeMismatch) {
      summary.warnings.push_back({"bad-image", "An image could not be read (" + image.path + "): left out."});
    }
  };
  for (const book::Document& document : book.documents) {
    for (const book::Block& block : document.blocks) {
      if (const auto* image = std::get_if<book::kind::Image>(&block.kind)) placeTextImage(image->image);
      for (const book::Run& run : block.runs) {
        if (const auto* image = std::get_if<book::run::Image>(&run)) placeTextImage(image->image);
      }
    }
  }
  const auto imageLookup = [&](std::uint32_t index) -> std::optional<PreparedImage> {
    const auto it = images.entries.find(index);
    return it == images.entries.end() ? std::nullopt : it->second;
  };

  // 7. Cover.
  std::optional<std::uint16_t> coverPage;
  if (book.cover && *book.cover < book.images.size()) {
    if (!coverDecoded) coverDecoded = images::decodeGrey(book.images[*book.cover].bytes);
    const images::Decoded& cover = *coverDecoded;
    auto addCover = [&](std::optional<EditionImage> image, std::uint8_t role) -> std::optional<std::uint16_t> {
      if (!image || edition.images.size() >= 0xFFFF) return std::nullopt;
      image->role = role;
      edition.images.push_back(std::move(*image));
      return static_cast<std::uint16_t>(edition.images.size() - 1);
    };
    coverPage = addCover(images::coverPage(cover, profile.screenWidth, profile.screenHeight, appearance.dither), 1);
    std::optional<EditionImage> icon;
    if (auto canvas = images::fitOnCanvas(cover, 48, 72)) icon = images::dither(canvas->image, appearance.dither);
    edition.coverIcon = addCover(std::move(icon), 2);
    const std::uint32_t thumbHeight = profile.screenHeight * 23u / 100u;
    edition.coverThumbnail =
        addCover(images::fitDithered(cover, std::max(2 * thumbHeight / 3, 1u), std::max(thumbHeight, 1u), appearance.dither), 4);
  }
  coverDecoded.reset();

  // 8. Languages.
  summary.languages.push_back(book.language);
  for (const book::Document& document : book.documents) {
    for (const book::Block& block : document.blocks) {
      if (block.language && std::find(summary.languages.begin(), summary.languages.end(), *block.language) == summary.languages.end()) {
        summary.languages.push_back(*block.language);
      }
    }
  }
  if (appearance.hyphenate) {
    for (const std::string& language : summary.languages) {
      if (hyph::hyphenatorFor(language) != nullptr) summary.hyphenated.push_back(language);
    }
  }

  // 9. The three layouts, on this thread and the helpers; progress is reported on this one.
  ParagraphAnalysisCache analyses(3);
  const LayoutInputs inputs{book, set, appearance, chapterOf, edition.chapters, linkLookup, noteTest, imageLookup,
                            coverPage, left, top, textWidth, textHeight, &analyses};
  if (progress && !progress(0, 3)) return std::string(kCancelled);
  const auto take = [&](SetLayout done) {
    for (const auto& [c, count] : done.counts.missingCharacters) summary.missingCharacters[c] += count;
    for (const auto& [stack, count] : done.counts.unsettableStacks) summary.unsettableStacks[stack] += count;
    summary.layouts.push_back(std::move(done.entry));
    summary.clustersLeftOut.push_back(std::move(done.clustersLeftOut));
    edition.layouts.push_back(std::move(done.layout));
  };
  {
    LayoutsTogether together(inputs, steps, helpers.value_or(layoutHelpers()));
    auto set = together.set(progress);
    if (!set) return std::string(kCancelled);
    for (SetLayout& done : *set) take(std::move(done));
  }
  if (progress) progress(3, 3);
  const auto leftOutFor = [&summary](ClusterLeftOut::Reason reason) {
    return std::any_of(summary.clustersLeftOut.begin(), summary.clustersLeftOut.end(),
                       [reason](const std::vector<ClusterLeftOut>& leftOut) {
                         return std::any_of(leftOut.begin(), leftOut.end(),
                                            [reason](const ClusterLeftOut& cluster) { return cluster.reason == reason; });
                       });
  };
  if (leftOutFor(ClusterLeftOut::Reason::TooManyMarks)) {
    summary.warnings.push_back({"too-many-marks", std::string(kMarksLeftOut)});
  }
  if (leftOutFor(ClusterLeftOut::Reason::TooWide)) summary.warnings.push_back({"too-wide", std::string(kWideLeftOut)});

  // 10. Contents.
  for (const book::ContentsEntry& entry : book.contents) {
    TocEntry toc;
    toc.title = tibetan::toForms(set, entry.title);
    toc.anchor = toTextPosition(entry.position);
    toc.depth = entry.depth;
    for (std::size_t c = 0; c < edition.chapters.size(); ++c) {
      if (edition.chapters[c].start <= toc.anchor) toc.chapter = static_cast<std::uint16_t>(c);
    }
    for (std::size_t cursor = 0; auto stack = tibetan::nextStack(entry.title, cursor);) {
      if (tibetan::isUnsettableCluster(set, *stack)) ++summary.unsettableStacks[std::string(*stack)];
    }
    edition.contents.push_back(std::move(toc));
  }

  // 11. Plain text.
  for (std::size_t d = 0; d < book.documents.size(); ++d) {
    const auto& blocks = book.documents[d].blocks;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      edition.text.push_back(TextBlock{book::plainText(blocks[b]),
                                       makeTextPosition(static_cast<std::uint16_t>(d), static_cast<std::uint32_t>(b), 0)});
    }
  }

  // 12. Catalog values.
  edition.title = tibetan::toForms(set, book.title);
  edition.sortTitle = tibetan::toForms(set, book.sortTitle);
  std::string authors;
  for (const std::string& author : book.authors) authors += (authors.empty() ? "" : ", ") + author;
  edition.authors = tibetan::toForms(set, authors);
  edition.sortAuthor = book.sortAuthor;
  edition.language = book.language;
  edition.layoutKeyHash = layoutKey(appearance);
  edition.characterCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(book::countChars(book), 0xFFFFFFFFu));
  for (std::size_t i = 0; i < 4; ++i) edition.margins[i] = static_cast<std::uint8_t>(margins[i]);
  edition.footerStyle = static_cast<std::uint8_t>(appearance.footer);
  edition.sourceHash = book.sourceSha256;
  edition.formatVersion = formatVersion();
  edition.screenFamily = profile.screenFamily;
  edition.screenWidth = profile.screenWidth;
  edition.screenHeight = profile.screenHeight;
  edition.fontSetRevision = set.revision;
  edition.noteCount = static_cast<std::uint16_t>(std::min<std::size_t>(book.notes.size(), 0xFFFF));
  return result;
}

}  // namespace vesk::engine::typeset
