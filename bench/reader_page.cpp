// A reader holding 2,000 books: its detail built and its page refreshed (goal: under 16 ms),
// and its contents card showing all 2,000 rows, laid out and painted offscreen (goal: under
// 100 ms).
#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include "bench/bench_widgets.h"
#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/database/book_record.h"
#include "vesk/database/book_source_record.h"
#include "vesk/database/catalog_entry_record.h"
#include "vesk/database/catalog_observation_record.h"
#include "vesk/database/database_pool.h"
#include "vesk/database/original_record.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/readerviews/contents_card.h"
#include "vesk/readerviews/reader_view.h"
#include "vesk/shell/app_launch.h"
#include "vesk/shell/app_model.h"

namespace {

// A library of `count` books, all on reader "R0", whose last reading lists every one.
struct Library {
  // Rows go in so that each one names only rows already there: the reader, its observation, then
  // for each book the original, the book, its source and its catalog entry. One write holds them
  // all, and the local database object is gone when the constructor returns.
  explicit Library(int count) {
    // Must be set before the default location is asked for, so that the library lands in the
    // scratch folder. It holds for the whole process and is not put back; the next Library
    // overwrites it with its own folder.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("VESK_TEST_HOST", "1");
    const QString root = vesk::library::LibraryLocation::defaultLocation().root;
    QDir().mkpath(root);
    vesk::AppDatabase database = vesk::AppDatabase::open(root);
    const QDateTime at(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc());
    database.writer->write([&](vesk::DatabaseConnection& c) {
      vesk::ReaderRecord reader = vesk::library::testrows::reader("R0", "Shelf Reader", "x4", at);
      reader.deviceId = "00000000a1b2c3d4";
      c.insert(reader);
      c.insert(vesk::CatalogObservationRecord{{}, "R0", 12, 200'000'000, 512'000'000, at});
      // Read before the next insert, which would replace it: the catalog entries below all refer
      // to this observation.
      const qint64 observation = c.lastInsertedRowId();
      for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("B%1").arg(i);
        const QString sha =
            QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
        c.insert(vesk::OriginalRecord{sha, 1000, id + ".epub", "epub", at, {}, {}, {}});
        vesk::BookRecord book;
        book.id = id;
        book.title = book.sortTitle = QStringLiteral("Book number %1").arg(i);
        book.authors = QStringLiteral("Author %1").arg(i % 300);
        book.currentSource = sha;
        book.onReaders = true;
        // A second apart, so no two books tie on their dates: book 1999 is added 33 min 19 s after
        // book 0.
        book.addedAt = book.updatedAt = at.addSecs(i);
        c.insert(book);
        // The first 16 hex digits of the hash go into both the source and the catalog entry, which
        // is how the reader's listing can be tied to the book.
        c.insert(vesk::BookSourceRecord{sha, id, sha.left(16), at});
        c.insert(vesk::CatalogEntryRecord{observation, sha.left(16), book.title, QString(64, QLatin1Char('a')), 40'000,
                                          true, true, false, false});
      }
    });
  }
  QTemporaryDir data;
};

// Member order matters: the library is filled before the constructor body launches the model on
// it, and the model is destroyed first, while the scratch folder still exists.
struct Fixture {
  Fixture() : library(2'000) {
    vesk::shell::AppModelServices services;
    services.clock = clock;
    model = std::make_unique<vesk::shell::AppModel>(vesk::shell::AppModel::launch(), services);
  }
  Library library;
  std::shared_ptr<vesk::ManualClock> clock = std::make_shared<vesk::ManualClock>();
  std::unique_ptr<vesk::shell::AppModel> model;
};

void BM_ReaderDetailAndPageRefresh(benchmark::State& state) {
  vesk::bench::styledApplication();
  Fixture f;
  vesk::window::PaneContext context{f.model.get(), {}, QStringLiteral("R0")};
  vesk::readerviews::ReaderView view(context);
  view.resize(1000, 900);
  // Model and view are built once, untimed; each iteration refreshes the same view over unchanged
  // rows.
  for (auto _ : state) {
    view.refresh();
    benchmark::DoNotOptimize(view.page());
  }
}
BENCHMARK(BM_ReaderDetailAndPageRefresh)->Unit(benchmark::kMillisecond);

void BM_ShowAllTwoThousandBooks(benchmark::State& state) {
  vesk::bench::styledApplication();
  Fixture f;
  const auto detail = f.model->readerDetail(QStringLiteral("R0"));
  if (!detail || detail->contents.size() != 2'000) {
    state.SkipWithError("the reader doesn't hold 2,000 books");
    return;
  }
  for (auto _ : state) {
    // A new card each time, so that showAll() never meets a card already expanded. Its
    // construction and destruction are timed too.
    vesk::readerviews::ContentsCard card(*f.model);
    card.resize(860, 400);
    card.set(*detail, vesk::library::SyncPhase::idle, f.model->now());
    card.showAll();
    // The page scrolls the card: what a window shows of it is painted.
    card.resize(860, card.sizeHint().height());
    // All the rows count towards the card's height, but only its top 900 pixels are painted.
    const QPixmap picture = card.grab(QRect(0, 0, 860, 900));
    benchmark::DoNotOptimize(picture.cacheKey());
  }
}
BENCHMARK(BM_ShowAllTwoThousandBooks)->Unit(benchmark::kMillisecond);

}  // namespace
