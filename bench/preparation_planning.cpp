// The needs of 10,000 books on 20 readers of the four models, and the packs nobody keeps, from
// one snapshot, as the queue plans after every change. The work is books × readers pairs, each
// one appearance, one options value, one short hash and one lookup: the counters give pairs per
// second, and the goal is that a whole plan stays well inside the half second the application
// waits after a change before it plans.
#include "vesk/library/device_profile.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/library/preparation_key.h"
#include "vesk/preparation/preparation_needs.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vesk;
using namespace vesk::library;
using namespace vesk::library::testrows;

constexpr int kBooks = 10'000;
constexpr int kReaders = 20;
const char* const kModels[] = {"x4", "x4pro", "x3", "x4c"};

QString hex64(int n, char kind) {
  return QStringLiteral("%1").arg(n, 16, 16, QChar(u'0')) + QString(48, QChar(kind));
}

// Three quarters of the wanted copies are stored; each book also keeps an older edition of
// another appearance, and every reader lists a few hundred packs.
LibrarySnapshot makeSnapshot() {
  const EngineIdentity engine = EngineIdentity::current();
  LibrarySnapshot s;
  for (int r = 0; r < kReaders; ++r) {
    const QString id = QStringLiteral("READER-%1").arg(r, 2, 10, QChar(u'0'));
    s.readers.push_back(reader(id, QStringLiteral("Reader %1").arg(r), kModels[r % 4], at(1, 0, r)));
    LibrarySnapshot::Catalog catalog;
    catalog.observation = CatalogObservationRecord{r + 1, id, 3, 1'000'000'000, 2'000'000'000, at(10)};
    for (int h = 0; h < 300; ++h)
      catalog.entries.push_back(entry(r + 1, QStringLiteral("%1").arg(h, 16, 16, QChar(u'0')),
                                      hex64((r * 37 + h * 13) % kBooks * 4 + r % 4, 'b')));
    s.catalogs.insert(id, std::move(catalog));
  }
  QHash<QString, QString> keys;
  for (const char* model : kModels)
    keys.insert(model, preparationKey(PrepareOptions::forProfile(*DeviceProfile::profile(QString(model)), {}),
                                      engine.fontSet, engine.build));
  for (int b = 0; b < kBooks; ++b) {
    const QString sha = hex64(b, 'a');
    const QString id = QStringLiteral("BOOK-%1").arg(b, 5, 10, QChar(u'0'));
    s.originals.insert(sha, original(sha, QStringLiteral("Book %1.epub").arg(b)));
    s.books.push_back(book(id, QStringLiteral("Book %1").arg(b), sha, at(1 + b % 13, b % 24)));
    s.sources.push_back(source(sha, id, at(1)));
    for (int m = 0; m < 4; ++m) {
      if ((b + m) % 4 == 0) continue;
      EditionRecord e = edition(QStringLiteral("ED-%1-%2").arg(b).arg(m), sha, keys.value(kModels[m]),
                                hex64(b * 4 + m, 'b'), at(2));
      e.profileId = kModels[m];
      s.editions.push_back(std::move(e));
    }
    s.editions.push_back(
        edition(QStringLiteral("OLD-%1").arg(b), sha, QStringLiteral("old-key"), hex64(b, 'c'), at(1)));
  }
  s.appearance.push_back(AppearanceRecord{AppearanceRecord::Scope::reader, QStringLiteral("READER-03"),
                                          std::nullopt, QStringLiteral("wide"), std::nullopt, at(1)});
  s.index();
  return s;
}

const LibrarySnapshot& snapshot() {
  static const LibrarySnapshot s = makeSnapshot();
  return s;
}

void NeededCopies(benchmark::State& state) {
  const LibrarySnapshot& s = snapshot();
  const EngineIdentity engine = EngineIdentity::current();
  const QSet<QString> connected{QStringLiteral("READER-01")};
  std::size_t needs = 0;
  for (auto _ : state) {
    const auto found =
        preparation::neededCopies(s, connected, {}, engine, [](const QString&) { return true; });
    needs = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["needs"] = static_cast<double>(needs);
  state.counters["pairs_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBooks * kReaders, benchmark::Counter::kIsRate);
}
BENCHMARK(NeededCopies)->Unit(benchmark::kMillisecond);

void UnneededPacks(benchmark::State& state) {
  const LibrarySnapshot& s = snapshot();
  const EngineIdentity engine = EngineIdentity::current();
  std::size_t unneeded = 0;
  for (auto _ : state) {
    const auto found = preparation::unneededPacks(s, {}, engine, at(20));
    unneeded = static_cast<std::size_t>(found.size());
    benchmark::DoNotOptimize(found);
  }
  state.counters["unneeded"] = static_cast<double>(unneeded);
  state.counters["pairs_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBooks * kReaders, benchmark::Counter::kIsRate);
}
BENCHMARK(UnneededPacks)->Unit(benchmark::kMillisecond);

}  // namespace
