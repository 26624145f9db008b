// How long a prepare takes to end once its caller asks it to stop, in a book of one chapter of
// about 23 MB: the stop comes a set time into the prepare (while it reads, while it sets), and
// the counter "stopped_ms" is the time from the stop to the prepare's return.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "engine/api/vesk_engine.h"

namespace {

const std::string& longChapter() {
  static const std::string html = [] {
    std::string text = "<!DOCTYPE html><html lang=\"en\"><head><title>One Long Chapter</title></head><body><h1>One</h1>";
    const std::string paragraph =
        "<p>The quick brown fox jumps over the lazy dog while the river runs on past the mill and the "
        "town, and nobody on the bridge looks down to see it go.</p>\n";
    while (text.size() < 23'000'000) text += paragraph;
    return text + "</body></html>";
  }();
  return html;
}

std::int32_t answer(void* context, std::uint32_t, std::uint32_t) {
  return static_cast<std::atomic<bool>*>(context)->load() ? 0 : 1;
}

void StopALongChapter(benchmark::State& state) {
  const std::string& book = longChapter();
  const std::string name = "long.html";
  const std::string options = "profile=x4";
  const auto delay = std::chrono::milliseconds(state.range(0));
  double stoppedMs = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::chrono::steady_clock::time_point stoppedAt;
    vesk_engine_set_progress(answer, &stop);
    std::thread stopper([&] {
      std::this_thread::sleep_for(delay);
      stoppedAt = std::chrono::steady_clock::now();
      stop = true;
    });
    const std::int32_t status = vesk_engine_compile(
        reinterpret_cast<const std::uint8_t*>(book.data()), book.size(), reinterpret_cast<const std::uint8_t*>(name.data()),
        name.size(), reinterpret_cast<const std::uint8_t*>(options.data()), options.size());
    const auto returned = std::chrono::steady_clock::now();
    stopper.join();
    vesk_engine_set_progress(nullptr, nullptr);
    if (status != VESK_ENGINE_CANCELLED) state.SkipWithError("the prepare ended before the stop");
    stoppedMs = std::max(stoppedMs, std::chrono::duration<double, std::milli>(returned - stoppedAt).count());
  }
  state.counters["stopped_ms"] = stoppedMs;
}
BENCHMARK(StopALongChapter)->Arg(200)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
