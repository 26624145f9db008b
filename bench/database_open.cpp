// A library of 10,000 books with their sources and editions and 20 readers:
// opening it, with and without the migrations an older catalog still needs.
// Goal: under 2 s for the open with migrations.
#include "vesk/database/app_database.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace vesk;

constexpr int kBooks = 10'000;
constexpr int kReaders = 20;

// 64 hex digits whose first 16 (a reader's book id) differ for every n.
QString hex64(int n, char kind) {
  // hex64(255, 'a') is 00000000000000ff followed by 48 times a. The kind keeps hashes of different
  // things apart for the same n, and must itself be a hex digit.
  return QStringLiteral("%1").arg(n, 16, 16, QChar(u'0')) + QString(48, QChar(kind));
}

// A catalog left at `lastApplied`, filled with the library described above.
QString makeCatalog(const QTemporaryDir& dir, const QString& lastApplied) {
  const QString path = dir.filePath(QStringLiteral("template-%1.sqlite").arg(lastApplied));
  // The pool is opened directly, because AppDatabase::open would bring the catalog up to date;
  // migrate stops at lastApplied instead.
  DatabasePool pool(path, AppDatabase::configuration());
  AppDatabase::migrator().migrate(pool, lastApplied);
  const QString when = QStringLiteral("2025-01-01 10:00:00.000");
  // Plain SQL rather than record types: the same statements run on the v2 schema and on the newest
  // one, so the tables and columns named here must exist in both, and a new required column would
  // break the up-to-date case.
  pool.write([&](DatabaseConnection& db) {
    for (int r = 0; r < kReaders; ++r) {
      const QString id = QStringLiteral("READER-%1").arg(r);
      db.execute(
          "INSERT INTO reader (id, device_id, name, profile_id, first_seen, last_seen) VALUES (?, ?, ?, "
          "'x4', ?, ?)",
          id, QStringLiteral("%1").arg(r, 16, 16, QChar(u'0')), QStringLiteral("Reader %1").arg(r), when,
          when);
      db.execute(
          "INSERT INTO firmware_backup (id, reader_id, chip, mac, flash_size, coverage, sha256, captured_at)"
          " VALUES (?, ?, 'ESP32-C3', ?, 16777216, 'full-flash', ?, ?)",
          QStringLiteral("FW-%1").arg(r), id, QStringLiteral("aa:bb:cc:dd:ee:%1").arg(r, 2, 16, QChar(u'0')),
          hex64(r, 'f'), when);
      // No id is given. The entries below count on the observations being numbered from 1 in the
      // order of this loop, one per reader.
      db.execute(
          "INSERT INTO catalog_observation (reader_id, generation, free_bytes, total_bytes, observed_at)"
          " VALUES (?, 1, 1000000, 2000000, ?)",
          id, when);
    }
    for (int b = 0; b < kBooks; ++b) {
      const QString sha = hex64(b, 'a');
      const QString book = QStringLiteral("BOOK-%1").arg(b);
      db.execute(
          "INSERT INTO original (sha256, size, file_name, format, imported_at) VALUES (?, 100000, ?, 'EPUB', "
          "?)",
          sha, QStringLiteral("Book %1.epub").arg(b), when);
      db.execute("INSERT INTO book (id, title, added_at, updated_at, current_source) VALUES (?, ?, ?, ?, ?)",
                 book, QStringLiteral("Book %1").arg(b), when, when, sha);
      db.execute(
          "INSERT INTO book_source (source_sha256, book_id, device_book_id, added_at) VALUES (?, ?, ?, ?)",
          sha, book, sha.left(16), when);
      db.execute(
          "INSERT INTO edition (id, source_sha256, preparation_key, profile_id, geometry, options, font_set,"
          " compiler, pack_sha256, pack_size, report, prepared_at)"
          " VALUES (?, ?, ?, 'x4', 1, '{}', 16, '0.2.0', ?, 50000, '{}', ?)",
          QStringLiteral("ED-%1").arg(b), sha, QString(32, u'0'), hex64(b, 'b'), when);
      // Spreads the books evenly, 500 to a reader. Book 47 gives 47 % 20 + 1 = 8, the observation
      // of READER-7, which is why the position below subtracts 1 again.
      const int observation = b % kReaders + 1;
      // The device book id is the same 16 digits as in book_source, and the pack hash the same as
      // the edition's, so each entry matches a book and its prepared pack.
      db.execute(
          "INSERT INTO catalog_entry (observation_id, device_book_id, pack_sha256, size, committed, present,"
          " hand_copy, unreadable) VALUES (?, ?, ?, 50000, 1, 1, 0, 0)",
          observation, sha.left(16), hex64(b, 'b'));
      // One position per book, on the reader whose observation lists it, so no reader has two
      // current positions for the same book.
      db.execute(
          "INSERT INTO reader_position (id, reader_id, device_book_id, anchor, progress, observed_at, "
          "is_current)"
          " VALUES (?, ?, ?, '0000000000000001', 50, ?, 1)",
          QStringLiteral("POS-%1").arg(b), QStringLiteral("READER-%1").arg(observation - 1), sha.left(16),
          when);
    }
  });
  return path;
}

void openCatalog(benchmark::State& state, const QString& lastApplied) {
  QTemporaryDir dir;
  // The filled catalog is made once per run, ahead of the timed loop, and serves as the template
  // for each iteration.
  const QString source = makeCatalog(dir, lastApplied);
  QTemporaryDir library;
  // AppDatabase::open takes a folder, so the copy must carry the file name it expects there.
  const QString target = library.filePath(AppDatabase::fileName);
  for (auto _ : state) {
    // Opening migrates the file in place, so a second open of the same copy would have nothing
    // left to do. Each iteration therefore gets a fresh copy, with the clock stopped meanwhile.
    state.PauseTiming();
    // QFile::copy refuses to overwrite, so the previous copy has to go first; in the first
    // iteration there is nothing to remove.
    QFile::remove(target);
    QFile::copy(source, target);
    state.ResumeTiming();
    // The database is closed at the end of the iteration, after the clock resumed, so closing
    // counts too, and the file is released before the next removal.
    const AppDatabase database = AppDatabase::open(library.path());
    benchmark::DoNotOptimize(database.writer.get());
  }
}

void BM_OpenMigratingFromV2(benchmark::State& state) {
  // Must be an identifier the migrator knows; all migrations after it are what this benchmark adds
  // to the open.
  openCatalog(state, QStringLiteral("v2-place-baselines"));
}
// Taking the last identifier keeps this case free of pending migrations when new ones are added.
void BM_OpenUpToDate(benchmark::State& state) { openCatalog(state, AppDatabase::migrator().identifiers().back()); }

BENCHMARK(BM_OpenMigratingFromV2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenUpToDate)->Unit(benchmark::kMillisecond);

}  // namespace
