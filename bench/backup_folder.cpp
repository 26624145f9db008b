// A library of 2,000 books (2,000 originals and 2,000 packs, about 2 GB) backed up into a folder,
// and Check Every File Now on it. Goals: a first backup reaches at least 60 % of the throughput of
// `cp -r` of the same files plus `sync` (the counter "of cp") and takes at most 1.3 times as long
// as those tools and `openssl dgst -sha256` of the copy, all that it does ("per tools"); an
// unchanged second backup writes no object bytes (the counter "object bytes written"); the check
// takes at most 1.3 times as long as `openssl dgst -sha256` of the files it reads ("per openssl").
// VESK_BACKUP_BENCH_MB sets the library's size for a quicker run.
#include "vesk/backup/folder_backup.h"
#include "vesk/database/date_text.h"
#include "vesk/shell/library_check.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vesk;
using backup::FolderBackup;
using library::ObjectStore;

constexpr int kBooks = 2'000;

struct Library {
  QTemporaryDir dir;
  QString root = dir.filePath(QStringLiteral("library"));
  std::optional<AppDatabase> database;
  std::optional<ObjectStore> store;
  qint64 bytes = 0;
  double copyBytesPerSecond = 0;

  Library() {
    QDir().mkpath(root);
    database.emplace(AppDatabase::open(root));
    store.emplace(root.toStdString());
    const char* mb = std::getenv("VESK_BACKUP_BENCH_MB");
    const qint64 total = qint64(mb ? std::atoll(mb) : 2'000) << 20;
    const std::size_t each = std::size_t(total / (2 * kBooks));
    std::mt19937_64 random(7);
    std::vector<std::uint8_t> content(each);
    auto fill = [&](ObjectStore::Kind kind) {
      for (std::size_t i = 0; i + 8 <= content.size(); i += 8) {
        const std::uint64_t v = random();
        std::memcpy(content.data() + i, &v, 8);
      }
      return QString::fromStdString(store->put(content, kind));
    };
    const QString when = dateText(QDateTime::currentDateTimeUtc());
    database->writer->write([&](DatabaseConnection& db) {
      for (int b = 0; b < kBooks; ++b) {
        const QString original = fill(ObjectStore::Kind::originals);
        const QString pack = fill(ObjectStore::Kind::packs);
        const QString id = QStringLiteral("BOOK-%1").arg(b);
        db.execute("INSERT INTO original (sha256, size, file_name, format, imported_at) VALUES (?, ?, ?, 'epub', ?)",
                   original, qint64(each), id + QStringLiteral(".epub"), when);
        db.execute("INSERT INTO book (id, title, added_at, updated_at, current_source) VALUES (?, ?, ?, ?, ?)", id, id,
                   when, when, original);
        db.execute("INSERT INTO book_source (source_sha256, book_id, device_book_id, added_at) VALUES (?, ?, ?, ?)",
                   original, id, original.left(16), when);
        db.execute("INSERT INTO edition (id, source_sha256, preparation_key, profile_id, geometry, options, font_set, "
                   "compiler, pack_sha256, pack_size, report, prepared_at) VALUES (?, ?, 'k', 'x4', 1, '{}', 16, "
                   "'0', ?, ?, '{}', ?)",
                   QStringLiteral("ED-%1").arg(b), original, pack, qint64(each), when);
        bytes += 2 * qint64(each);
      }
    });
    // The yardstick: the same files copied by cp -r and made durable by sync.
    const QString target = dir.filePath(QStringLiteral("cp"));
    QDir().mkpath(target);
    const std::string command = "cp -r '" + root.toStdString() + "/originals' '" + root.toStdString() + "/packs' '" +
                                target.toStdString() + "' && sync";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cp failed");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    copyBytesPerSecond = double(bytes) / seconds;
    QDir(target).removeRecursively();
  }

  FolderBackup backups() const { return FolderBackup(*database, *store, Clock::system()); }
};

double secondsOf(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error(command + " failed");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `openssl dgst -sha256` of every file under the folders: the machine's own hashing speed.
double opensslSeconds(const std::vector<QString>& folders) {
  std::string command = "find";
  for (const QString& folder : folders) command += " '" + folder.toStdString() + "'";
  return secondsOf(command + " -type f -print0 | xargs -0 openssl dgst -sha256 > /dev/null");
}

Library& library() {
  static Library shared;
  return shared;
}

// Bytes of object files in `folder` that are not links to another backup's.
qint64 objectBytesWritten(const QString& folder) {
  qint64 total = 0;
  QDirIterator it(folder + QStringLiteral("/objects"), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    struct stat info {};
    if (::stat(QFile::encodeName(it.next()).constData(), &info) == 0 && info.st_nlink == 1) total += info.st_size;
  }
  return total;
}

void BM_FirstBackup(benchmark::State& state) {
  Library& lib = library();
  const FolderBackup backups = lib.backups();
  double seconds = 0;
  double tools = 0;
  for (auto _ : state) {
    QTemporaryDir destination(lib.dir.filePath(QStringLiteral("first-XXXXXX")));
    const auto start = std::chrono::steady_clock::now();
    const auto made = backups.make(FolderBackup::Scope::complete, destination.path());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // What the backup does, by the tools: a copy made durable, and the copy hashed.
    state.PauseTiming();
    const QString copy = destination.filePath(QStringLiteral("cp"));
    QDir().mkpath(copy);
    const std::string root = lib.root.toStdString();
    tools += secondsOf("cp -r '" + root + "/originals' '" + root + "/packs' '" + copy.toStdString() + "' && sync");
    tools += opensslSeconds({copy});
    state.ResumeTiming();
    benchmark::DoNotOptimize(made);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * lib.bytes);
  state.counters["of cp"] = (double(lib.bytes) * double(state.iterations()) / seconds) / lib.copyBytesPerSecond;
  state.counters["per tools"] = seconds / tools;
}
BENCHMARK(BM_FirstBackup)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_UnchangedSecondBackup(benchmark::State& state) {
  Library& lib = library();
  const FolderBackup backups = lib.backups();
  QTemporaryDir destination(lib.dir.filePath(QStringLiteral("second-XXXXXX")));
  backups.make(FolderBackup::Scope::complete, destination.path());
  qint64 written = 0;
  // A new second each time, so that each backup is dated after the one it links from.
  ManualClock clock(QDateTime::currentDateTimeUtc().addSecs(1));
  const FolderBackup seconds(*lib.database, *lib.store, clock);
  for (auto _ : state) {
    const auto made = seconds.make(FolderBackup::Scope::complete, destination.path());
    clock.setNow(clock.now().addSecs(1));
    written += objectBytesWritten(made.snapshot.url);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * lib.bytes);
  state.counters["object bytes written"] = double(written);
}
BENCHMARK(BM_UnchangedSecondBackup)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Check Every File Now: every original, then the newest backup's every file.
void BM_CheckEveryFile(benchmark::State& state) {
  Library& lib = library();
  QTemporaryDir destination(lib.dir.filePath(QStringLiteral("checked-XXXXXX")));
  const FolderBackup::Snapshot made = lib.backups().make(FolderBackup::Scope::complete, destination.path()).snapshot;
  const QString backup = made.url;
  double seconds = 0;
  double openssl = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const shell::LibraryCheckResult result =
        shell::checkLibraryFiles(*lib.database, *lib.store, QDateTime::currentDateTimeUtc(), {made});
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.damaged != 0 || result.missing != 0 || (result.backup && !result.backup->whole())) state.SkipWithError("the check found faults");
    state.PauseTiming();
    openssl += opensslSeconds({lib.root + QStringLiteral("/originals"), backup});
    state.ResumeTiming();
  }
  state.counters["per openssl"] = seconds / openssl;
  state.counters["s"] = seconds / double(state.iterations());
  state.counters["openssl s"] = openssl / double(state.iterations());
}
BENCHMARK(BM_CheckEveryFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
