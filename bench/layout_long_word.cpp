// One word with no break point in it against ordinary words of the same length: a paragraph set
// into the lines of the X4's middle layout, and a whole book prepared through the flat
// interface, at several lengths. Setting must cost in proportion to the text either way: compare
// the characters per second ("items_per_second") across the lengths and between the two. EntityWord prepares a book of a few
// kilobytes whose declared entity would write out such a word. "peak MB" is the process's peak
// so far: pick one benchmark per run (--benchmark_filter) for a figure of its own. WholeProcess
// prepares each book in a process of its own, in turn, and gives the medians of each one's CPU
// time and peak memory as the kernel counted them, and the long word's over the ordinary
// words' ("cpu ratio", "memory ratio"): the bar is 2 for each. code_word sets a megabyte of code
// with a mark after every four letters and no space against as many bytes of ordinary words;
// markdown the long word and the ordinary words as Markdown, read through its own reader;
// after_heading the long word as a chapter's first word, set in small capitals, against random
// words in paragraphs after the same heading.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/child_process.h"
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

std::string htmlBook(std::size_t characters, bool ordinary) {
  return "<html><head><title>Long</title></head><body><p>" + text(characters, ordinary) + "</p></body></html>";
}

// Words of two to ten letters drawn at random (the same each run), a paragraph to every
// hundred: words that repeat no pattern a cache of measured words could live on.
std::string randomParagraphs(std::size_t characters) {
  std::string out;
  out.reserve(characters + characters / 64);
  std::uint32_t state = 12345;
  const auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
  for (std::size_t words = 1; out.size() < characters; ++words) {
    const std::size_t length = 2 + next() % 9;
    for (std::size_t i = 0; i < length; ++i) out += static_cast<char>('a' + next() % 26);
    out += words % 100 == 0 ? "</p><p>" : " ";
  }
  return out;
}

// The long word as the first word of a chapter, after its heading, where it opens the chapter
// in small capitals; or random words in paragraphs after the same heading.
std::string headedBook(std::size_t characters, bool ordinary) {
  return "<html><head><title>Long</title></head><body><h1>Long</h1><p>" +
         (ordinary ? randomParagraphs(characters) : text(characters, false)) + "</p></body></html>";
}

// One word of code with no space, a mark of code after every few letters: its breaks sleep
// until no line holds the piece they end.
std::string codeBook(std::size_t characters) {
  static constexpr std::string_view kMarks = ".(_)[:]=,;/<>+";
  std::string word;
  word.reserve(characters);
  for (std::size_t i = 0; i < characters; ++i) {
    word += i % 5 == 4 ? kMarks[(i / 5) % kMarks.size()] : static_cast<char>('a' + (i * 7) % 26);
  }
  return "<html><head><title>Long</title></head><body><p><code>" + word + "</code></p></body></html>";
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
  const std::string book = htmlBook(characters, ordinary);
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

enum class WholeBook { Html, Code, Markdown, Headed };

// Seven rounds, each preparing the long word (or the code word) and then the ordinary words in
// processes of their own (vesk_bench_layout_once), with hyphenation as set.
void WholeProcess(benchmark::State& state, bool hyphenate, WholeBook kind) {
  namespace fs = std::filesystem;
  const auto characters = static_cast<std::size_t>(state.range(0));
  const fs::path folder = fs::temp_directory_path() / ("vesk-bench-long-word-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string options = hyphenate ? "profile=x4" : "profile=x4\nhyphenate=0";
  std::vector<std::string> commands[2];
  for (int ordinary = 0; ordinary < 2; ++ordinary) {
    const bool markdown = kind == WholeBook::Markdown;
    const fs::path book = folder / ((ordinary ? "ordinary" : "long") + std::string(markdown ? ".md" : ".html"));
    std::ofstream(book, std::ios::binary) << (kind == WholeBook::Code && ordinary == 0 ? codeBook(characters)
                                              : kind == WholeBook::Headed ? headedBook(characters, ordinary != 0)
                                              : markdown ? text(characters, ordinary != 0) + "\n"
                                                         : htmlBook(characters, ordinary != 0));
    commands[ordinary] = {VESK_BENCH_ONCE, book.string(), options};
  }
  constexpr int kRounds = 7;
  std::vector<double> cpu[2], peak[2];
  bool failed = false;
  for (auto _ : state) {
    for (int round = 0; round < kRounds && !failed; ++round) {
      for (int ordinary = 0; ordinary < 2 && !failed; ++ordinary) {
        const auto run = vesk::bench::runChild(commands[ordinary], folder);
        failed = !run;
        if (run) {
          cpu[ordinary].push_back(run->cpu);
          peak[ordinary].push_back(run->peakMegabytes);
        }
      }
    }
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (failed) return state.SkipWithError("prepare failed");
  using vesk::bench::median;
  state.counters["long word cpu ms"] = median(cpu[0]) * 1000.0;
  state.counters["ordinary cpu ms"] = median(cpu[1]) * 1000.0;
  state.counters["cpu ratio"] = median(cpu[0]) / median(cpu[1]);
  state.counters["long word MB"] = median(peak[0]);
  state.counters["ordinary MB"] = median(peak[1]);
  state.counters["memory ratio"] = median(peak[0]) / median(peak[1]);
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
BENCHMARK_CAPTURE(WholeProcess, hyphenated, true, WholeBook::Html)->Arg(1 << 18)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(WholeProcess, unhyphenated, false, WholeBook::Html)->Arg(1 << 18)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(WholeProcess, code_word, true, WholeBook::Code)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(WholeProcess, markdown, true, WholeBook::Markdown)->Arg(1 << 18)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(WholeProcess, after_heading, true, WholeBook::Headed)->Arg(1 << 18)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(WholeProcess, markdown_unhyphenated, false, WholeBook::Markdown)
    ->Arg(1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
