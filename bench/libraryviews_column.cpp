// The library column at 1280 × 800 on 10,000 books. Goals: a model reset with the view laid out
// and painted under 20 ms; each scroll frame in list, compact and covers under 16 ms; a drawn
// cover from the pixmap cache under 1 µs and a cover lookup that misses under 5 µs; select all
// to the model and back under 50 ms; a search keystroke to the repainted table under 50 ms; the
// first search that lists Japanese titles under 100 ms.
#include <benchmark/benchmark.h>

#include "bench/bench_widgets.h"
#include "vesk/backup/launch_problem.h"
#include "vesk/libraryviews/book_cover.h"
#include "vesk/libraryviews/book_list_model.h"
#include "vesk/libraryviews/book_table.h"
#include "vesk/preparation/cover_cache.h"
#include "vesk/libraryviews/cover_grid.h"
#include "vesk/libraryviews/library_column.h"

#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

namespace {

using vesk::shell::AppModel;
using namespace vesk::libraryviews;

std::vector<vesk::library::Book> books(int count, const QString& prefix) {
  std::vector<vesk::library::Book> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    vesk::library::Book b;
    b.id = prefix + QString::number(i);
    b.title = QStringLiteral("Book number %1 of a long shelf").arg(i);
    b.author = QStringLiteral("Ann Author %1").arg(i % 300);
    b.status = i % 3 ? vesk::library::ReadingStatus::reading : vesk::library::ReadingStatus::unread;
    b.progress = i % 100;
    b.place = QStringLiteral("Chapter 3");
    b.onReaders = i % 2;
    b.cover = vesk::library::CoverStyle::forBook(b.id);
    b.format = QStringLiteral("EPUB");
    out.push_back(std::move(b));
  }
  return out;
}

