// Goal: the periodic sweep of a monitored folder of a thousand books that didn't change opens
// none of them and takes well under a second: the listing, one catalog read and one write.
#include "vesk/import/folder_monitor.h"
#include "vesk/import/monitored_source_service.h"
#include "vesk/import/preparation_jobs.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

namespace {
namespace fs = std::filesystem;
using namespace vesk;
using import::FolderMonitor;

// Times FolderMonitor on a thousand small Markdown files, first its bare listing, then a whole
// rescan by a monitor that has already recorded them. The rescan depends on the order of its
// setup: the files, the library and its services, the monitor, then a first scan run to its end,
// since only after that are the files unchanged ones. Scans make progress while Qt's event loop
// runs, so the code waits for them by processing events.
constexpr int books = 1000;

// Real time: the books were written long enough ago to have settled.
class LaterClock final : public Clock {
 public:
  // Only the wall clock is moved: a file written at 12:00:00 and looked at straight away seems ten
  // seconds old. The other calls pass through, so measured spans and sleeps keep their real
  // length.
  QDateTime now() const override { return Clock::system().now().addSecs(10); }
  Duration monotonic() const override { return Clock::system().monotonic(); }
  Duration boot() const override { return Clock::system().boot(); }
  QCoro::Task<> sleep(Duration delay) override { return Clock::system().sleep(delay); }
  void wait(Duration delay) override { Clock::system().wait(delay); }
};

template <class P>
bool processEventsUntil(P done) {
  // Gives up after 600,000 ms, ten minutes, so a scan that never ends can't hang the benchmark.
  const QDeadlineTimer deadline(600'000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  // Asked once more, so that a condition met just as the deadline ran out still counts as success.
  return done();
}

void makeFolder(const fs::path& folder) {
  for (int n = 0; n < books; ++n) {
    // A hundred books to a shelf: book 99 goes to shelf-0, book 100 to shelf-1 and book 999 to
    // shelf-9.
    const fs::path shelf = folder / ("shelf-" + std::to_string(n / 100));
    fs::create_directories(shelf);
    std::ofstream(shelf / ("book-" + std::to_string(n) + ".md")) << "# Book " << n << "\n\nA short text of book " << n
                                                                  << ".\n";
  }
}

void BM_ListThousandBooks(benchmark::State& state) {
  QTemporaryDir dir;
  const fs::path folder = fs::path(dir.path().toStdString()) / "Books";
  makeFolder(folder);
  for (auto _ : state) {
    // Every book lies in a shelf below the folder, so the count reaches 1,000 only if the listing
    // goes down into subfolders.
    const auto listing = FolderMonitor::enumerate(folder, true);
    if (listing.seen.size() != books) state.SkipWithError("not every book was listed");
  }
  state.counters["books"] = books;
}
BENCHMARK(BM_ListThousandBooks)->Unit(benchmark::kMillisecond);

void BM_SweepThousandUnchangedBooks(benchmark::State& state) {
  // QCoreApplication keeps references to argc and argv, so they are declared before it and outlive
  // it.
  int argc = 1;
  char name[] = "bench";
  char* argv[] = {name};
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  const fs::path folder = root / "Books", library = root / "Library";
  makeFolder(folder);
  fs::create_directories(library);
  AppDatabase database = AppDatabase::open(QString::fromStdString(library.string()));
  library::ObjectStore objects(library / "objects");
  LaterClock clock;
  import::JobRowPreparation jobs(database, clock);
  import::MonitoredSourceService sources(database, objects, jobs, clock);
  auto monitor = FolderMonitor::create(database, sources, library, clock, {});

  // Adding the folder records every book once.
  auto adding = monitor->add(folder, true);
  // Waits for the folder to be added, which yields its id. The first scan may still be running
  // then, hence the second wait below.
  const QString id = QCoro::waitFor(std::move(adding));
  if (!processEventsUntil([&] { return !monitor->isScanning(id); })) state.SkipWithError("the first scan hung");
  // Counts only rows tied to a book, so a file that was seen but gave no book fails the check.
  const auto recorded = database.writer->read(
      [](DatabaseConnection& c) { return c.fetchValue<qint64>("SELECT COUNT(*) FROM monitored_file WHERE book_id IS NOT NULL"); });
  if (recorded != books) state.SkipWithError("not every book was recorded");

  for (auto _ : state) {
    monitor->startScan(id, FolderMonitor::Scope::all(false));
    processEventsUntil([&] { return !monitor->isScanning(id); });
  }
  state.counters["books"] = books;
}
// A fixed count has the function called once, so the costly first import isn't repeated while the
// library searches for a number of iterations.
BENCHMARK(BM_SweepThousandUnchangedBooks)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
