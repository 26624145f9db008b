// Writing the pack of a novel-sized edition: three layouts of a few hundred dense pages,
// and the options parser on the application's own text.

#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "engine/api/engine_options.h"
#include "engine/pack/pack_writer.h"

namespace {

using namespace vesk::engine;

// Builds a made-up edition in memory and times writePack on it, then separately times parseOptions
// on a fixed text of options. densePage fills one page, and novel gathers such pages into three
// layouts beside a long text. The edition is built before the timed loop, so only the packing is
// measured.
Page densePage(TextPosition start) {
  Page page;
  page.start = start;
  page.end = start + 1;
  for (int line = 0; line < 30; ++line) {
    // The second number runs from 60 to 756 (60 + 24 * 29), which fits std::int16_t.
    page.items.push_back(TextItem{28, static_cast<std::int16_t>(60 + 24 * line), 8, 6, 2,
                                  "the quick brown fox jumps over the lazy dog, again and again",
                                  {{4, -1}, {10, -1}}});
  }
  page.paragraphs.push_back({start, start + 1, 40, 700});
  return page;
}

Edition novel(int pagesPerLayout) {
  Edition edition;
  edition.title = "A Long Novel";
  edition.chapters = {{"One", 0}};
  edition.formatVersion = 0x200;
  // 3,000 entries of 400 letters make 1,200,000 characters. Page p starts at the position of entry
  // p, so pagesPerLayout must stay within 3,000 for each page to start at an entry.
  for (int i = 0; i < 3000; ++i) {
    edition.text.push_back({std::string(400, static_cast<char>('a' + i % 26)), makeTextPosition(0, i, 0)});
  }
  for (int l = 0; l < 3; ++l) {
    EditionLayout layout;
    layout.chapterStarts = {0};
    for (int p = 0; p < pagesPerLayout; ++p) layout.pages.push_back(densePage(makeTextPosition(0, p, 0)));
    edition.layouts.push_back(std::move(layout));
  }
  return edition;
}

void WritePackOfANovel(benchmark::State& state) {
  const Edition edition = novel(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto pack = writePack(edition);
    // std::get throws if writePack returned its other alternative, so a failed pack is never timed
    // as a good one.
    bytes = std::get<std::vector<std::uint8_t>>(pack).size();
    benchmark::DoNotOptimize(pack);
  }
  state.counters["pack bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(WritePackOfANovel)->Arg(400)->Unit(benchmark::kMillisecond);

void ParseOptions(benchmark::State& state) {
  const std::string text =
      "profile=x4\nmargins=medium\nfooter=page\ndither=atkinson\nhyphenate=1\nhang=1\nsmallcaps=1\n"
      "size=18\ntitle=A Long Novel\nauthors=Ann Smith, Bob Jones";
  for (auto _ : state) benchmark::DoNotOptimize(parseOptions(text));
}
BENCHMARK(ParseOptions);

}  // namespace
