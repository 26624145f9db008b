// Prepares moby-dick from the shared corpus for the X4, all three layouts: reading and
// layout timed apart (layout on one thread and with two helpers), pages per second, and the
// process's peak memory. NovelAgainstTex gives the whole prepare's process CPU and wall time
// beside plain TeX setting the same body text once, when a `tex` program is on the PATH.
// "peak MB" is the process's peak so far: pick one benchmark per run (--benchmark_filter) for
// a figure of its own.

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_process.h"
#include "engine/api/vesk_engine.h"
#include "engine/book/read_book.h"
#include "engine/layout/heap_pages.h"
#include "engine/layout/layout_driver.h"

namespace {

namespace fs = std::filesystem;
using namespace vesk::engine;
using vesk::bench::median;
using vesk::bench::runChild;

std::vector<std::uint8_t> novel() {
  std::ifstream in(fs::path(VESK_SHARED_DIR) / "corpus" / "moby-dick.epub", std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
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

// The argument is how many layouts are set ahead on threads of their own.
void LayOutNovel(benchmark::State& state) {
  const auto bytes = novel();
  if (bytes.empty()) return state.SkipWithError("no corpus");
  const auto book = vesk::book::readBook(bytes, "moby-dick.epub");
  const EngineProfile profile = *profileNamed("x4");
  const auto helpers = static_cast<std::uint32_t>(state.range(0));
  std::uint64_t pages = 0;
  for (auto _ : state) {
    auto laid = typeset::layoutEdition(*book, profile, Appearance{}, nullptr, helpers);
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

bool compileNovel(const std::vector<std::uint8_t>& bytes) {
  static const std::string name = "moby-dick.epub", options = "profile=x4";
  return vesk_engine_compile(bytes.data(), bytes.size(), reinterpret_cast<const std::uint8_t*>(name.data()),
                             name.size(), reinterpret_cast<const std::uint8_t*>(options.data()),
                             options.size()) == VESK_ENGINE_DONE;
}

// The whole prepare through the flat interface: reading, layout, pack and report.
void CompileNovel(benchmark::State& state) {
  const auto bytes = novel();
  if (bytes.empty()) return state.SkipWithError("no corpus");
  for (auto _ : state) {
    if (!compileNovel(bytes)) return state.SkipWithError("prepare failed");
  }
  state.counters["pack bytes"] = static_cast<double>(vesk_engine_result_len(VESK_ENGINE_SLOT_PACK));
  state.counters["peak MB"] = peakMegabytes();
}

// --- Plain TeX on the same body text ---------------------------------------------------

std::optional<fs::path> programOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  for (std::string_view rest = path; !rest.empty();) {
    const std::size_t colon = std::min(rest.find(':'), rest.size());
    const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    rest.remove_prefix(std::min(colon + 1, rest.size()));
  }
  return std::nullopt;
}

// A block's text for plain TeX: its specials escaped, typographic punctuation as TeX's
// ligatures, other non-ASCII characters left out (plain TeX's fonts have none).
std::string texText(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kPunctuation[] = {
      {"\u2018", "`"}, {"\u2019", "'"}, {"\u201C", "``"}, {"\u201D", "''"}, {"\u2014", "---"}, {"\u2013", "--"},
      {"\u00A0", "~"}};
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      const char c = text[at++];
      if (std::string_view("#$%&_{}").find(c) != std::string_view::npos) {
        out += '\\';
        out += c;
      } else if (c == '\\' || c == '^' || c == '~' || c == '<' || c == '>' || c == '|') {
        out += ' ';
      } else {
        out += c;
      }
      continue;
    }
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    const std::string_view character = text.substr(at, length);
    at += length;
    for (const auto& [from, to] : kPunctuation) {
      if (character == from) out += to;
    }
  }
  return out;
}

// The novel's body as a plain TeX file whose lines and pages hold what the middle layout's
// do: the X4's text area measured in the body size, the body size set as 10 pt.
void writeTexBody(const vesk::book::ParsedBook& book, const fs::path& file) {
  const EngineProfile profile = *profileNamed("x4");
  const auto margins = typeset::marginsFor(Appearance{}.margins, profile);
  const std::uint8_t middle = typeset::layoutSteps(profile.defaultSizeStep)[1];
  const double bodyPixels = fonts::fontSet().font(middle * 4).size;
  const double width = (profile.screenWidth - margins[0] - margins[1]) / bodyPixels * 10.0;
  const double height = (profile.screenHeight - margins[2] - margins[3] - profile.footerHeight) / bodyPixels * 10.0;
  std::ofstream out(file);
  out << "\\hsize=" << width << "pt \\vsize=" << height << "pt \\baselineskip=13pt \\parindent=10pt\n"
      << "\\hoffset=0pt \\voffset=0pt \\nopagenumbers\n";
  for (const auto& document : book.documents) {
    for (const auto& block : document.blocks) {
      if (block.footnote || vesk::book::blockIsEmpty(block)) continue;
      out << texText(vesk::book::plainText(block)) << "\n\n";
    }
  }
  out << "\\bye\n";
}

// The last core this process may run on: the one the pinned runs share.
int lastUsableCore() {
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof(cores), &cores) != 0) return 0;
  int last = 0;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &cores)) last = c;
  }
  return last;
}

