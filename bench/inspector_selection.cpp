// The book inspector redrawn after a change of selection, on 10,000 books and 20 readers.
// Goals: another single book within 16 ms, on the overview or the copies tab; all 10,000 books (the several-books view) within 16 ms;
// a book whose type lacks a thousand of its letters (a Japanese novel's kanji, listed in the inspector) within 100 ms,
// and one that lacks 2,373 within 100 ms at every showing, where no installed font holds them as where one does.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <optional>

#include "bench/bench_widgets.h"
#include "vesk/libraryviews/book_inspector.h"
#include "vesk/shell/app_model.h"

namespace {

using vesk::library::Book;
using vesk::library::CopyStatus;

// A model with no library open, whose books and readers the benchmark sets itself.
struct Fixture {
  Fixture() {
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    // No library is opened: nothing read from disk comes to take the place of these books.
    model = std::make_unique<vesk::shell::AppModel>(vesk::shell::LaunchProblem::inUse());
    std::vector<vesk::library::Reader> readers(20);
    for (int r = 0; r < 20; ++r) {
      readers[r].id = QStringLiteral("R%1").arg(r);
      readers[r].name = QStringLiteral("Reader %1").arg(r);
    }
    std::vector<Book> books(10'000);
    for (int i = 0; i < 10'000; ++i) {
      Book& b = books[i];
      b.id = QStringLiteral("B%1").arg(i);
      b.title = QStringLiteral("Book number %1").arg(i);
      b.author = QStringLiteral("Author %1").arg(i % 300);
      b.series = i % 3 ? QString() : QStringLiteral("Series %1").arg(i % 40);
      b.onReaders = i % 2;
      b.cover = {0x5a3e36u + static_cast<std::uint32_t>(i % 97), 0xf4efe6u};
      b.collections = {QStringLiteral("Trip")};
      b.sourceSHA256 = QString(64, QLatin1Char('a'));
      for (int r = 0; r < 3; ++r) {
        vesk::library::ReaderPresence p;
        p.readerID = readers[(i + r) % 20].id;
        p.reader = readers[(i + r) % 20].name;
        p.model = QStringLiteral("X4");
        p.status = r == 0 ? CopyStatus::on : r == 1 ? CopyStatus::queued : CopyStatus::preparing;
        p.note = QStringLiteral("40%");
        b.presences.push_back(p);
      }
      // A Japanese novel, titled and signed in kanji no installed font may hold: its reader's type
      // lacks 1,100 of its letters.
      if (i == 50) {
        b.title = QStringLiteral("\u5FC3");          // 心
        b.author = QStringLiteral("\u590F\u76EE\u6F31\u77F3");  // 夏目漱石
        for (int k = 0; k < 1100; ++k) b.missingGlyphs += QChar(0x4E00 + (k * 37) % 20000);
      }
      // A novel of 2,373 kanji its reader's type lacks.
      if (i == 49) {
        b.title = QStringLiteral("\u8349\u6795");    // 草枕
        b.author = QStringLiteral("\u590F\u76EE\u6F31\u77F3");
        for (int k = 0; k < 2373; ++k) b.missingGlyphs += QChar(0x4E00 + (k * 7) % 20000);
      }
      // The last twenty books lack 329 kanji each, each book its own.
      if (i >= 10'000 - 20) {
        b.title.clear();
        for (int k = 0; k < 5; ++k) b.title += QChar(0x4E00 + ((i - 9'980) * 329 + k * 61) % 20000);
        for (int k = 0; k < 329; ++k) b.missingGlyphs += QChar(0x4E00 + ((i - 9'980) * 329 + k) % 20000);
      }
      ids.insert(b.id);
    }
    model->setReaders(readers);
    model->setCollections({QStringLiteral("Trip"), QStringLiteral("Work")});
    model->setBooks(std::move(books));
    inspector = std::make_unique<vesk::libraryviews::BookInspector>(*model, vesk::window::WindowActions{});
    inspector->resize(340, 900);
    inspector->show();
  }
  // The change, its layout and its painting.
  void select(QSet<QString> selection) {
    model->setSelection(std::move(selection));
    // Widgets a layout takes in are shown by a queued call, then laid out.
    QCoreApplication::processEvents();
    inspector->repaint();
  }
  QTemporaryDir data;
  std::unique_ptr<vesk::shell::AppModel> model;
  std::unique_ptr<vesk::libraryviews::BookInspector> inspector;
  QSet<QString> ids;
};

// One book after another, each on the tab `tab` (the copies tab has a card per reader).
void anotherBook(benchmark::State& state, vesk::library::InspectorTab tab) {
  vesk::bench::widgetApplication();
  Fixture f;
  f.model->setInspectorTab(tab);
  int next = 0;
  for (auto _ : state) {
    f.select({QStringLiteral("B%1").arg(next)});
    next = (next + 1) % 10'000;
    // Deleting what a change replaced is the event loop's work, outside the redraw.
    state.PauseTiming();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}

void BM_InspectorAnotherBook(benchmark::State& state) { anotherBook(state, vesk::library::InspectorTab::overview); }
BENCHMARK(BM_InspectorAnotherBook)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_InspectorAnotherBookCopies(benchmark::State& state) { anotherBook(state, vesk::library::InspectorTab::copies); }
BENCHMARK(BM_InspectorAnotherBookCopies)->Unit(benchmark::kMillisecond)->Iterations(50);

// From a book with all its letters to one with a thousand missing, as End reaches one in the list.
void BM_InspectorBookMissingManyLetters(benchmark::State& state) {
  vesk::bench::widgetApplication();
  Fixture f;
  f.model->setInspectorTab(vesk::library::InspectorTab::overview);
  for (auto _ : state) {
    state.PauseTiming();
    f.select({QStringLiteral("B51")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
    f.select({QStringLiteral("B50")});
  }
}
BENCHMARK(BM_InspectorBookMissingManyLetters)->Unit(benchmark::kMillisecond)->Iterations(20);

// Each of twenty books lacking 329 kanji shown for the first time, as End and the arrows reach
// them; the longest showing is what a person waits for.
void BM_InspectorFirstShowingOfBooksMissingLetters(benchmark::State& state) {
  vesk::bench::widgetApplication();
  Fixture f;
  f.model->setInspectorTab(vesk::library::InspectorTab::overview);
  f.select({QStringLiteral("B1")});
  int next = 10'000 - 20;
  double longest = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    f.select({QStringLiteral("B%1").arg(next++)});
    longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["longest_ms"] = longest;
}
BENCHMARK(BM_InspectorFirstShowingOfBooksMissingLetters)->Unit(benchmark::kMillisecond)->Iterations(20);

// The novel lacking 2,373 letters shown again and again, each time after another book: the
// first showing and the longest of the later ones are what a person waits for.
void BM_InspectorBookMissingAllItsKanji(benchmark::State& state) {
  vesk::bench::widgetApplication();
  Fixture f;
  f.model->setInspectorTab(vesk::library::InspectorTab::overview);
  f.select({QStringLiteral("B48")});
  std::optional<double> first;
  double longest = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    f.select({QStringLiteral("B49")});
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (first) longest = std::max(longest, took);
    else first = took;
    state.PauseTiming();
    f.select({QStringLiteral("B48")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["first_ms"] = first.value_or(0);
  state.counters["longest_later_ms"] = longest;
}
BENCHMARK(BM_InspectorBookMissingAllItsKanji)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_InspectorAllBooks(benchmark::State& state) {
  vesk::bench::widgetApplication();
  Fixture f;
  for (auto _ : state) {
    state.PauseTiming();
    f.select({QStringLiteral("B1")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
    f.select(f.ids);
  }
}
BENCHMARK(BM_InspectorAllBooks)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
