// What the main thread spends reading the backup folder at 1,000 books with four backups in it:
// the model's reading of the chosen folder (as opening Settings, an unmount and Change… do), the
// mount table's notice of the drive going and coming, OK on Change…'s warning, the choice of a
// folder that already holds a dozen backups (and the end of the backup made there) and, for its
// share, the listing of the folder's backups alone. Goal: every answer of the main thread under
// 50 ms.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "bench/bench_widgets.h"
#include "vesk/backup/folder_backup.h"
#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/database/date_text.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/library/library_location.h"
#include "vesk/library/object_store.h"
#include "vesk/platform/system_events.h"
#include "vesk/shell/app_environment.h"
#include "vesk/settings/library_backups_pane.h"
#include "vesk/shell/app_launch.h"
#include "vesk/shell/app_model.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>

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

// The same library with a dozen backups in its folder, as many as it keeps.
BackedUpLibrary& backedUpDozen() {
  static BackedUpLibrary made(1'000, 12);
  return made;
}

double threadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The longest the main thread went without a turn of its event loop, in its own processor time
// (a loaded machine adds nothing): a 1 ms timer notes each turn, and so may a nested loop's.
class TurnWatch {
 public:
  TurnWatch() {
    ticks_.setTimerType(Qt::PreciseTimer);
    ticks_.setInterval(1);
    QObject::connect(&ticks_, &QTimer::timeout, [this] { turned(); });
  }
  // Runs `act` from the event loop, then turns it until `settled` and a quarter second more,
  // for what workers post back; answers the longest stretch.
  double during(const std::function<void()>& act, const std::function<bool()>& settled) {
    QApplication& app = bench::widgetApplication();
    longest_ = 0;
    last_ = threadMs();
    ticks_.start();
    QTimer::singleShot(0, act);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!settled() && std::chrono::steady_clock::now() < deadline) app.processEvents(QEventLoop::WaitForMoreEvents);
    const auto after = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (std::chrono::steady_clock::now() < after) app.processEvents(QEventLoop::WaitForMoreEvents);
    ticks_.stop();
    turned();
    return longest_;
  }
  // A turn of the event loop: the stretch since the last one ends.
  double turned() {
    const double now = threadMs(), stretch = now - last_;
    longest_ = std::max(longest_, stretch);
    last_ = now;
    return stretch;
  }

 private:
  QTimer ticks_;
  double longest_ = 0, last_ = 0;
};

// Opens the library at `root` as vesk does, without watching the system.
std::unique_ptr<shell::AppModel> openLibrary(const QString& root, shell::AppModel::Services services = {}) {
  shell::LaunchSettings settings;
  settings.location.root = root;
  settings.options.watchSystem = false;
  return std::make_unique<shell::AppModel>(shell::launchLibrary(settings), std::move(services));
}

// Closes the model and waits for its workers to let the library go, so that the next one opens it.
void close(std::unique_ptr<shell::AppModel>& model) {
  std::weak_ptr<shell::AppEnvironment> environment = model->environment();
  model.reset();
  while (!environment.expired()) bench::widgetApplication().processEvents(QEventLoop::AllEvents, 10);
}

shell::AppModel::Services answering(std::function<std::optional<QString>()> destination,
                                    std::function<bool()> confirm) {
  shell::AppModel::Services services;
  services.hooks.chooseDestination = [destination](const QString&, const QString&) { return destination(); };
  services.hooks.confirmAction = [confirm](const QString&, const QString&, const QString&, bool) { return confirm(); };
  return services;
}

