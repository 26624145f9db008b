// What a sync of a USB reader costs the thread that draws the windows: 100 books of 3 MiB put
// on the fake reader over a pty, from a library whose packs sit in the page cache. A 1 ms timer
// on the main thread notes how long it went without a turn of the event loop.
//
// Counters: busy_ms, the most processor time the main thread spent between two turns of its
// event loop (the goal is under one frame, 16 ms); gap_ms, the longest wall-clock time between
// two turns, which on a loaded machine also counts time the thread waited to be scheduled;
// books, the books the sync put on.
#include "tests/support/reader/fake_reader_connection.h"
#include "tests/support/reader/run_task.h"
#include "vesk/database/app_database.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/library/object_store.h"
#include "vesk/library/preparation_key.h"
#include "base/hex.h"
#include "vesk/sync/reader_sync_runner.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace {

using namespace vesk;
namespace rows = library::testrows;

constexpr int kBooks = 100;
constexpr std::uint32_t kPackSize = 3 << 20;

// A pack the reader takes for the book whose source is `source`: its header, then filler.
std::vector<std::uint8_t> pack(const QString& source, int seed) {
  std::vector<std::uint8_t> bytes(kPackSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + seed * 7 + (i >> 12));
  const std::uint8_t head[] = {'V', 'E', 'S', 'K', 4, 0};
  std::copy(std::begin(head), std::end(head), bytes.begin());
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(8, 1, 2);   // geometry
  put(14, 1, 2);  // font set
  const auto hash = fromLowerHex(source.toStdString(), 32).value();
  std::copy(hash.begin(), hash.end(), bytes.begin() + 20);
  put(56, kPackSize, 4);
  return bytes;
}

// A library of `kBooks` prepared books on readers, and the reader "R" that should hold them.
struct Library {
  QTemporaryDir dir;
  AppDatabase db = AppDatabase::open(dir.path());
  library::ObjectStore objects{std::filesystem::path(dir.path().toStdString()) / "objects"};

  Library() {
    const library::EngineIdentity engine = library::EngineIdentity::current();
    const QString key = library::preparationKey(
        library::PrepareOptions::forProfile(*library::DeviceProfile::profile(QStringLiteral("x3")), {}),
        engine.fontSet, engine.build);
    db.writer->write([](DatabaseConnection& c) {
      ReaderRecord r = rows::reader(QStringLiteral("R"), QStringLiteral("Desk"), QStringLiteral("x3"), rows::at(1));
      r.deviceId = QStringLiteral("a0b1c2d3e4f50617");  // the fake reader's
      c.insert(r);
    });
    for (int i = 0; i < kBooks; ++i) {
      const QString id = QStringLiteral("B%1").arg(i);
      const QString source = rows::sha(QStringLiteral("b%1").arg(i, 3, 16, QLatin1Char('0')));
      const QString packName = QString::fromStdString(objects.put(pack(source, i), library::ObjectStore::Kind::packs));
      EditionRecord e = rows::edition(QStringLiteral("E") + id, source, key, packName, rows::at(1));
      e.packSize = kPackSize;
      e.geometry = 1;
      e.fontSet = 1;
      db.writer->write([&](DatabaseConnection& c) {
        c.insert(rows::original(source, id + QStringLiteral(".epub")));
        c.insert(rows::book(id, QStringLiteral("Book %1").arg(i), source, rows::at(1)));
        c.insert(rows::source(source, id, rows::at(1)));
        c.insert(e);
        c.execute("UPDATE book SET on_readers_at = ? WHERE id = ?", rows::at(2), id);
      });
    }
  }
};

QCoro::Task<void> nothing() { co_return; }

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_SessionSyncMainThread(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Library library;
    testing::FakeReaderConnection c;
    c.reader.features->flags = 0x5F;
    c.reader.features->maxBooks = 128;
    c.reader.totalBytes = 1'000'000'000;
    c.reader.freeBytes = 900'000'000;
    c.connect();
    sync::ReaderStore store{library.db, &Clock::system()};
    sync::ReaderSyncRunner runner{*c.session, store, library.objects, library.db, nullptr, QStringLiteral("R")};

    // Between two ticks the event loop didn't run: the wall-clock gap less the tick, and the
    // processor time the thread used meanwhile.
    QElapsedTimer since;
    double cpuBefore = threadSeconds();
    qint64 longestGap = 0;
    double longestBusy = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      longestGap = std::max(longestGap, since.restart() - 1);
      const double cpu = threadSeconds();
      longestBusy = std::max(longestBusy, cpu - cpuBefore);
      cpuBefore = cpu;
    });
    state.ResumeTiming();

    since.start();
    cpuBefore = threadSeconds();
    ticks.start();
    const auto outcome = testing::runTask(runner.run([](const auto&) { return nothing(); },
                                                     [](const QString&) { return nothing(); }));
    ticks.stop();

    state.counters["busy_ms"] = longestBusy * 1000;
    state.counters["gap_ms"] = double(longestGap);
    state.counters["books"] = outcome.added;
    if (outcome.added != kBooks) state.SkipWithError("not every book was put on");
  }
}
BENCHMARK(BM_SessionSyncMainThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
