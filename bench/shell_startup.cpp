// From a fresh process's point of view: open the library (lock, catalog, services, integrity
// check), make the model with its first snapshot and view models, and show the first library
// window, on a catalog of 10,000 books. Goal: under 1 s.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include "vesk/database/app_database.h"
#include "vesk/database/book_record.h"
#include "vesk/database/book_source_record.h"
#include "vesk/database/database_pool.h"
#include "vesk/database/original_record.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/scene_window.h"
#include "vesk/shell/vesk_app.h"

namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// A scratch data folder whose library holds `count` books.
struct Library {
  explicit Library(int count, int readers = 0) {
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const QString root = vesk::library::LibraryLocation::defaultLocation().root;
    QDir().mkpath(root);
    vesk::AppDatabase database = vesk::AppDatabase::open(root);
    const QDateTime at(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc());
    database.writer->write([&](vesk::DatabaseConnection& c) {
      for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("B%1").arg(i);
        const QString sha =
            QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
        c.insert(vesk::OriginalRecord{sha, 1000, id + ".epub", "epub", at, {}, {}});
        vesk::BookRecord book;
        book.id = id;
        book.title = book.sortTitle = QStringLiteral("Book number %1").arg(i);
        book.authors = QStringLiteral("Author %1").arg(i % 300);
        book.currentSource = sha;
        book.addedAt = book.updatedAt = at.addSecs(i);
        c.insert(book);
        c.insert(vesk::BookSourceRecord{sha, id, sha.left(16), at});
      }
      for (int r = 0; r < readers; ++r) {
        vesk::ReaderRecord reader = vesk::library::testrows::reader(
            QStringLiteral("R%1").arg(r), QStringLiteral("Reader %1").arg(r), r % 2 ? QStringLiteral("x4") : QStringLiteral("x3"), at);
        reader.deviceId = QStringLiteral("%1").arg(r, 16, 16, QLatin1Char('0'));
        c.insert(reader);
      }
    });
  }
  QTemporaryDir data;
};

void BM_FirstLibraryWindow(benchmark::State& state) {
  QApplication& app = application();
  Library library(10'000);
  for (auto _ : state) {
    vesk::shell::VeskApp shell([] { return std::make_shared<vesk::shell::AppModel>(vesk::shell::AppModel::launch()); });
    vesk::shell::SceneWindow* window = shell.newMainWindow();
    while (!window->isVisible()) app.processEvents();
    app.processEvents();
    benchmark::DoNotOptimize(shell.model().books().size());
  }
}
BENCHMARK(BM_FirstLibraryWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

// The model alone: launch plus start to its first view models, on 10,000 books and 20 readers.
// Goal: under 500 ms.
void BM_LaunchToFirstViewModels(benchmark::State& state) {
  application();
  Library library(10'000, 20);
  for (auto _ : state) {
    vesk::shell::AppModel model(vesk::shell::AppModel::launch());
    benchmark::DoNotOptimize(model.books().size());
    benchmark::DoNotOptimize(model.readers().size());
  }
}
BENCHMARK(BM_LaunchToFirstViewModels)->Unit(benchmark::kMillisecond)->Iterations(5);

// One rebuild of the view models on the main thread, beside the assembly's 150 ms goal.
void BM_ModelRebuild(benchmark::State& state) {
  application();
  Library library(10'000, 20);
  vesk::shell::AppModel model(vesk::shell::AppModel::launch());
  for (auto _ : state) {
    model.rebuild();
    benchmark::DoNotOptimize(model.books().size());
  }
}
BENCHMARK(BM_ModelRebuild)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
