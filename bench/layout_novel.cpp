// Prepares moby-dick from the shared corpus for the X4, all three layouts: reading and
// layout timed apart, pages per second, and the process's peak memory.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/api/vesk_engine.h"
#include "engine/book/read_book.h"
#include "engine/layout/layout_driver.h"

namespace {

namespace fs = std::filesystem;
using namespace vesk::engine;

std::vector<std::uint8_t> novel() {
  std::ifstream in(fs::path(VESK_SHARED_DIR) / "corpus" / "moby-dick.epub", std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void setPagesCounter(benchmark::State& state, std::uint64_t pages) {
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["peak MB"] = peakMegabytes();
}

void ReadNovel(benchmark::State& state) {
  const auto bytes = novel();
  if (bytes.empty()) return state.SkipWithError("no corpus");
  for (auto _ : state) benchmark::DoNotOptimize(vesk::book::readBook(bytes, "moby-dick.epub"));
}

void LayOutNovel(benchmark::State& state) {
  const auto bytes = novel();
  if (bytes.empty()) return state.SkipWithError("no corpus");
  const auto book = vesk::book::readBook(bytes, "moby-dick.epub");
  const EngineProfile profile = *profileNamed("x4");
  std::uint64_t pages = 0;
  for (auto _ : state) {
    auto laid = typeset::layoutEdition(*book, profile, Appearance{}, nullptr);
    pages = 0;
    for (const auto& layout : std::get<LaidOutEdition>(laid).edition.layouts) pages += layout.pages.size();
    benchmark::DoNotOptimize(laid);
  }
  setPagesCounter(state, pages);
}

void PrepareNovel(benchmark::State& state) {
  const auto bytes = novel();
  if (bytes.empty()) return state.SkipWithError("no corpus");
  const EngineProfile profile = *profileNamed("x4");
  std::uint64_t pages = 0;
  for (auto _ : state) {
    const auto book = vesk::book::readBook(bytes, "moby-dick.epub");
    auto laid = typeset::layoutEdition(*book, profile, Appearance{}, nullptr);
    pages = 0;
    for (const auto& layout : std::get<LaidOutEdition>(laid).edition.layouts) pages += layout.pages.size();
    benchmark::DoNotOptimize(laid);
  }
  setPagesCounter(state, pages);
}

// The whole prepare through the flat interface: reading, layout, pack and report.
void CompileNovel(benchmark::State& state) {
  const auto bytes = novel();
  if (bytes.empty()) return state.SkipWithError("no corpus");
  const std::string name = "moby-dick.epub", options = "profile=x4";
  for (auto _ : state) {
    const auto status = vesk_engine_compile(bytes.data(), bytes.size(), reinterpret_cast<const std::uint8_t*>(name.data()),
                                            name.size(), reinterpret_cast<const std::uint8_t*>(options.data()), options.size());
    if (status != VESK_ENGINE_DONE) return state.SkipWithError("prepare failed");
  }
  state.counters["pack bytes"] = static_cast<double>(vesk_engine_result_len(VESK_ENGINE_SLOT_PACK));
  state.counters["peak MB"] = peakMegabytes();
}

BENCHMARK(ReadNovel)->Unit(benchmark::kMillisecond);
BENCHMARK(LayOutNovel)->Unit(benchmark::kMillisecond);
BENCHMARK(PrepareNovel)->Unit(benchmark::kMillisecond);
BENCHMARK(CompileNovel)->Unit(benchmark::kMillisecond);

}  // namespace
