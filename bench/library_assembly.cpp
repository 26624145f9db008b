// A library of 10,000 books and 20 readers: one snapshot read plus the assembly of readers,
// books, collections and saved items, as after every commit and as the first time after opening
// the library. Goal: under 150 ms for both.
//
// Medians of five runs, wall / calling thread's CPU, on a shared 8-core machine at load 4:
//   after a one-book commit: 314-375 / 230-289 ms before tables unchanged since the previous
//   snapshot were taken whole, 121-156 / 61-77 ms after; the snapshot alone 137-178 ms before,
//   24-27 ms after. First after opening: 290-400 / 190-260 ms, as before (every table is read).
// Books' groupings built on a pool thread beside the forecasts and let go there (three rounds
// each, load 3-4): after a commit 141 / 76 ms before, 138 / 61 ms after; first after opening
// 285 / 179 ms before, 265 / 165 ms after; BM_Books 104 / 45 ms before, 96 / 35 ms after.
// Hyphenation answers kept under 64 locks instead of one (pool threads queued on it when every
// report is decoded): first after opening 300 / 196 ms before, 261 / 182 ms after.
// Each run of books with its own copies of the reader texts its presences hold (three rounds
// each, load 1-4): after a commit 119 / 54 ms before, 106 / 53 ms after; BM_Books 89 / 33 ms
// before, 79 / 33 ms after; first after opening 232 / 154 ms, unchanged within the noise.
// The first snapshot's large tables read in rowid ranges by up to four spare readers beside the
// block's own connection (rounds alternating before / after): at load 2-5, first after opening
// 243-252 / 154-181 ms before, 172-215 / 74-94 ms after; BM_SnapshotOnly (which also lets the
// previous snapshot go on the calling thread) 133-148 / 133-147 ms before, 63 / 53 ms after. At
// load 8-10: first after opening 249-359 / 155-195 ms before, 191-477 / 80-168 ms after;
// BM_SnapshotOnly 138-228 ms before, 76-163 / 61-94 ms after. After a commit unchanged within the
// noise (BM_SnapshotOnly_AfterCommit 17-29 ms before, 17-34 after). The first load alone, timed in
// one process alternating with a load on one connection (load 2-3): 50-66 ms split, 124-192 ms
// on one connection.
// Readers wanting the same copies sharing one wanted list, and the books reading only each
// reader's copy states (three rounds alternating before / after, load 2-8): BM_Books 80-83 /
// 34-36 ms before, 48-52 / 24-27 ms after; BM_Forecasts 63-64 / 28-30 ms before, 40-46 / 18-21 ms
// after; after a commit 105-129 / 56-75 ms before, 76-90 / 48-57 ms after; first after opening
// 232-298 / 162-227 ms before, 153-172 / 73-104 ms after (with the split first read above).
// BM_OneReaderPlanning 11-13 / 6-9 ms before and after at load 2. Whole-process CPU per
// iteration (all threads, less the setup): BM_Books about half of before, BM_Forecasts a third.
// Editions keeping their hyphenation answer beside the report, so opening decodes no report (three
// rounds alternating before / after, load 2): first after opening 133-174 / 64-110 ms before,
// 115-136 / 70-91 ms after; after a commit and BM_Books unchanged within the noise. Pinned to two
// cores, 245-319 ms before, 255-271 ms after; to four, 186 ms before, 171 ms after. Books alone
// on two cores (a phase timer, not kept): 112-126 ms before, 59-68 ms after.
#include "vesk/database/app_database.h"
#include "vesk/database/database_connection.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/library_assembler.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/library/preparation_key.h"
#include "vesk/library/preparation_report.h"
#include "vesk/sync/reader_set.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace {

using namespace vesk;
using namespace vesk::library;
using namespace vesk::library::testrows;

constexpr int kBooks = 10'000;
constexpr int kReaders = 20;
constexpr int kHeldPerReader = 128;
const EngineIdentity engine{16, QStringLiteral("0123456789abcdef")};

QString hex64(int n, char kind) { return QStringLiteral("%1").arg(n, 16, 16, QChar(u'0')) + QString(48, QChar(kind)); }

