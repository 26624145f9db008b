// From a fresh process's point of view: open the library (lock, catalog, services, integrity
// check), make the model with its first snapshot and view models, and show the first library
// window, on a catalog of 10,000 books. Goal: under 1 s.
#include <benchmark/benchmark.h>

#include "bench/bench_library.h"
#include "bench/bench_widgets.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/scene_window.h"
#include "vesk/shell/vesk_app.h"

namespace {

using Library = vesk::bench::ScratchLibrary;

void BM_FirstLibraryWindow(benchmark::State& state) {
  QApplication& app = vesk::bench::widgetApplication();
  Library library(10'000);
  for (auto _ : state) {
    vesk::shell::VeskApp shell([] { return std::make_shared<vesk::shell::AppModel>(vesk::shell::AppModel::launch()); });
    vesk::shell::SceneWindow* window = shell.newMainWindow();
    while (!window->isVisible()) app.processEvents();
    app.processEvents();
    benchmark::DoNotOptimize(shell.model().books().size());
  }
}
BENCHMARK(BM_FirstLibraryWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

// The model alone: launch plus start to its first view models, on 10,000 books and 20 readers.
// Goal: under 500 ms.
void BM_LaunchToFirstViewModels(benchmark::State& state) {
  vesk::bench::widgetApplication();
  Library library(10'000, 20);
  for (auto _ : state) {
    vesk::shell::AppModel model(vesk::shell::AppModel::launch());
    benchmark::DoNotOptimize(model.books().size());
    benchmark::DoNotOptimize(model.readers().size());
  }
}
BENCHMARK(BM_LaunchToFirstViewModels)->Unit(benchmark::kMillisecond)->Iterations(5);

// One rebuild of the view models on the main thread, beside the assembly's 150 ms goal.
void BM_ModelRebuild(benchmark::State& state) {
  vesk::bench::widgetApplication();
  Library library(10'000, 20);
  vesk::shell::AppModel model(vesk::shell::AppModel::launch());
  for (auto _ : state) {
    model.rebuild();
    benchmark::DoNotOptimize(model.books().size());
  }
}
BENCHMARK(BM_ModelRebuild)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
