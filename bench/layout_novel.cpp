// Prepares moby-dick from the shared corpus for the X4, all three layouts: reading and
// layout timed apart (layout on one thread and with two helpers), pages per second, and the
// process's peak memory. NovelAgainstTex gives the whole prepare's process CPU and wall time
// beside plain TeX setting the same body text once, when a `tex` program is on the PATH.
// "peak MB" is the process's peak so far: pick one benchmark per run (--benchmark_filter) for
// a figure of its own.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "engine/api/vesk_engine.h"
#include "engine/book/read_book.h"
#include "engine/layout/layout_driver.h"

extern char** environ;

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

// CPU seconds of one `tex` run over the file, from the child's resource use; none on failure.
std::optional<double> texCpuSeconds(const fs::path& tex, const fs::path& file) {
  const std::string program = tex.string(), batch = "-interaction=batchmode", input = file.filename().string();
  char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(batch.c_str()),
                       const_cast<char*>(input.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, file.parent_path().c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  const auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return cpu(usage.ru_utime) + cpu(usage.ru_stime);
}

// The whole prepare's process CPU time (every thread) and wall time per run, peak memory,
// and, with `tex` on the PATH, plain TeX's CPU time for the body once and the ratio of one
// layout's share of the prepare to it.
void NovelAgainstTex(benchmark::State& state) {
  const auto bytes = novel();
  if (bytes.empty()) return state.SkipWithError("no corpus");
  std::optional<double> texSeconds;
  if (const auto tex = programOnPath("tex")) {
    const fs::path folder = fs::temp_directory_path() / ("vesk-bench-tex-" + std::to_string(getpid()));
    fs::create_directories(folder);
    writeTexBody(*vesk::book::readBook(bytes, "moby-dick.epub"), folder / "novel.tex");
    texCpuSeconds(*tex, folder / "novel.tex");  // warms the format file into the page cache
    texSeconds = texCpuSeconds(*tex, folder / "novel.tex");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (!texSeconds) return state.SkipWithError("tex failed");
  }
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double cpuStart = seconds(CLOCK_PROCESS_CPUTIME_ID), wallStart = seconds(CLOCK_MONOTONIC);
    if (!compileNovel(bytes)) return state.SkipWithError("prepare failed");
    cpu += seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    wall += seconds(CLOCK_MONOTONIC) - wallStart;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["cpu ms"] = cpu / runs * 1000.0;
  state.counters["wall ms"] = wall / runs * 1000.0;
  state.counters["cpu ms/layout"] = cpu / runs / 3.0 * 1000.0;
  state.counters["peak MB"] = peakMegabytes();
  if (texSeconds) {
    state.counters["tex cpu ms"] = *texSeconds * 1000.0;
    state.counters["layout/tex"] = cpu / runs / 3.0 / *texSeconds;
  }
}

BENCHMARK(ReadNovel)->Unit(benchmark::kMillisecond);
BENCHMARK(LayOutNovel)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(PrepareNovel)->Unit(benchmark::kMillisecond);
BENCHMARK(CompileNovel)->Unit(benchmark::kMillisecond);
BENCHMARK(NovelAgainstTex)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
