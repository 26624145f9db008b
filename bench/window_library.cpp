// The Library window on 10,000 books, 20 readers and 200 collections: the window built and
// painted offscreen (goal: under 250 ms), and a change signal to the sidebar repainted (goal:
// under 16 ms).
#include <benchmark/benchmark.h>

#include "bench/bench_library.h"
#include "bench/bench_widgets.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/root_view.h"
#include "vesk/window/sidebar.h"

namespace {

void BM_LibraryWindowBuiltAndPainted(benchmark::State& state) {
  QApplication& app = vesk::bench::styledApplication();
  vesk::bench::ScratchLibrary library(10'000, 20, 200);
  vesk::shell::AppModel model(vesk::shell::AppModel::launch());
  model.setScenario(vesk::library::Scenario::everyday);
  for (auto _ : state) {
    vesk::window::RootView root(model, {});
    root.resize(1280, 820);
    root.show();
    app.processEvents();
    vesk::bench::paint(root);
  }
}
BENCHMARK(BM_LibraryWindowBuiltAndPainted)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SidebarRepaintAfterAChange(benchmark::State& state) {
  QApplication& app = vesk::bench::styledApplication();
  vesk::bench::ScratchLibrary library(10'000, 20, 200);
  vesk::shell::AppModel model(vesk::shell::AppModel::launch());
  model.setScenario(vesk::library::Scenario::everyday);
  vesk::window::RootView root(model, {});
  root.resize(1280, 820);
  root.show();
  app.processEvents();
  vesk::window::Sidebar* sidebar = root.splitView()->sidebar();
  for (auto _ : state) {
    // What a hub's live change does: the sidebar re-reads its rows.
    emit model.hubChanged();
    vesk::bench::paint(*sidebar);
  }
}
BENCHMARK(BM_SidebarRepaintAfterAChange)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
