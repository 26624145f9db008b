// A line of code holding one long run of spaces (or of tabs) between two letters, against a
// line of as many letters, prepared whole through the flat interface at X4's default type. A
// run's spaces stay spaces in code, each an empty word: setting must cost in proportion to the
// run, so compare the columns per second ("items_per_second") across the lengths and against
// the letters. A tab counts the eight columns it reaches: the tabs line holds an eighth as many.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "engine/api/vesk_engine.h"

namespace {

enum class CodeRun { Spaces, Tabs, Letters };

std::string codeRunBook(std::size_t columns, CodeRun kind) {
  std::string run;
  switch (kind) {
    case CodeRun::Spaces:
      run.assign(columns, ' ');
      break;
    case CodeRun::Tabs:
      run.assign(columns / 8, '\t');
      break;
    case CodeRun::Letters:
      run.reserve(columns);
      for (std::size_t i = 0; i < columns; ++i) run += static_cast<char>('a' + (i * 7) % 26);
      break;
  }
  return "<html><head><title>Run</title></head><body><pre>a" + run + "b</pre></body></html>";
}

void CodeLineRun(benchmark::State& state, CodeRun kind) {
  const auto columns = static_cast<std::size_t>(state.range(0));
  const std::string book = codeRunBook(columns, kind);
  constexpr std::string_view kName = "run.html", kOptions = "profile=x4";
  for (auto _ : state) {
    if (vesk_engine_compile(reinterpret_cast<const std::uint8_t*>(book.data()), book.size(),
                            reinterpret_cast<const std::uint8_t*>(kName.data()), kName.size(),
                            reinterpret_cast<const std::uint8_t*>(kOptions.data()), kOptions.size()) != VESK_ENGINE_DONE) {
      return state.SkipWithError("prepare failed");
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(columns) * state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(CodeLineRun, spaces, CodeRun::Spaces)->RangeMultiplier(4)->Range(1 << 16, 1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CodeLineRun, tabs, CodeRun::Tabs)->RangeMultiplier(4)->Range(1 << 16, 1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CodeLineRun, letters, CodeRun::Letters)->RangeMultiplier(4)->Range(1 << 16, 1 << 20)->Unit(benchmark::kMillisecond);