struct Library {
  QTemporaryDir dir;
  AppDatabase db;
  Library() : db(AppDatabase::open(dir.path())) {
    const char* models[] = {"x4", "x4pro", "x3", "x4c"};
    PreparationReport report;
    report.title = "A Book";
    report.language = "en";
    report.languages = {"en"};
    report.hyphenated = {"en"};
    report.layouts = {{"Times 14", 300}, {"Times 18", 400}, {"Times 21", 450}};
    report.contents = {{"Chapter 1", 0, "0000000000000001"}, {"Chapter 2", 0, "0000000000000200"}};
    report.fontSet = 16;
    const QString reportText = QString::fromUtf8(report.toJson());
    QHash<QString, QString> keys;
    for (const char* model : models)
      keys.insert(model, preparationKey(PrepareOptions::forProfile(*DeviceProfile::profile(QString(model)), {}),
                                        engine.fontSet, engine.build));

    db.writer->write([&](DatabaseConnection& c) {
      for (int r = 0; r < kReaders; ++r) {
        const QString id = QStringLiteral("READER-%1").arg(r, 2, 10, QChar(u'0'));
        ReaderRecord row = reader(id, QStringLiteral("Reader %1").arg(r), models[r % 4], at(1, 0, r));
        row.deviceId = QStringLiteral("%1").arg(r, 16, 16, QChar(u'0'));
        c.insert(row);
        c.insert(CatalogObservationRecord{{}, id, 3, 1'000'000'000, 2'000'000'000, at(10)});
        const qint64 observation = c.lastInsertedRowId();
        for (int h = 0; h < kHeldPerReader; ++h) {
          const int b = (r * 37 + h * 13) % kBooks;
          c.insert(entry(observation, hex64(b, 'a').left(16), hex64(b * 4 + r % 4, 'b')));
        }
      }
      for (int i = 0; i < 8; ++i) {
        CollectionRecord collection{QStringLiteral("COLL-%1").arg(i), QStringLiteral("Shelf %1").arg(i), i, at(1), {}};
        c.insert(collection);
      }
      for (int b = 0; b < kBooks; ++b) {
        const QString sha = hex64(b, 'a');
        const QString id = QStringLiteral("BOOK-%1").arg(b, 5, 10, QChar(u'0'));
        c.insert(original(sha, QStringLiteral("Book %1.epub").arg(b), 100000 + b));
        BookRecord row = book(id, QStringLiteral("Book %1").arg(b), sha, at(1 + b % 13, b % 24));
        row.authors = QStringLiteral("Author %1").arg(b % 500);
        row.language = "en";
        row.readingStatus = b % 3 == 0 ? "reading" : "unread";
        c.insert(row);
        c.insert(source(sha, id, row.addedAt));
        for (int m = 0; m < 4; ++m) {
          EditionRecord e = edition(QStringLiteral("ED-%1-%2").arg(b).arg(m), sha, keys.value(models[m]),
                                    hex64(b * 4 + m, 'b'), at(2));
          e.profileId = models[m];
          e.report = reportText;
          e.hyphenated = !report.hyphenated.empty();  // as every edition written today
          e.contentSha256 = hex64(b * 4 + m, 'c');
          c.insert(e);
        }
        if (b % 4 == 0) c.insert(CollectionMemberRecord{QStringLiteral("COLL-%1").arg(b % 8), id, at(1), {}});
        const QString readerId = QStringLiteral("READER-%1").arg(b % kReaders, 2, 10, QChar(u'0'));
        c.insert(position(QStringLiteral("POS-%1").arg(b), readerId, sha.left(16), 50, "Chapter 2", at(12)));
        if (b % 20 == 0) {
          const QString item = QStringLiteral("SAVED-%1").arg(b);
          SavedItemRecord saved = savedItem(item, id, at(11));
          saved.readerId = readerId;
          saved.startAnchor = "1f";
          c.insert(saved);
          c.insert(note(QStringLiteral("NOTE-%1").arg(b), item, "A thought.", "here", at(11)));
        }
      }
      c.insert(appearanceRow(AppearanceRecord::Scope::profile, "x4", 21));
      c.insert(appearanceRow(AppearanceRecord::Scope::reader, "READER-03", {}, "wide"));
    });
    // As a library closed and opened again finds its catalog: the write-ahead log folded in.
    db.writer->writeWithoutTransaction([](DatabaseConnection& c) { c.executeScript("PRAGMA wal_checkpoint(TRUNCATE)"); });
  }

  // A change to one book, as a person's edit commits it.
  void touch(int n) {
    db.writer->write([&](DatabaseConnection& c) {
      c.execute("UPDATE book SET title = ? WHERE id = ?", QStringLiteral("Book %1, edited %2").arg(n % kBooks).arg(n),
                QStringLiteral("BOOK-%1").arg(n % kBooks, 5, 10, QChar(u'0')));
    });
  }
};

Library& shared();

// Everything the windows show, as the application model builds it after each snapshot.
void assemble(const LibrarySnapshot& snapshot) {
  const vesk::sync::ReaderSetForecaster forecaster;
  const LibraryAssembler assembler{snapshot,  at(14, 10), QStringLiteral("READER-00"),
                                   {},        {"READER-01"}, {},
                                   [](const QString&) { return true; },
                                   Calendar{}, engine,     forecaster};
  const auto readers = assembler.readers();
  const auto books = assembler.books();
  const auto collections = assembler.collections();
  const auto saved = assembler.savedItems(books, QStringLiteral("here"));
  benchmark::DoNotOptimize(readers.data());
  benchmark::DoNotOptimize(saved.data());
  benchmark::DoNotOptimize(collections.data());
}

