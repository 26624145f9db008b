// Pages per second for a novel's body pages at the X4 size, drawn in the built-in fonts with
// their footer through the flat interface, and the heap allocations made per page (goal: none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "renderer/font_table.h"
#include "renderer/glyph.h"
#include "renderer/test_pack.h"
#include "renderer/vesk_pack.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Counting replacements of the global allocation functions. GCC takes the free() in the
// replaced delete for a mismatch with new; here both sides are malloc and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using vesk::testing::DisplayList;
using vesk::testing::TestEdition;
using vesk::testing::TestPage;

constexpr std::uint8_t kBodySlot = 8;  // serif regular at the X4's default size step
constexpr std::int32_t kLeft = 28, kMeasure = 480 - 28 - 28, kFirstBaseline = 32 + 20, kLineHeight = 33;
constexpr std::int32_t kLines = 21;
constexpr std::uint32_t kPages = 300;

// Justified lines of ordinary prose, measured in the built-in fonts as the layout would.
std::vector<std::uint8_t> bodyPage(std::uint32_t page, std::uint64_t& words) {
  static const char* vocabulary[] = {"the",    "morning", "light",  "fell",   "across", "a",      "narrow",
                                     "street", "where",   "nobody", "had",    "walked", "since",  "the",
                                     "rain",   "began,",  "and",    "she",    "thought", "of",    "letters",
                                     "never",  "sent;",   "\xE2\x80\x9Cwait,\xE2\x80\x9D", "he", "said.",
                                     "Caf\xC3\xA9", "tables", "stood", "empty", "\xE2\x80\x94", "quiet", "as", "snow"};
  const vesk::FontTable fonts = vesk::builtInFonts();
  DisplayList list;
  for (std::int32_t line = 0; line < kLines; ++line) {
    std::string text;
    std::int32_t width = 0, spaces = 0;
    for (;;) {
      const char* word = vocabulary[(words * 7 + page) % (sizeof vocabulary / sizeof *vocabulary)];
      const std::int32_t w = vesk::textWidth(fonts, kBodySlot, word, static_cast<std::uint32_t>(std::string(word).size()));
      const std::int32_t space = text.empty() ? 0 : vesk::glyphAdvance(fonts, kBodySlot, ' ');
      if (width + space + w > kMeasure) break;
      if (!text.empty()) {
        text += ' ';
        ++spaces;
      }
      text += word;
      width += space + w;
      ++words;
    }
    const std::int32_t slack = kMeasure - width;
    const std::int32_t spaceAdvance = vesk::glyphAdvance(fonts, kBodySlot, ' ') + (spaces ? slack / spaces : 0);
    list.text(kLeft, static_cast<std::int16_t>(kFirstBaseline + kLineHeight * line), kBodySlot, text,
              static_cast<std::uint8_t>(spaceAdvance), static_cast<std::uint8_t>(spaces ? slack % spaces : 0),
              {{1, -1}, {5, 1}});
  }
  return list.end();
}

std::vector<std::uint8_t> novel() {
  TestEdition e;
  e.chapters = {{"Chapter One", 0}, {"Chapter Two", 1}};
  std::uint64_t words = 0;
  for (auto& l : e.layouts) {
    l.pages.clear();
    for (std::uint32_t p = 0; p < kPages; ++p) {
      TestPage page;
      page.start = p;
      page.chapter = p < kPages / 2 ? 0 : 1;
      page.paragraphs = 4;
      page.displayList = bodyPage(p, words);
      l.pages.push_back(page);
    }
    l.chapterStarts = {0, kPages / 2};
  }
  return vesk::testing::buildPack(e);
}

void RenderNovelPages(benchmark::State& state) {
  const std::vector<std::uint8_t> pack = novel();
  const auto length = static_cast<std::uint32_t>(pack.size());
  std::uint32_t width = 0, height = 0;
  if (vesk_pack_open(pack.data(), length, &width, &height) != 0) {
    state.SkipWithError("the novel does not open");
    return;
  }
  std::vector<std::uint8_t> picture((width + 7) / 8 * height);
  std::uint32_t page = 0;
  std::uint64_t pages = 0;
  const std::uint64_t before = allocations.load();
  for (auto _ : state) {
    if (vesk_pack_render_page(pack.data(), length, 1, static_cast<std::int32_t>(page), 0, 1, picture.data(),
                              static_cast<std::uint32_t>(picture.size())) != 0) {
      state.SkipWithError("a page did not draw");
      return;
    }
    benchmark::DoNotOptimize(picture.data());
    page = (page + 1) % kPages;
    ++pages;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(pages));
  state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
  state.counters["allocations_per_page"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(pages ? pages : 1);
}
BENCHMARK(RenderNovelPages)->Unit(benchmark::kMicrosecond);

void NovelPageText(benchmark::State& state) {
  const std::vector<std::uint8_t> pack = novel();
  const auto length = static_cast<std::uint32_t>(pack.size());
  std::vector<char> text(16384);
  std::uint32_t page = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vesk_pack_page_text(pack.data(), length, 1, static_cast<std::int32_t>(page), text.data(),
                                                 static_cast<std::uint32_t>(text.size())));
    page = (page + 1) % kPages;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NovelPageText)->Unit(benchmark::kMicrosecond);

}  // namespace
