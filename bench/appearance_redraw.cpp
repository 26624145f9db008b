// From a size-tile click in the Reading Appearance window to the new page on screen, for
// moby-dick on the X4. Goals: under 1,200 ms when the engine must set the copy (its 1 s and
// 200 ms), under 50 ms when the provider holds it; both also while a job runs on the
// background compiler. Arguments: whether the copy is new, whether a job runs.
#include <benchmark/benchmark.h>

#include "bench/bench_widgets.h"
#include "vesk/appearance/appearance_window.h"
#include "vesk/database/book_record.h"
#include "vesk/database/book_source_record.h"
#include "vesk/database/database_connection.h"
#include "vesk/database/original_record.h"
#include "vesk/preparation/compiler.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUndoStack>

#include <atomic>

namespace {

using namespace vesk;
using appearance::AppearanceWindow;
using library::AppearanceSettings;

template <class P>
bool until(P done) {
  const QDeadlineTimer deadline(120'000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  return done();
}

QByteArray mobyDick() {
  QFile file(QStringLiteral(VESK_SHARED_DIR "/corpus/moby-dick.epub"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A library holding moby-dick and the window composing it for the X4.
struct Stage {
  explicit Stage(const QByteArray& book) {
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("VESK_TEST_HOST", "1");
    model = std::make_unique<shell::AppModel>(shell::AppModel::launch());
    const auto& environment = *model->environment();
    const std::vector<std::uint8_t> bytes(book.begin(), book.end());
    const QString sha = QString::fromStdString(environment.objects().put(bytes, library::ObjectStore::Kind::originals));
    const QDateTime at(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc());
    environment.database().writer->write([&](DatabaseConnection& c) {
      c.insert(OriginalRecord{sha, qint64(bytes.size()), "moby-dick.epub", "epub", at, {}, {}, {}});
      BookRecord row;
      row.id = QStringLiteral("moby");
      row.title = row.sortTitle = QStringLiteral("Moby-Dick");
      row.currentSource = sha;
      row.addedAt = row.updatedAt = at;
      c.insert(row);
      c.insert(BookSourceRecord{sha, row.id, sha.left(16), at});
    });
    until([&] { return model->book(QStringLiteral("moby")).has_value(); });
    model->setAppearanceBookID(QStringLiteral("moby"));
    window = std::make_unique<AppearanceWindow>(*model, &undo);
    window->resize(1240, 860);
    window->show();
    window->setTarget({shell::AppearanceTarget::Kind::model, QStringLiteral("x4")});
    shown();
  }

  // Waits until the page drawn last is on screen.
  bool shown() {
    return until([&] {
      auto* page = window->draftPage();
      return window->running() == 0 && window->preview().draftPage().bitmap && !page->currentKey().isEmpty() &&
             page->shownKey() == page->currentKey();
    });
  }

  QTemporaryDir data;
  QUndoStack undo;
  std::unique_ptr<shell::AppModel> model;
  std::unique_ptr<AppearanceWindow> window;
};

// Keeps the background compiler busy with copies of the same book until stopped.
struct BusyCompiler {
  explicit BusyCompiler(QByteArray book) : book_(std::move(book)) { next(); }
  ~BusyCompiler() {
    stop_ = true;
    until([&] { return !running_; });
  }
  void next() {
    if (stop_) {
      running_ = false;
      return;
    }
    running_ = true;
    auto options = library::PrepareOptions::forProfile(*library::DeviceProfile::profile(QStringLiteral("x3")), {});
    options.size = library::typeSizeTable[1 + (round_++ % 4)];
    [](BusyCompiler* self, QByteArray book, library::PrepareOptions o) -> QCoro::Task<> {
      try {
        auto preparing = preparation::Compiler::background().prepare(book, QStringLiteral("moby-dick.epub"), o);
        co_await std::move(preparing);
      } catch (...) {
      }
      self->next();
    }(this, book_, options);
  }
  QByteArray book_;
  std::atomic<bool> stop_ = false;
  bool running_ = false;
  int round_ = 0;
};

void BM_SizeTileToPage(benchmark::State& state) {
  vesk::bench::widgetApplication();
  const bool fresh = state.range(0) != 0;
  const bool busy = state.range(1) != 0;
  const QByteArray book = mobyDick();
  if (book.isEmpty()) {
    state.SkipWithError("no corpus");
    return;
  }
  Stage stage(book);
  auto& window = *stage.window;
  auto& tiles = window.controls().sizeTiles();
  if (!fresh) {
    // Both sizes prepared and held before the clock starts.
    for (std::size_t step : {0, 1}) {
      tiles[step]->click();
      stage.shown();
    }
  }
  std::optional<BusyCompiler> compiler;
  if (busy) compiler.emplace(book);
  int round = 0;
  using Margins = AppearanceSettings::Margins;
  using Footer = AppearanceSettings::Footer;
  const std::array<Margins, 3> margins{Margins::narrow, Margins::medium, Margins::wide};
  const std::array<Footer, 3> footers{Footer::page, Footer::hairline, Footer::none};
  for (auto _ : state) {
    state.PauseTiming();
    // A new copy: margins and footer nobody asked for yet; a held one: the other of two sizes.
    AppearanceSettings draft = window.preview().draft();
    std::int64_t step = draft.size == 1 ? 2 : 1;
    if (fresh) {
      draft.margins = margins[std::size_t(round % 3)];
      draft.footer = footers[std::size_t((round / 3) % 3)];
      step = 1 + (round / 9) % 4;
      if (step == draft.size) step = step % 4 + 1;
      window.preview().setDraft(draft);
    }
    ++round;
    state.ResumeTiming();
    tiles[std::size_t(step - 1)]->click();
    if (!stage.shown()) state.SkipWithError("the page never came");
  }
}
BENCHMARK(BM_SizeTileToPage)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"new", "busy"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

}  // namespace
