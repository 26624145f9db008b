// The Library window on 10,000 books, 20 readers and 200 collections: the window built and
// painted offscreen (goal: under 250 ms), and a change signal to the sidebar repainted (goal:
// under 16 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "bench/bench_library.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/appearance.h"
#include "vesk/window/root_view.h"
#include "vesk/window/sidebar.h"

namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  // Never destroyed: at exit it would outlive Qt's own statics and crash.
  static QApplication& app = *new QApplication(argc, argv);
  static bool styled = (vesk::window::Appearance::current().install(app), true);
  (void)styled;
  return app;
}

void paint(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  widget.render(&painter);
  benchmark::DoNotOptimize(image.constBits());
}

void BM_LibraryWindowBuiltAndPainted(benchmark::State& state) {
  QApplication& app = application();
  vesk::bench::ScratchLibrary library(10'000, 20, 200);
  vesk::shell::AppModel model(vesk::shell::AppModel::launch());
  model.setScenario(vesk::library::Scenario::everyday);
  for (auto _ : state) {
    vesk::window::RootView root(model, {});
    root.resize(1280, 820);
    root.show();
    app.processEvents();
    paint(root);
  }
}
BENCHMARK(BM_LibraryWindowBuiltAndPainted)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SidebarRepaintAfterAChange(benchmark::State& state) {
  QApplication& app = application();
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
    paint(*sidebar);
  }
}
BENCHMARK(BM_SidebarRepaintAfterAChange)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
