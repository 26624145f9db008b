// Pages of a novel at the X4 size drawn through the one renderer, a turn per page as the
// previews ask, against the same drawing made straight through the pack code: the goal is that
// a turn costs little beyond the drawing (the open pack is kept, the page is one allocation).
// Then drawn pages as pictures: at their own size without conversion, and resampled by area to
// a half-size preview and to a slight enlargement.
#include "bench/bench_application.h"

#include "engine/pack/pack_writer.h"
#include "renderer/sample_edition.h"
#include "renderer/vesk_pack.h"
#include "base/sha256.h"
#include "vesk/preparation/pack_renderer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <variant>

namespace {

using vesk::preparation::PackRenderer;
using vesk::preparation::PageBitmap;

struct Novel {
  QByteArray pack;
  QString id;
};

const Novel& novel() {
  static const Novel n = [] {
    const auto edition = vesk::testing::sampleEdition(vesk::testing::proseBook(10, 40), "x4");
    auto written = vesk::engine::writePack(edition);
    Novel made;
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&written)) {
      made.pack =
          QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
      made.id = QString::fromStdString(vesk::sha256Hex(std::span(bytes->data(), bytes->size())));
    }
    return made;
  }();
  return n;
}

std::optional<PageBitmap> drawnPage(int page) {
  const Novel& n = novel();
  auto drawing = PackRenderer::shared().withPack(n.pack, n.id, [page](PackRenderer::Pages& pages) {
    const auto count = pages.pageCount(1, false);
    return count > 0 ? pages.render(1, static_cast<int>(page % count), false, true) : std::nullopt;
  });
  return QCoro::waitFor(std::move(drawing));
}

void PageTurnThroughRenderer(benchmark::State& state) {
  vesk::bench::application();
  int page = 0;
  for (auto _ : state) {
    auto bitmap = drawnPage(page++);
    if (!bitmap) {
      state.SkipWithError("a page did not draw");
      return;
    }
    benchmark::DoNotOptimize(bitmap->bits.data());
  }
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(page), benchmark::Counter::kIsRate);
}
// The drawing happens on the renderer's thread, so the wall clock is what a preview waits.
BENCHMARK(PageTurnThroughRenderer)->UseRealTime()->Unit(benchmark::kMicrosecond);

void PageDrawnDirectly(benchmark::State& state) {
  const Novel& n = novel();
  const auto* data = reinterpret_cast<const std::uint8_t*>(n.pack.constData());
  const auto length = static_cast<std::uint32_t>(n.pack.size());
  std::uint32_t width = 0, height = 0;
  if (vesk_pack_open(data, length, &width, &height) != 0) {
    state.SkipWithError("the novel does not open");
    return;
  }
  const std::uint32_t count = vesk_pack_page_count(data, length, 1, 0);
  std::vector<std::uint8_t> bits((width + 7) / 8 * height);
  std::uint32_t page = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vesk_pack_render_page(data, length, 1, static_cast<std::int32_t>(page++ % count),
                                                   0, 1, bits.data(),
                                                   static_cast<std::uint32_t>(bits.size())));
  }
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(page), benchmark::Counter::kIsRate);
}
BENCHMARK(PageDrawnDirectly)->Unit(benchmark::kMicrosecond);

// Target sizes as fractions of the page: 1 (own size), 1/2 (a preview) and 5/4 (a zoom).
void PageAsPicture(benchmark::State& state) {
  vesk::bench::application();
  const auto bitmap = drawnPage(3);
  if (!bitmap) {
    state.SkipWithError("a page did not draw");
    return;
  }
  const std::int64_t width = bitmap->width * state.range(0) / 4;
  const std::int64_t height = bitmap->height * state.range(0) / 4;
  for (auto _ : state) {
    const QImage image = bitmap->image(width, height);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetLabel(QStringLiteral("%1 × %2").arg(width).arg(height).toStdString());
}
BENCHMARK(PageAsPicture)->Arg(4)->Arg(2)->Arg(5)->Unit(benchmark::kMicrosecond);

}  // namespace