struct Column {
  Column() {
    vesk::bench::styledApplication();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    model.setBooks(books(10'000, QStringLiteral("a")));
    view = std::make_unique<LibraryColumn>(model, vesk::window::WindowActions{});
    view->resize(1280, 800);
    view->show();
    QApplication::processEvents();
  }
  void paint() {
    view->repaint();
    QApplication::processEvents();
  }
  QTemporaryDir settings;
  AppModel model{vesk::LaunchProblem::inUse()};
  std::unique_ptr<LibraryColumn> view;
};

void BM_ResetLaidOutAndPainted(benchmark::State& state) {
  Column c;
  const auto first = books(10'000, QStringLiteral("a")), second = books(10'000, QStringLiteral("b"));
  bool flip = false;
  for (auto _ : state) {
    c.model.setBooks((flip = !flip) ? second : first);
    c.paint();
  }
}
BENCHMARK(BM_ResetLaidOutAndPainted)->Unit(benchmark::kMillisecond);

void BM_ScrollFrame(benchmark::State& state) {
  Column c;
  c.model.setViewMode(static_cast<vesk::library::LibraryViewMode>(state.range(0)));
  QApplication::processEvents();
  QAbstractScrollArea* area = c.view->content() == LibraryColumn::Content::grid
                                  ? static_cast<QAbstractScrollArea*>(c.view->grid())
                                  : static_cast<QAbstractScrollArea*>(c.view->table());
  QScrollBar* bar = area->verticalScrollBar();
  int step = 0;
  for (auto _ : state) {
    bar->setValue((++step * 37) % std::max(1, bar->maximum()));
    area->viewport()->repaint();
  }
}
BENCHMARK(BM_ScrollFrame)->Arg(0)->Arg(1)->Arg(2)->ArgName("list/covers/compact")->Unit(benchmark::kMillisecond);

void BM_DrawnCoverFromCache(benchmark::State& state) {
  vesk::bench::styledApplication();
  const auto list = books(1, QStringLiteral("c"));
  coverPixmap(list[0], CoverSize::grid, nullptr, 1.0);
  for (auto _ : state) benchmark::DoNotOptimize(coverPixmap(list[0], CoverSize::grid, nullptr, 1.0));
}
BENCHMARK(BM_DrawnCoverFromCache)->Unit(benchmark::kMicrosecond);

void BM_CoverLookupMiss(benchmark::State& state) {
  vesk::bench::styledApplication();
  CoverCache cache([]() -> const vesk::library::ObjectStore* { return nullptr; });
  auto list = books(1, QStringLiteral("m"));
  for (auto _ : state) benchmark::DoNotOptimize(cache.image(list[0]));
}
BENCHMARK(BM_CoverLookupMiss)->Unit(benchmark::kMicrosecond);

void BM_SelectAllAndBack(benchmark::State& state) {
  Column c;
  QSet<QString> all;
  for (const auto& b : c.model.books()) all.insert(b.id);
  for (auto _ : state) {
    c.model.setSelection(all);   // into the table's selection
    c.view->table()->clearSelection();  // and back out to the model
  }
}
BENCHMARK(BM_SelectAllAndBack)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state) {
  Column c;
  bool flip = false;
  for (auto _ : state) {
    c.model.setSearch((flip = !flip) ? QStringLiteral("number 12") : QStringLiteral("number 1"));
    c.paint();
  }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// The first search in the process that lists Japanese titles, whose letters no installed font may
// hold, laid out and painted in the list or the covers (goal: under 100 ms). Forty of the books
// have a title and an author of their own kanji; the search for the letter they share lists them.
void BM_FirstSearchListingJapaneseTitles(benchmark::State& state) {
  Column c;
  auto list = books(10'000, QStringLiteral("a"));
  for (int i = 0; i < 40; ++i) {
    auto& b = list[static_cast<std::size_t>(i) * 250];
    b.title = QStringLiteral("\u8349");  // 草
    b.author.clear();
    for (int k = 0; k < 6; ++k) b.title += QChar(0x4E00 + (i * 11 + k) * 3);
    for (int k = 0; k < 4; ++k) b.author += QChar(0x6000 + (i * 7 + k) * 5);
  }
  c.model.setBooks(list);
  c.model.setViewMode(static_cast<vesk::library::LibraryViewMode>(state.range(0)));
  // A search of Latin titles before: what any first search costs (the books' search texts) is
  // not counted.
  c.model.setSearch(QStringLiteral("number 12"));
  c.paint();
  c.model.setSearch(QString());
  c.paint();
  for (auto _ : state) {
    c.model.setSearch(QStringLiteral("\u8349"));
    c.paint();
  }
}
BENCHMARK(BM_FirstSearchListingJapaneseTitles)->Arg(0)->Arg(1)->ArgName("list/covers")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// What the model itself spends on a new list of 10,000 books, without any view.
void BM_ModelAloneSetBooks(benchmark::State& state) {
  vesk::bench::styledApplication();
  AppModel model{vesk::LaunchProblem::inUse()};
  const auto first = books(10'000, QStringLiteral("a")), second = books(10'000, QStringLiteral("b"));
  bool flip = false;
  for (auto _ : state) model.setBooks((flip = !flip) ? second : first);
}
BENCHMARK(BM_ModelAloneSetBooks)->Unit(benchmark::kMillisecond);

void BM_ModelVisibleBooks(benchmark::State& state) {
  vesk::bench::styledApplication();
  AppModel model{vesk::LaunchProblem::inUse()};
  model.setBooks(books(10'000, QStringLiteral("a")));
  // The list is kept until an input changes: each round changes the row, then reads it twice.
  bool flip = false;
  for (auto _ : state) {
    model.setSidebar(vesk::library::SidebarItem::ofShelf((flip = !flip) ? vesk::library::Shelf::reading
                                                                        : vesk::library::Shelf::all));
    benchmark::DoNotOptimize(model.visibleBooks().size());
    benchmark::DoNotOptimize(model.visibleBooks().size());
  }
}
BENCHMARK(BM_ModelVisibleBooks)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
void BM_ResetUnpainted(benchmark::State& state) {
  Column c;
  const auto first = books(10'000, QStringLiteral("a")), second = books(10'000, QStringLiteral("b"));
  bool flip = false;
  for (auto _ : state) c.model.setBooks((flip = !flip) ? second : first);
}
BENCHMARK(BM_ResetUnpainted)->Unit(benchmark::kMillisecond);
}  // namespace
