// What the main thread spends reading the backup folder at 1,000 books with four backups in it:
// the model's reading of the chosen folder (as opening Settings, an unmount and Change… do) and,
// for its share, the listing of the folder's backups alone. Goal: every answer of the main
// thread under 50 ms.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include "bench/bench_widgets.h"
#include "vesk/backup/folder_backup.h"
#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/database/date_text.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/library/library_location.h"
#include "vesk/library/object_store.h"
#include "vesk/settings/library_backups_pane.h"
#include "vesk/shell/app_launch.h"
#include "vesk/shell/app_model.h"

#include <chrono>

namespace {

using namespace vesk;
using backup::FolderBackup;
using library::ObjectStore;

// A scratch data folder whose library holds `count` books, each with an original and a pack,
// and a chosen backup folder holding `backups` complete backups of it.
struct BackedUpLibrary {
  BackedUpLibrary(int count, int backups) {
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    root = library::LibraryLocation::defaultLocation().root;
    QDir().mkpath(root);
    AppDatabase database = AppDatabase::open(root);
    const ObjectStore store(root.toStdString());
    const QString when = dateText(QDateTime::currentDateTimeUtc());
    database.writer->write([&](DatabaseConnection& db) {
      for (int b = 0; b < count; ++b) {
        const QByteArray body = QByteArray(2000, 'x') + QByteArray::number(b);
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(body.constData()), std::size_t(body.size()));
        const QString original = QString::fromStdString(store.put(bytes, ObjectStore::Kind::originals));
        const QString pack = QString::fromStdString(store.put(bytes, ObjectStore::Kind::packs));
        const QString id = QStringLiteral("BOOK-%1").arg(b);
        db.execute("INSERT INTO original (sha256, size, file_name, format, imported_at) VALUES (?, ?, ?, 'epub', ?)",
                   original, qint64(body.size()), id + QStringLiteral(".epub"), when);
        db.execute("INSERT INTO book (id, title, added_at, updated_at, current_source) VALUES (?, ?, ?, ?, ?)", id, id,
                   when, when, original);
        db.execute("INSERT INTO book_source (source_sha256, book_id, device_book_id, added_at) VALUES (?, ?, ?, ?)",
                   original, id, original.left(16), when);
        db.execute("INSERT INTO edition (id, source_sha256, preparation_key, profile_id, geometry, options, font_set, "
                   "compiler, pack_sha256, pack_size, report, prepared_at) VALUES (?, ?, 'k', 'x4', 1, '{}', 16, "
                   "'0', ?, ?, '{}', ?)",
                   QStringLiteral("ED-%1").arg(b), original, pack, qint64(body.size()), when);
      }
    });
    folder = data.filePath(QStringLiteral("vesk-backups"));
    QDir().mkpath(folder);
    // A new second for each, so that each is dated after the one it links from.
    ManualClock clock(QDateTime::currentDateTimeUtc().addSecs(-3600));
    const FolderBackup writer(database, store, clock);
    for (int i = 0; i < backups; ++i) {
      writer.make(FolderBackup::Scope::complete, folder);
      clock.setNow(clock.now().addSecs(60));
    }
    const QByteArray bookmark =
        import::FolderMonitor::bookmark(import::FolderMonitor::canonicalPath(folder.toStdString()));
    database.writer->write([&](DatabaseConnection& db) {
      db.execute("INSERT INTO backup_destination (id, bookmark, display_path, scope, automatic, keep) VALUES "
                 "('BENCH', ?, ?, 'complete', 0, 12)",
                 bookmark, folder);
    });
  }
  QTemporaryDir data;
  QString root, folder;
};

BackedUpLibrary& backedUp() {
  static BackedUpLibrary made(1'000, 4);
  return made;
}

// The model's reading of the chosen folder, all of it on the main thread: the longest stretch
// is the time of one call, and the counter says how long the main thread was held.
void BM_ReadingTheBackupFolder(benchmark::State& state) {
  QApplication& app = bench::widgetApplication();
  shell::LaunchSettings settings;
  settings.location.root = backedUp().root;
  settings.options.watchSystem = false;
  shell::AppModel model(shell::launchLibrary(settings));
  app.processEvents();
  double longest = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    model.loadBackupDestination();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    app.processEvents();
    state.ResumeTiming();
  }
  state.counters["longest main-thread ms"] = longest;
  state.counters["backups listed"] = double(model.backupSnapshots().size());
}
BENCHMARK(BM_ReadingTheBackupFolder)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Opening the Backups pane: built, shown (it reads the chosen folder again as it shows) and drawn,
// each a stretch of the main thread.
void BM_OpeningTheBackupsPane(benchmark::State& state) {
  QApplication& app = bench::widgetApplication();
  shell::LaunchSettings settings;
  settings.location.root = backedUp().root;
  settings.options.watchSystem = false;
  shell::AppModel model(shell::launchLibrary(settings));
  app.processEvents();
  settings::SettingsContext context;
  context.model = &model;
  double longest = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    settings::LibraryBackupsPane pane(context);
    pane.resize(780, 640);
    pane.show();
    benchmark::DoNotOptimize(pane.grab());
    longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    app.processEvents();
    state.ResumeTiming();
  }
  state.counters["longest main-thread ms"] = longest;
}
BENCHMARK(BM_OpeningTheBackupsPane)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The share of both spent listing the folder's backups (each one's manifest read and decoded).
void BM_ListingTheBackups(benchmark::State& state) {
  bench::widgetApplication();
  const QString folder = backedUp().folder;
  for (auto _ : state) benchmark::DoNotOptimize(FolderBackup::snapshots(folder));
}
BENCHMARK(BM_ListingTheBackups)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
