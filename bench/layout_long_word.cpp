// One word with no break point in it against ordinary words of the same length: a paragraph set
// into the lines of the X4's middle layout, and a whole book prepared through the flat
// interface, at several lengths. Setting must cost in proportion to the text either way: compare
// the characters per second ("items_per_second") across the lengths and between the two. EntityWord prepares a book of a few
// kilobytes whose declared entity would write out such a word. "peak MB" is the process's peak
// so far: pick one benchmark per run (--benchmark_filter) for a figure of its own.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "engine/api/engine_options.h"
#include "engine/api/vesk_engine.h"
#include "engine/layout/layout_driver.h"
#include "engine/layout/paragraph_setter.h"

namespace {

using namespace vesk::engine;

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Letters without a break point; ordinary text puts a space after every sixth.
std::string text(std::size_t characters, bool ordinary) {
  std::string out;
  out.reserve(characters);
  for (std::size_t i = 0; i < characters; ++i) {
    out += ordinary && i % 7 == 6 ? ' ' : static_cast<char>('a' + (i * 7) % 26);
  }
  return out;
}

void setCounters(benchmark::State& state, std::size_t characters) {
  state.SetItemsProcessed(static_cast<std::int64_t>(characters) * state.iterations());  // characters per second
  state.counters["peak MB"] = peakMegabytes();
}

void SetParagraph(benchmark::State& state, bool ordinary, bool hyphenate) {
  const auto characters = static_cast<std::size_t>(state.range(0));
  const std::vector<vesk::book::Run> runs{vesk::book::run::Text{text(characters, ordinary), std::nullopt, std::nullopt, {}}};
  const EngineProfile profile = *profileNamed("x4");
  const auto margins = typeset::marginsFor(Appearance{}.margins, profile);
  ParagraphContext context;
  context.fontSet = &fonts::fontSet();
  context.hyphenate = hyphenate;
  TextStyle style;
  style.step = typeset::layoutSteps(profile.defaultSizeStep)[1];
  ParagraphShape shape;
  shape.firstWidth = shape.width = profile.screenWidth - margins[0] - margins[1];
  for (auto _ : state) benchmark::DoNotOptimize(typeset::setParagraph(context, runs, "en", style, shape));
  setCounters(state, characters);
}

bool compile(const std::string& book, std::string_view name, bool hyphenate = true) {
  const std::string options = hyphenate ? "profile=x4" : "profile=x4\nhyphenate=0";
  return vesk_engine_compile(reinterpret_cast<const std::uint8_t*>(book.data()), book.size(),
                             reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                             reinterpret_cast<const std::uint8_t*>(options.data()), options.size()) == VESK_ENGINE_DONE;
}

// The whole prepare: reading, the three layouts, pack and report.
void CompileBook(benchmark::State& state, bool ordinary, bool hyphenate) {
  const auto characters = static_cast<std::size_t>(state.range(0));
  const std::string book = "<html><head><title>Long</title></head><body><p>" + text(characters, ordinary) +
                           "</p></body></html>";
  for (auto _ : state) {
    if (!compile(book, "long.html", hyphenate)) return state.SkipWithError("prepare failed");
  }
  setCounters(state, characters);
}

// 4.8 KB: a 4,000-letter entity referred to 262 times, a megabyte were it all written out.
void EntityWord(benchmark::State& state) {
  std::string book = "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY w '" + text(4000, false) +
                     "'>]><html><head><title>Long</title></head><body><p>";
  for (int i = 0; i < 262; ++i) book += "&w;";
  book += "</p></body></html>";
  for (auto _ : state) {
    if (!compile(book, "long.xhtml")) return state.SkipWithError("prepare failed");
  }
  state.counters["book bytes"] = static_cast<double>(book.size());
  state.counters["peak MB"] = peakMegabytes();
}

}  // namespace

BENCHMARK_CAPTURE(SetParagraph, long_word, false, true)->RangeMultiplier(4)->Range(1 << 16, 1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SetParagraph, ordinary_words, true, true)->RangeMultiplier(4)->Range(1 << 16, 1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SetParagraph, long_word_unhyphenated, false, false)->RangeMultiplier(4)->Range(1 << 16, 1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SetParagraph, ordinary_words_unhyphenated, true, false)->RangeMultiplier(4)->Range(1 << 16, 1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CompileBook, long_word, false, true)->Arg(1 << 18)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(CompileBook, ordinary_words, true, true)->Arg(1 << 18)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(CompileBook, long_word_unhyphenated, false, false)->Arg(1 << 18)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(CompileBook, ordinary_words_unhyphenated, true, false)->Arg(1 << 18)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(EntityWord)->Unit(benchmark::kMillisecond);