// After a commit that changed one book: the snapshot is loaded over the one before, which it
// replaces, and everything is assembled again.
void BM_SnapshotAndAssembly_AfterCommit(benchmark::State& state) {
  Library& library = shared();
  auto previous = std::make_unique<LibrarySnapshot>(
      library.db.writer->read([](DatabaseConnection& c) { return LibrarySnapshot::load(c); }));
  assemble(*previous);
  int edits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    library.touch(edits++);
    state.ResumeTiming();
    auto snapshot = std::make_unique<LibrarySnapshot>(
        library.db.writer->read([&](DatabaseConnection& c) { return LibrarySnapshot::load(c, *previous); }));
    assemble(*snapshot);
    previous = std::move(snapshot);
  }
  state.SetLabel("goal: under 150 ms");
}
BENCHMARK(BM_SnapshotAndAssembly_AfterCommit)->Unit(benchmark::kMillisecond);

// The first snapshot and assembly after the library is opened: fresh connections, nothing
// remembered from an earlier snapshot.
void BM_SnapshotAndAssembly_FirstAfterOpen(benchmark::State& state) {
  const QString folder = shared().dir.path();
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<AppDatabase> opened(AppDatabase::open(folder));
    state.ResumeTiming();
    std::optional<LibrarySnapshot> snapshot(
        opened->writer->read([](DatabaseConnection& c) { return LibrarySnapshot::load(c); }));
    assemble(*snapshot);
    state.PauseTiming();
    snapshot.reset();
    opened.reset();
    state.ResumeTiming();
  }
  state.SetLabel("goal: under 150 ms");
}
BENCHMARK(BM_SnapshotAndAssembly_FirstAfterOpen)->Unit(benchmark::kMillisecond);

void BM_SnapshotOnly(benchmark::State& state) {
  Library& library = shared();
  for (auto _ : state) {
    const LibrarySnapshot snapshot =
        library.db.writer->read([](DatabaseConnection& c) { return LibrarySnapshot::load(c); });
    benchmark::DoNotOptimize(snapshot.books.data());
  }
}
BENCHMARK(BM_SnapshotOnly)->Unit(benchmark::kMillisecond);

// The snapshot alone after a one-book commit, loaded over the one before.
void BM_SnapshotOnly_AfterCommit(benchmark::State& state) {
  Library& library = shared();
  auto previous = std::make_unique<LibrarySnapshot>(
      library.db.writer->read([](DatabaseConnection& c) { return LibrarySnapshot::load(c); }));
  int edits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    library.touch(edits++);
    state.ResumeTiming();
    previous = std::make_unique<LibrarySnapshot>(
        library.db.writer->read([&](DatabaseConnection& c) { return LibrarySnapshot::load(c, *previous); }));
  }
}
BENCHMARK(BM_SnapshotOnly_AfterCommit)->Unit(benchmark::kMillisecond);

Library& shared() {
  static Library library;
  return library;
}

const LibrarySnapshot& sharedSnapshot() {
  static const LibrarySnapshot snapshot =
      shared().db.writer->read([](DatabaseConnection& c) { return LibrarySnapshot::load(c); });
  return snapshot;
}

void BM_Forecasts(benchmark::State& state) {
  const LibrarySnapshot& snapshot = sharedSnapshot();
  const vesk::sync::ReaderSetForecaster forecaster;
  const LibraryAssembler assembler{snapshot, at(14, 10), {}, {}, {}, {}, [](const QString&) { return true; },
                                   Calendar{}, engine, forecaster};
  for (auto _ : state) {
    const CopyPlanner copies(snapshot, engine);
    benchmark::DoNotOptimize(assembler.forecasts(copies).size());
  }
}
BENCHMARK(BM_Forecasts)->Unit(benchmark::kMillisecond);

// One reader's planning pass in a sync: forecast and plan over a snapshot in memory. Goal: under 15 ms.
void BM_OneReaderPlanning(benchmark::State& state) {
  const LibrarySnapshot& snapshot = sharedSnapshot();
  const QString reader = QStringLiteral("READER-00");
  const std::vector<DeviceBook> books = snapshot.deviceBooks(reader);
  ReaderCapabilities caps;
  caps.maxPayload = 4112;
  caps.geometry = 1;
  caps.fontSet = 16;
  caps.free = 1'000'000'000;
  caps.features = ReaderCapabilities::Features{1, 0x4F, 128, 4096, 1, 1};
  for (auto _ : state) {
    const auto f = vesk::sync::ReaderSet::forecast(reader, books, caps, [](const QString&) { return true; }, snapshot,
                                                   engine, Calendar{});
    benchmark::DoNotOptimize(f.plan.entries.data());
  }
}
BENCHMARK(BM_OneReaderPlanning)->Unit(benchmark::kMillisecond);

void BM_Books(benchmark::State& state) {
  const LibrarySnapshot& snapshot = sharedSnapshot();
  const vesk::sync::ReaderSetForecaster forecaster;
  const LibraryAssembler assembler{snapshot, at(14, 10), {}, {}, {}, {}, [](const QString&) { return true; },
                                   Calendar{}, engine, forecaster};
  for (auto _ : state) benchmark::DoNotOptimize(assembler.books().size());
}
BENCHMARK(BM_Books)->Unit(benchmark::kMillisecond);

}  // namespace