// The model's reading of the chosen folder, all of it on the main thread: the longest stretch
// is the time of one call, and the counter says how long the main thread was held.
void BM_ReadingTheBackupFolder(benchmark::State& state) {
  QApplication& app = bench::widgetApplication();
  auto owned = openLibrary(backedUp().root);
  shell::AppModel& model = *owned;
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
  close(owned);
}
BENCHMARK(BM_ReadingTheBackupFolder)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Opening the Backups pane: built, shown (it reads the chosen folder again as it shows) and drawn,
// each a stretch of the main thread.
void BM_OpeningTheBackupsPane(benchmark::State& state) {
  QApplication& app = bench::widgetApplication();
  auto owned = openLibrary(backedUp().root);
  app.processEvents();
  settings::SettingsContext context;
  context.model = owned.get();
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
  close(owned);
}
BENCHMARK(BM_OpeningTheBackupsPane)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The share of both spent listing the folder's backups (each one's manifest read and decoded).
void BM_ListingTheBackups(benchmark::State& state) {
  bench::widgetApplication();
  const QString folder = backedUp().folder;
  for (auto _ : state) benchmark::DoNotOptimize(FolderBackup::snapshots(folder));
}
BENCHMARK(BM_ListingTheBackups)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The mount table's notice of the backup drive going and then coming back, with the Backups pane
// shown or not: the longest stretch of the main thread from each notice until all it starts is
// taken in.
void BM_MountTableNotice(benchmark::State& state) {
  QApplication& app = bench::widgetApplication();
  auto owned = openLibrary(backedUp().root);
  shell::AppModel& model = *owned;
  settings::SettingsContext context;
  context.model = &model;
  std::optional<settings::LibraryBackupsPane> pane;
  if (state.range(0) != 0) {
    pane.emplace(context);
    pane->resize(780, 640);
    pane->show();
  }
  app.processEvents();
  const QString folder = backedUp().folder;
  const SystemEvents::Mount drive{folder, QStringLiteral("8:17"), QStringLiteral("exfat"), QStringLiteral("/dev/sdb1")};
  SystemEvents& events = model.environment()->systemEvents();
  TurnWatch watch;
  watch.during([] {}, [&] { return model.backupSnapshots().size() == 4u; });
  double unmount = 0, mount = 0;
  for (auto _ : state) {
    QDir().rename(folder, folder + QStringLiteral(".unplugged"));
    QDir().mkdir(folder);
    unmount = std::max(unmount, watch.during([&] { emit events.mountRemoved(drive); },
                                             [&] { return !model.backupFolderFound(); }));
    QDir().rmdir(folder);
    QDir().rename(folder + QStringLiteral(".unplugged"), folder);
    mount = std::max(mount, watch.during([&] { emit events.mountAdded(drive); },
                                         [&] { return model.backupFolderFound() && model.backupSnapshots().size() == 4u; }));
  }
  state.counters["unmount longest main-thread ms"] = unmount;
  state.counters["mount longest main-thread ms"] = mount;
  state.counters["backups listed"] = double(model.backupSnapshots().size());
  pane.reset();
  close(owned);
}
BENCHMARK(BM_MountTableNotice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Change… from the folder holding the only copy of a book's original, its warning answered with
// OK, the Backups pane shown: the stretch before the warning, the one from OK to the next turn of
// the event loop, and the longest while the first backup in the new folder runs and is taken in.
void BM_OkOnTheChangeWarning(benchmark::State& state) {
  bench::widgetApplication();
  // A copy of the library, so that the original taken away here is missing nowhere else.
  QTemporaryDir scratch;
  const QString root = scratch.filePath(QStringLiteral("library"));
  std::filesystem::copy(backedUp().root.toStdString(), root.toStdString(), std::filesystem::copy_options::recursive);
  int made = 0;
  TurnWatch watch;
  double press = 0, ok = 0, after = 0;
  bool warned = false;
  auto owned = openLibrary(root, answering([&] { return std::optional(scratch.filePath(QStringLiteral("new-%1").arg(++made))); },
                                           [&] {
                                             warned = true;
                                             // The warning is shown: its own loop turns until OK.
                                             press = std::max(press, watch.turned());
                                             return true;
                                           }));
  shell::AppModel& model = *owned;
  settings::SettingsContext context;
  context.model = &model;
  auto pane = std::make_unique<settings::LibraryBackupsPane>(context);
  pane->resize(780, 640);
  pane->show();
  const shell::AppEnvironment& environment = *model.environment();
  const std::string gone = environment.database().writer->read([](DatabaseConnection& c) {
    return c.fetchValue<QString>("SELECT current_source FROM book WHERE id = 'BOOK-7'").value_or(QString()).toStdString();
  });
  std::filesystem::remove(environment.objects().url(ObjectStore::Kind::originals, gone));
  model.lookForOriginals();
  watch.during([] {}, [&] { return !model.absentOriginals().isEmpty() && model.backupSnapshots().size() == 4u; });
  for (auto _ : state) {
    // Back to the folder holding the only copy, as vesk saw it before.
    environment.database().writer->write([&](DatabaseConnection& c) {
      c.execute("DELETE FROM backup_folder");
      c.execute("DELETE FROM original_holding");
      c.execute("UPDATE backup_destination SET id = 'BENCH', bookmark = ?, display_path = ?",
                import::FolderMonitor::bookmark(import::FolderMonitor::canonicalPath(backedUp().folder.toStdString())),
                backedUp().folder);
    });
    model.loadBackupDestination();
    watch.during([] {}, [&] { return model.backupSnapshots().size() == 4u; });
    warned = false;
    double okAt = 0;
    after = std::max(after, watch.during(
                                [&] {
                                  model.chooseBackupFolder();
                                  okAt = watch.turned();
                                  ok = std::max(ok, okAt);
                                },
                                [&] { return made > 0 && !model.backupRunning() && model.backupSnapshots().size() == 1u; }));
    if (!warned) state.SkipWithError("Change… didn’t warn");
  }
  state.counters["before the warning ms"] = press;
  state.counters["OK to the next turn ms"] = ok;
  state.counters["longest main-thread ms"] = after;
  pane.reset();
  close(owned);
}
BENCHMARK(BM_OkOnTheChangeWarning)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Choose… (Return in the folder chooser) on a folder already holding a dozen backups of the
// library, the Backups pane shown: the longest stretch of the main thread from the choice until
// the first backup there has ended (letting the oldest go) and is listed, the backup's end
// included.
void BM_ChoosingAFolderWithADozenBackups(benchmark::State& state) {
  bench::widgetApplication();
  QTemporaryDir elsewhere;
  auto owned = openLibrary(backedUpDozen().root, answering([] { return std::optional(backedUpDozen().folder); },
                                                           [] { return true; }));
  shell::AppModel& model = *owned;
  settings::SettingsContext context;
  context.model = &model;
  auto pane = std::make_unique<settings::LibraryBackupsPane>(context);
  pane->resize(780, 640);
  pane->show();
  const shell::AppEnvironment& environment = *model.environment();
  TurnWatch watch;
  double longest = 0;
  for (auto _ : state) {
    // Another folder chosen before, so that the choice is a change.
    environment.database().writer->write([&](DatabaseConnection& c) {
      c.execute("UPDATE backup_destination SET id = 'ELSEWHERE', bookmark = ?, display_path = ?",
                import::FolderMonitor::bookmark(import::FolderMonitor::canonicalPath(elsewhere.path().toStdString())),
                elsewhere.path());
    });
    model.loadBackupDestination();
    watch.during([] {}, [&] { return model.backupSnapshots().empty() && !model.backupRunning(); });
    bool started = false;
    longest = std::max(longest, watch.during(
                                    [&] {
                                      model.chooseBackupFolder();
                                      started = model.backupRunning();
                                    },
                                    [&] {
                                      return started && !model.backupRunning() &&
                                             model.backupSnapshots().size() == 12u;
                                    }));
    if (!started) state.SkipWithError("no backup started");
  }
  state.counters["longest main-thread ms"] = longest;
  state.counters["backups listed"] = double(model.backupSnapshots().size());
  pane.reset();
  close(owned);
}
BENCHMARK(BM_ChoosingAFolderWithADozenBackups)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
