// The once-per-process costs (parsing the font set, compiling a pattern set) and the
// per-word cost of hyphenation, which the paragraph setter pays for every long word.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/data/font_set_blob.h"
#include "engine/layout/font_set.h"
#include "engine/layout/hyphenator.h"

namespace {

using namespace vesk::engine;

// Times the loading of fonts and hyphenation patterns, then the work done with them on words and
// letters. The first two benchmarks call the loader in every pass, while the last two fetch their
// hyphenator or font before the loop, which keeps that cost out of the figures.
void ParseFontSet(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fonts::parseFontSet(data::fontSetBlob()));
}
BENCHMARK(ParseFontSet)->Unit(benchmark::kMillisecond);

void CompilePatterns(benchmark::State& state) {
  const int set = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(hyph::loadPatterns(set));
}
BENCHMARK(CompilePatterns)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);  // US English, German

void HyphenateWords(benchmark::State& state) {
  const Hyphenator& h = *hyph::hyphenatorFor("en");
  const std::vector<std::string> words = {"hyphenation", "typesetting", "extraordinary", "characteristically",
                                          "representation", "unquestionably", "Mediterranean", "nevertheless"};
  for (auto _ : state) {
    for (const std::string& word : words) benchmark::DoNotOptimize(hyph::hyphenateWord(h, word));
  }
  // One pass handles eight words, so the rate reported is words per second, not passes.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(words.size()));
}
BENCHMARK(HyphenateWords);

void MeasureText(benchmark::State& state) {
  const Font& font = fonts::fontSet().font(8);
  // UTF-32 gives each curly quote one element, so the index steps by whole characters.
  const std::u32string text = U"The quick brown fox jumps over the lazy dog, \u201Cagain\u201D.";
  for (auto _ : state) {
    int width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A character without a glyph adds no advance, though its kerning is still looked up.
      if (const GlyphMetrics* g = font.glyph(text[i])) width += g->advance;
      // Kerning belongs to a pair, so the first character has none: 53 characters make 52 pairs.
      if (i > 0) width += font.kern(text[i - 1], text[i]);
    }
    benchmark::DoNotOptimize(width);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(MeasureText);

}  // namespace