// As whole processes, seven rounds, each running plain TeX over the body once, a prepare of
// the novel for the X4 in a process of its own (the engine's start paid, as TeX pays its format
// load), and one that prepares it twice and tells the second prepare's CPU time (the start paid
// once, as the application pays it); all pinned to one core, then all free on every core.
// Medians of CPU time; "layout/tex" is a third of the prepare beside TeX setting the body once.
// Needs `tex` on the PATH.
void NovelAgainstTex(benchmark::State& state) {
  const auto tex = programOnPath("tex");
  if (!tex) return state.SkipWithError("no tex on the PATH");
  const fs::path book = fs::path(VESK_SHARED_DIR) / "corpus" / "moby-dick.epub";
  const auto bytes = novel();
  if (bytes.empty()) return state.SkipWithError("no corpus");
  const fs::path folder = fs::temp_directory_path() / ("vesk-bench-tex-" + std::to_string(getpid()));
  fs::create_directories(folder);
  writeTexBody(*vesk::book::readBook(bytes, "moby-dick.epub"), folder / "novel.tex");
  const std::vector<std::string> texRun{tex->string(), "-interaction=batchmode", "novel.tex"};
  const std::vector<std::string> once{VESK_BENCH_ONCE, book.string(), "profile=x4"};
  std::vector<std::string> twice = once;
  twice.push_back("--again");
  runChild(texRun, folder, -1);  // warms the format file into the page cache
  constexpr int kRounds = 7;
  const int pinned = lastUsableCore();
  std::vector<double> texCpu[2], wholeCpu[2], againCpu[2];
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (int free = 0; free < 2; ++free) {
        const int core = free ? -1 : pinned;
        const auto texTime = runChild(texRun, folder, core);
        const auto whole = runChild(once, folder, core);
        const auto again = runChild(twice, folder, core);
        if (!texTime || !whole || !again) {
          std::error_code ignored;
          fs::remove_all(folder, ignored);
          return state.SkipWithError(!texTime ? "tex failed" : "prepare failed");
        }
        texCpu[free].push_back(texTime->cpu);
        wholeCpu[free].push_back(whole->cpu);
        againCpu[free].push_back(std::strtod(again->output.c_str(), nullptr) / 1000.0);
      }
    }
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  for (int free = 0; free < 2; ++free) {
    const std::string where = free ? " free" : " pinned";
    const double texMedian = median(texCpu[free]), whole = median(wholeCpu[free]), again = median(againCpu[free]);
    state.counters["tex ms" + where] = texMedian * 1000.0;
    state.counters["process ms" + where] = whole * 1000.0;
    state.counters["started ms" + where] = again * 1000.0;
    state.counters["layout/tex" + where] = again / 3.0 / texMedian;
    state.counters["process/tex" + where] = whole / 3.0 / texMedian;
  }
}

