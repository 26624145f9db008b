// Export Originals… of 1,000 books, 300 KB each: what the main thread spends from the call until
// the export's notice, the copies and their hashes running on a worker. Goal: every answer of the
// main thread under 50 ms.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include "bench/bench_widgets.h"
#include "vesk/database/app_database.h"
#include "vesk/database/date_text.h"
#include "vesk/library/library_location.h"
#include "vesk/library/object_store.h"
#include "vesk/shell/app_launch.h"
#include "vesk/shell/app_model.h"

#include <chrono>
#include <ctime>
#include <functional>

namespace {

using namespace vesk;
using library::ObjectStore;

// A scratch data folder whose library holds `count` books, each with an original of `size` bytes.
struct ExportedLibrary {
  ExportedLibrary(int count, int size) {
    // Set before the location is asked for, so that the library's root falls inside the scratch
    // folder.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    root = library::LibraryLocation::defaultLocation().root;
    QDir().mkpath(root);
    AppDatabase database = AppDatabase::open(root);
    const ObjectStore store(root.toStdString());
    const QString when = dateText(QDateTime::currentDateTimeUtc());
    database.writer->write([&](DatabaseConnection& db) {
      for (int b = 0; b < count; ++b) {
        // The book's number in front makes each body differ, so each book gets an original of its
        // own. Book 12 holds "12" and then 300,000 x's, 300,002 bytes, which is why the row below
        // takes its size from the body and not from `size`.
        const QByteArray body = QByteArray::number(b) + QByteArray(size, 'x');
        const auto bytes =
            std::span(reinterpret_cast<const std::uint8_t*>(body.constData()), std::size_t(body.size()));
        const QString original = QString::fromStdString(store.put(bytes, ObjectStore::Kind::originals));
        const QString id = QStringLiteral("BOOK-%1").arg(b);
        // The rows go in from the referred to the referring: the original, the book that names it
        // as its current source, then the link between the two.
        db.execute(
            "INSERT INTO original (sha256, size, file_name, format, imported_at) VALUES (?, ?, ?, 'epub', ?)",
            original, qint64(body.size()), id + QStringLiteral(".epub"), when);
        db.execute(
            "INSERT INTO book (id, title, added_at, updated_at, current_source) VALUES (?, ?, ?, ?, ?)", id,
            id, when, when, original);
        db.execute(
            "INSERT INTO book_source (source_sha256, book_id, device_book_id, added_at) VALUES (?, ?, ?, ?)",
            original, id, original.left(16), when);
      }
    });
  }
  QTemporaryDir data;
  QString root;
};

// Processor time of the calling thread alone, in milliseconds: 2 s and 500,000 ns give 2000.5. A
// worker's hashing doesn't count, nor does time this thread sleeps waiting for events.
double threadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The longest the main thread went without a turn of its event loop, in its own processor time:
// a 1 ms timer notes each turn.
double longestStretch(const std::function<void()>& act, const std::function<bool()>& settled) {
  QApplication& app = bench::widgetApplication();
  double longest = 0, last = threadMs();
  // Each turn closes one stretch and opens the next. Turns at 10, 12 and 45 ms of thread time
  // leave 33 as the longest.
  const auto turned = [&] {
    const double now = threadMs();
    longest = std::max(longest, now - last);
    last = now;
  };
  QTimer ticks;
  ticks.setTimerType(Qt::PreciseTimer);
  ticks.setInterval(1);
  QObject::connect(&ticks, &QTimer::timeout, turned);
  ticks.start();
  // Run from the event loop and not called here, so that what `act` costs falls between two turns
  // like other work.
  QTimer::singleShot(0, act);
  // Ends the wait when `settled` never comes true; the longest stretch so far is still returned.
  // The loop below may block for events, but the ticks keep waking it to look at both conditions.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!settled() && std::chrono::steady_clock::now() < deadline)
    app.processEvents(QEventLoop::WaitForMoreEvents);
  ticks.stop();
  // Counts the work done since the last tick, which would otherwise be lost.
  turned();
  return longest;
}

void BM_ExportingOriginals(benchmark::State& state) {
  QApplication& app = bench::widgetApplication();
  static ExportedLibrary library(1'000, 300'000);
  std::optional<QTemporaryDir> out;
  shell::AppModel::Services services;
  // Holds `out` by reference and reads it when called, so each round's export goes to that round's
  // folder. `out` must be filled before an export starts.
  services.hooks.chooseDestination = [&](const QString&, const QString&) {
    return std::optional(out->path());
  };
  shell::LaunchSettings settings;
  settings.location.root = library.root;
  settings.options.watchSystem = false;
  auto model = std::make_unique<shell::AppModel>(shell::launchLibrary(settings), services);
  while (model->books().size() < 1'000u) app.processEvents(QEventLoop::AllEvents, 10);
  QSet<QString> all;
  for (const library::Book& book : model->books()) all.insert(book.id);
  double longest = 0;
  for (auto _ : state) {
    // Replacing the folder deletes the previous round's copies, so the count below is of this
    // round alone.
    out.emplace();
    // A notice left from the round before would meet half of the settled condition before this
    // export had begun.
    model->setNotice(std::nullopt);
    longest = std::max(
        longest,
        longestStretch([&] { model->exportOriginals(all); },
                       [&] { return model->notice().has_value() && model->exportsRunning().empty(); }));
    state.counters["exported"] = double(QDir(out->path()).entryList(QDir::Files).size());
  }
  state.counters["longest main-thread ms"] = longest;
  // Taken while the model still exists, and weak so that it doesn't itself keep the environment
  // alive. The loop below then turns events until the last owner has let go.
  std::weak_ptr<shell::AppEnvironment> environment = model->environment();
  model.reset();
  while (!environment.expired()) app.processEvents(QEventLoop::AllEvents, 10);
}
BENCHMARK(BM_ExportingOriginals)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
