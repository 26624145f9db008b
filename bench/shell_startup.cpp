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
  explicit Library(int count) {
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

}  // namespace
