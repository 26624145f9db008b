// One prepare as a whole process, for NovelAgainstTex to time beside `tex` and for profilers:
//   vesk_bench_layout_once BOOK [OPTIONS] [--again]
// prepares BOOK (options text as the engine takes it, "profile=x4" unless given) through the
// flat interface and exits 0 when it was set. With --again it prepares it a second time and
// prints that prepare's process CPU milliseconds: the engine's start is paid by then, as the
// application pays it once for many books.

#include <time.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/api/vesk_engine.h"

namespace {

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool compile(const std::vector<std::uint8_t>& book, const std::string& name, const std::string& options) {
  return vesk_engine_compile(book.data(), book.size(), reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                             reinterpret_cast<const std::uint8_t*>(options.data()), options.size()) == VESK_ENGINE_DONE;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  bool again = false;
  std::erase_if(arguments, [&](const std::string& argument) { return argument == "--again" && (again = true); });
  if (arguments.empty() || arguments.size() > 2) {
    std::fprintf(stderr, "usage: vesk_bench_layout_once BOOK [OPTIONS] [--again]\n");
    return 2;
  }
  // Read at its size in one go, as the application reads a book.
  std::ifstream in(arguments[0], std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> book(in ? static_cast<std::size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(book.data()), static_cast<std::streamsize>(book.size()));
  if (book.empty() || !in) {
    std::fprintf(stderr, "no book at %s\n", arguments[0].c_str());
    return 2;
  }
  const std::string name = arguments[0].substr(arguments[0].rfind('/') + 1);
  const std::string options = arguments.size() > 1 ? arguments[1] : "profile=x4";
  if (!compile(book, name, options)) return 1;
  if (!again) return 0;
  const double start = processCpuSeconds();
  if (!compile(book, name, options)) return 1;
  std::printf("%.3f\n", (processCpuSeconds() - start) * 1000.0);
  return 0;
}
