// Pages per second for a novel's body pages at the X4 size, drawn in the built-in fonts with
// their footer through the flat interface, and the heap allocations made per page (goal: none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "engine/pack/pack_writer.h"
#include "renderer/sample_edition.h"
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

// A novel set by hand as the layout would set it (ten chapters of forty paragraphs), written
// by the pack writer.
std::vector<std::uint8_t> novel() {
  const vesk::engine::Edition edition = vesk::testing::sampleEdition(vesk::testing::proseBook(10, 40), "x4");
  auto written = vesk::engine::writePack(edition);
  if (!std::holds_alternative<std::vector<std::uint8_t>>(written)) return {};
  return std::get<std::vector<std::uint8_t>>(written);
}

void RenderNovelPages(benchmark::State& state) {
  const std::vector<std::uint8_t> pack = novel();
  const auto length = static_cast<std::uint32_t>(pack.size());
  std::uint32_t width = 0, height = 0;
  if (vesk_pack_open(pack.data(), length, &width, &height) != 0) {
    state.SkipWithError("the novel does not open");
    return;
  }
  const std::uint32_t pageCount = vesk_pack_page_count(pack.data(), length, 1, 0);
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
    page = (page + 1) % pageCount;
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
  const std::uint32_t pageCount = vesk_pack_page_count(pack.data(), length, 1, 0);
  if (pageCount == 0) {
    state.SkipWithError("the novel does not open");
    return;
  }
  std::uint32_t page = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vesk_pack_page_text(pack.data(), length, 1, static_cast<std::int32_t>(page), text.data(),
                                                 static_cast<std::uint32_t>(text.size())));
    page = (page + 1) % pageCount;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NovelPageText)->Unit(benchmark::kMicrosecond);

}  // namespace