// The CPU the three layouts cost set at once on three threads over the same set one after
// another on this one: medians of seven runs each, taken in turn.
void LayoutsAtOnceAgainstInTurn(benchmark::State& state) {
  const auto bytes = novel();
  if (bytes.empty()) return state.SkipWithError("no corpus");
  const auto book = vesk::book::readBook(bytes, "moby-dick.epub");
  const EngineProfile profile = *profileNamed("x4");
  // Page faults are counted too: where taking a fresh page is dear, they are much of the cost.
  std::vector<double> faults[2];
  const auto cpuOf = [&](std::uint32_t helpers) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const double start = seconds(CLOCK_PROCESS_CPUTIME_ID);
    benchmark::DoNotOptimize(typeset::layoutEdition(*book, profile, Appearance{}, nullptr, helpers));
    const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - start;
    getrusage(RUSAGE_SELF, &after);
    faults[helpers > 0].push_back(static_cast<double>(after.ru_minflt - before.ru_minflt));
    return cpu;
  };
  cpuOf(0);  // the engine's start
  faults[0].clear();
  std::vector<double> inTurn, atOnce;
  for (auto _ : state) {
    for (int round = 0; round < 7; ++round) {
      inTurn.push_back(cpuOf(0));
      atOnce.push_back(cpuOf(2));
    }
  }
  state.counters["in turn cpu ms"] = median(inTurn) * 1000.0;
  state.counters["at once cpu ms"] = median(atOnce) * 1000.0;
  state.counters["at once/in turn"] = median(atOnce) / median(inTurn);
  state.counters["in turn faults"] = median(faults[0]);
  state.counters["at once faults"] = median(faults[1]);
}

// The machine's own share: three whole prepares' layouts, each on one thread, set on three
// threads at once against the same one after another. Nothing is shared between them, so
// what running at once costs here is the cores' and caches', the floor for the ratio above.
void IndependentAtOnceAgainstInTurn(benchmark::State& state) {
  const auto bytes = novel();
  if (bytes.empty()) return state.SkipWithError("no corpus");
  const auto book = vesk::book::readBook(bytes, "moby-dick.epub");
  const EngineProfile profile = *profileNamed("x4");
  const auto one = [&] { benchmark::DoNotOptimize(typeset::layoutEdition(*book, profile, Appearance{}, nullptr, 0)); };
  // The heaps kept and taken as the engine's own threads keep and take theirs.
  preferLargeHeapPages();
  one();
  std::vector<double> inTurn, atOnce, faults[2];
  const auto minorFaults = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
  };
  for (auto _ : state) {
    for (int round = 0; round < 7; ++round) {
      double start = seconds(CLOCK_PROCESS_CPUTIME_ID), faulted = minorFaults();
      for (int i = 0; i < 3; ++i) one();
      inTurn.push_back(seconds(CLOCK_PROCESS_CPUTIME_ID) - start);
      faults[0].push_back(minorFaults() - faulted);
      start = seconds(CLOCK_PROCESS_CPUTIME_ID), faulted = minorFaults();
      {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 3; ++i) {
          threads.emplace_back([&] {
            preferLargeHeapPages();
            one();
          });
        }
      }
      atOnce.push_back(seconds(CLOCK_PROCESS_CPUTIME_ID) - start);
      faults[1].push_back(minorFaults() - faulted);
    }
  }
  state.counters["at once/in turn"] = median(atOnce) / median(inTurn);
  state.counters["in turn faults"] = median(faults[0]);
  state.counters["at once faults"] = median(faults[1]);
}
BENCHMARK(IndependentAtOnceAgainstInTurn)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK(ReadNovel)->Unit(benchmark::kMillisecond);
BENCHMARK(LayOutNovel)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(PrepareNovel)->Unit(benchmark::kMillisecond);
BENCHMARK(CompileNovel)->Unit(benchmark::kMillisecond);
BENCHMARK(NovelAgainstTex)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(LayoutsAtOnceAgainstInTurn)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
