// The Backups pane of a library of 10,000 books and 20,000 object files (an original and a
// prepared copy each), built and drawn offscreen. Goal: under 150 ms. The walk of the
// library's folders for the storage figures is measured on its own to give its share.
#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "bench/bench_widgets.h"
#include "vesk/database/app_database.h"
#include "vesk/database/book_record.h"
#include "vesk/database/book_source_record.h"
#include "vesk/database/database_pool.h"
#include "vesk/database/original_record.h"
#include "vesk/settings/library_backups_pane.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/library_check.h"

namespace {

// A scratch data folder whose library holds `count` books, each with an original and a pack file.
struct Library {
  explicit Library(int count) {
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("VESK_TEST_HOST", "1");  // no hub, no folder monitor
    root = vesk::library::LibraryLocation::defaultLocation().root;
    QDir().mkpath(root);
    vesk::AppDatabase database = vesk::AppDatabase::open(root);
    const QDateTime at(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc());
    const QByteArray body(2000, 'x');
    database.writer->write([&](vesk::DatabaseConnection& c) {
      for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("B%1").arg(i);
        const QString sha =
            QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
        c.insert(vesk::OriginalRecord{sha, body.size(), id + ".epub", "epub", at, at, {}, {}});
        vesk::BookRecord book;
        book.id = id;
        book.title = book.sortTitle = QStringLiteral("Book number %1").arg(i);
        book.currentSource = sha;
        book.addedAt = book.updatedAt = at.addSecs(i);
        c.insert(book);
        c.insert(vesk::BookSourceRecord{sha, id, sha.left(16), at});
        for (const char* kind : {"originals", "packs"}) {
          const QString folder = root + "/" + kind + "/" + sha.left(2);
          QDir().mkpath(folder);
          QFile file(folder + "/" + sha);
          if (file.open(QIODevice::WriteOnly)) file.write(body);
        }
      }
    });
  }
  QTemporaryDir data;
  QString root;
};

Library& library() {
  static Library made(10'000);
  return made;
}

void BM_BackupsPaneDrawn(benchmark::State& state) {
  QApplication& app = vesk::bench::widgetApplication();
  library();
  vesk::shell::AppModel model(vesk::shell::AppModel::launch());
  vesk::settings::SettingsContext context;
  context.model = &model;
  for (auto _ : state) {
    vesk::settings::LibraryBackupsPane pane(context);
    pane.resize(780, 640);
    benchmark::DoNotOptimize(pane.grab());
  }
  app.processEvents();
}
BENCHMARK(BM_BackupsPaneDrawn)->Unit(benchmark::kMillisecond)->Iterations(5);

// The share of the above spent walking the folders: the pane walks them twice per redraw
// (the storage bar and the table's reader copies).
void BM_StorageWalk(benchmark::State& state) {
  vesk::bench::widgetApplication();
  const QString root = library().root;
  for (auto _ : state) benchmark::DoNotOptimize(vesk::shell::storageItems(root));
}
BENCHMARK(BM_StorageWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
