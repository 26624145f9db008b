// The Saved view on 10,000 saved items in 500 books: the view built and painted offscreen
// (goal: under 250 ms), a search keystroke to the repainted list (goal: under 50 ms), and
// each export of everything (goal: under 100 ms).
#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QTimeZone>

#include "bench/bench_widgets.h"
#include "vesk/library/saved_item_exports.h"
#include "vesk/savedviews/saved_view.h"
#include "vesk/shell/app_model.h"

namespace {

// Every field follows from the index, so each call gives the same list. The moduli overlap: 500 is
// a multiple of 10, so bookmarks fall only in books whose number ends in 0, and those books hold
// nothing else.
std::vector<vesk::library::SavedItem> savedItems() {
  std::vector<vesk::library::SavedItem> items;
  const QDateTime at(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
  for (int i = 0; i < 10'000; ++i) {
    vesk::library::SavedItem item;
    // Twenty items to a book, spread through the list rather than side by side: book 7 has items
    // 7, 507, 1007 and so on.
    const int book = i % 500;
    item.id = QStringLiteral("S%1").arg(i);
    item.bookID = QStringLiteral("B%1").arg(book);
    item.book = QStringLiteral("Book number %1").arg(book);
    item.author = QStringLiteral("Author %1").arg(book % 97);
    item.kind = i % 10 == 0 ? vesk::library::SavedKind::bookmark : vesk::library::SavedKind::passage;
    item.before = QStringLiteral("What came before the passage, ");
    // The number is filled in before the repeat, so it stands three times in each quote.
    item.quote = QStringLiteral("a passage of a few lines that a reader kept, number %1, ").arg(i).repeated(3);
    item.after = QStringLiteral(" and what follows it.");
    item.place = QStringLiteral("Chapter %1").arg(i % 40 + 1);
    item.from = QStringLiteral("Saved on Study");
    item.collected = QStringLiteral("Today");
    item.savedAt = at.addSecs(i);
    if (i % 3 == 0) item.note = QStringLiteral("A note on it, %1.").arg(i);
    items.push_back(std::move(item));
  }
  return items;
}

// The model is given a launch problem instead of a library, and the items are handed to it
// directly, so no database is read. The view is built, shown and destroyed within each iteration.
void BM_SavedViewBuiltAndPainted(benchmark::State& state) {
  QApplication& app = vesk::bench::styledApplication();
  vesk::shell::AppModel model(vesk::shell::LaunchProblem::inUse());
  model.setSavedItems(savedItems());
  for (auto _ : state) {
    vesk::savedviews::SavedView view(model, nullptr, {});
    view.resize(1000, 760);
    view.show();
    app.processEvents();
    vesk::bench::paint(view);
  }
}
BENCHMARK(BM_SavedViewBuiltAndPainted)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SavedSearchKeystroke(benchmark::State& state) {
  QApplication& app = vesk::bench::styledApplication();
  vesk::shell::AppModel model(vesk::shell::LaunchProblem::inUse());
  model.setSavedItems(savedItems());
  vesk::savedviews::SavedView view(model, nullptr, {});
  view.resize(1000, 760);
  view.show();
  app.processEvents();
  // The first four are beginnings of "number", which every quote contains; "number 12" is in the
  // quotes of 111 items (12, 120 to 129, 1200 to 1299). The 20 iterations go through the five
  // texts four times, each time widening again from "number 12" to "n".
  const QStringList typed{QStringLiteral("n"), QStringLiteral("nu"), QStringLiteral("num"), QStringLiteral("numb"),
                          QStringLiteral("number 12")};
  int k = 0;
  for (auto _ : state) {
    const QString text = typed[k++ % typed.size()];
    view.searchField()->setText(text);
    // QLineEdit sends textEdited only for a user's edits, not for setText(), so it is emitted here
    // by hand.
    emit view.searchField()->textEdited(text);
    app.processEvents();
    vesk::bench::paint(view);
  }
}
BENCHMARK(BM_SavedSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(20);

// The argument picks the export: 0 is quotes, 1 markdown, anything else web annotations. The items
// are made before the loop and stay out of the time.
void BM_SavedExports(benchmark::State& state) {
  const auto items = savedItems();
  const int form = static_cast<int>(state.range(0));
  for (auto _ : state) {
    switch (form) {
      case 0: benchmark::DoNotOptimize(vesk::library::quotes(items)); break;
      case 1: benchmark::DoNotOptimize(vesk::library::markdown(items)); break;
      default: benchmark::DoNotOptimize(vesk::library::webAnnotations(items)); break;
    }
  }
  state.SetLabel(form == 0 ? "quotes" : form == 1 ? "markdown" : "web annotations");
}
BENCHMARK(BM_SavedExports)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
