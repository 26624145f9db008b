// What the application does after every change of a library of 2,000 books on 8 readers whose
// copies are all prepared: queue the needed copies (none) and replan (nothing to drop), each
// one snapshot read and one plan, against the real catalog and object store. Goal: both well
// inside the half second the application waits after a change.
#include "bench/bench_application.h"

#include "vesk/database/app_database.h"
#include "vesk/database/database_connection.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/library/object_store.h"
#include "vesk/library/preparation_key.h"
#include "vesk/preparation/compiler.h"
#include "vesk/preparation/preparation_queue.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace {

using namespace vesk;
using namespace vesk::library;
using namespace vesk::library::testrows;

constexpr int kBooks = 2'000;
constexpr int kReaders = 8;
const char* const kModels[] = {"x4", "x4pro", "x3", "x4c"};

// The members' order matters: the directory exists before the database and the object store open
// in it, and the queue, declared last, is destroyed before them.
struct Library {
  QTemporaryDir dir;
  AppDatabase db;
  ObjectStore objects;
  std::unique_ptr<preparation::PreparationQueue> queue;

  Library() : db(AppDatabase::open(dir.path())), objects(dir.path().toStdString()) {
    const EngineIdentity engine = EngineIdentity::current();
    QHash<QString, QString> keys;
    // A key depends on the model's options, the font set and the build, not on the book, so four
    // keys serve all 2,000 books.
    for (const char* model : kModels)
      keys.insert(model,
                  preparationKey(PrepareOptions::forProfile(*DeviceProfile::profile(QString(model)), {}),
                                 engine.fontSet, engine.build));
    db.writer->write([&](DatabaseConnection& c) {
      // Eight readers share four models: READER-1 and READER-5 are both x4pro.
      for (int r = 0; r < kReaders; ++r)
        c.insert(reader(QStringLiteral("READER-%1").arg(r), QStringLiteral("Reader %1").arg(r),
                        kModels[r % 4], at(1, 0, r)));
      for (int b = 0; b < kBooks; ++b) {
        // The text differs for each book, so each original gets its own hash; the bytes are not a
        // real EPUB.
        const std::string text = "book " + std::to_string(b);
        const QString sha = QString::fromStdString(
            objects.put(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                        ObjectStore::Kind::originals));
        const QString id = QStringLiteral("BOOK-%1").arg(b, 5, 10, QChar(u'0'));
        c.insert(original(sha, QStringLiteral("Book %1.epub").arg(b)));
        // The two remainders spread the books' times: book 30 gets at(5, 6).
        c.insert(book(id, QStringLiteral("Book %1").arg(b), sha, at(1 + b % 13, b % 24)));
        c.insert(source(sha, id, at(1)));
        // One copy per model rather than per reader, which makes 8,000 editions; book 7 for the
        // x4pro has the pack text "book 7 for x4pro".
        for (int m = 0; m < 4; ++m) {
          const std::string pack = text + " for " + kModels[m];
          const QString packSha = QString::fromStdString(
              objects.put(std::span(reinterpret_cast<const std::uint8_t*>(pack.data()), pack.size()),
                          ObjectStore::Kind::packs));
          EditionRecord e =
              edition(QStringLiteral("ED-%1-%2").arg(b).arg(m), sha, keys.value(kModels[m]), packSha, at(2));
          e.profileId = kModels[m];
          c.insert(e);
        }
      }
    });
    // Made after the write, so the queue starts with every row in place.
    queue = std::make_unique<preparation::PreparationQueue>(db, objects, preparation::Compiler::background(),
                                                            Clock::system());
  }
};

// Builds the library on the first call, before the caller's timed loop, and hands the same one to
// both benchmarks. Neither may change its rows, or the other would measure a different state.
Library& shared() {
  vesk::bench::application();
  static Library library;
  return library;
}

void EnqueueNeededWithAllPrepared(benchmark::State& state) {
  Library& library = shared();
  for (auto _ : state) {
    const auto ids = QCoro::waitFor(library.queue->enqueueNeeded({QStringLiteral("READER-1")}, at(20)));
    // An id here means that a key or row above no longer matches, and the time would include
    // queueing work.
    if (!ids.empty()) {
      state.SkipWithError("copies were queued");
      return;
    }
  }
}
// Wall time counts the whole wait, whichever thread does the work.
BENCHMARK(EnqueueNeededWithAllPrepared)->UseRealTime()->Unit(benchmark::kMillisecond);

void ReplanWithNothingToDrop(benchmark::State& state) {
  Library& library = shared();
  for (auto _ : state) {
    // The result must be zero: a dropped pack would leave less for later rounds to examine.
    if (QCoro::waitFor(library.queue->replan(at(20))) != 0) {
      state.SkipWithError("packs were dropped");
      return;
    }
  }
}
BENCHMARK(ReplanWithNothingToDrop)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
