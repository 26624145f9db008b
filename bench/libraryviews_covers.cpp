// Cover pictures fetched by the cover cache, from the miss to the picture in hand. Goals: a
// 1,600 × 2,400 JPEG cover inside an EPUB under 60 ms and a pack's first page under 30 ms, with
// under 1 ms of either spent on the main thread (the lookup only answers from its tables).
#include <benchmark/benchmark.h>

#include "engine/pack/pack_writer.h"
#include "renderer/sample_edition.h"
#include "tests/support/epub/epub_builder.h"
#include "vesk/library/book.h"
#include "vesk/library/object_store.h"
#include "vesk/preparation/cover_cache.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

namespace {

using vesk::preparation::CoverCache;

QGuiApplication& application() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

std::vector<std::uint8_t> jpegEpub(int i) {
  QImage image(1600, 2400, QImage::Format_RGB32);
  image.fill(QColor(40 + i % 200, 90, 140));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  vesk::test::EpubBuilder book;
  book.chapter("c1", "c1.xhtml", "<p>Text " + std::to_string(i) + ".</p>");
  book.item({"cover", "cover.jpg", "image/jpeg", "cover-image", std::string(data.begin(), data.end()), false, "", true});
  return book.build();
}

std::vector<std::uint8_t> pack(int i) {
  auto sample = vesk::testing::proseBook(1, 6 + i % 50);
  sample.cover = true;
  return std::get<std::vector<std::uint8_t>>(vesk::engine::writePack(vesk::testing::sampleEdition(sample, "x4")));
}

// Asks for a new book's picture each round; the main thread's share is the lookups and the
// signal, measured apart.
void fetch(benchmark::State& state, bool fromPack) {
  application();
  QTemporaryDir dir;
  vesk::library::ObjectStore store(dir.path().toStdString());
  CoverCache cache([&] { return &store; });
  double mainThread = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vesk::library::Book book;
    const auto bytes = fromPack ? pack(round) : jpegEpub(round);
    const QString sha = QString::fromStdString(
        store.put(bytes, fromPack ? vesk::library::ObjectStore::Kind::packs : vesk::library::ObjectStore::Kind::originals));
    if (fromPack) book.previewPack = sha;
    else book.sourceSHA256 = sha;
    ++round;
    state.ResumeTiming();
    QElapsedTimer main;
    main.start();
    cache.image(book);
    mainThread += static_cast<double>(main.nsecsElapsed());
    const QDeadlineTimer guard(30'000);
    while (cache.working() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    main.restart();
    benchmark::DoNotOptimize(cache.image(book));
    mainThread += static_cast<double>(main.nsecsElapsed());
  }
  state.counters["main_thread_us"] = benchmark::Counter(mainThread / 1000.0 / static_cast<double>(round));
}

void BM_JpegCover(benchmark::State& state) { fetch(state, false); }
BENCHMARK(BM_JpegCover)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PackCover(benchmark::State& state) { fetch(state, true); }
BENCHMARK(BM_PackCover)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
