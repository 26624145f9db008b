// A thousand new books added at once through the real window, as a person adds them.
//
// vesk is set up as main() sets it up (only the reader ports stand in: none is plugged in), on
// scratch data and config folders. N distinct EPUBs are made from the corpus by giving each copy
// its own dc:title and dc:identifier, then imported through the model as Add Books does. Reported:
//   stretch_ms  the longest the main thread went without turning its event loop
//               (goal: at most 50 ms at every moment of the import and the preparation);
//   settled_s   from Add Books until every book is prepared or has failed;
//   prepared    the books the application prepared (those it refused aren't counted);
//   engine_s    the engine's own time for the same books and options, one at a time, this run
//               (goal: settled_s at most 1.25 × engine_s); engine_done counts the books it set,
//               the rest it refuses as the application does (fixed-layout books, books with no text);
//   answer_ms   the slowest answer to the key press and the click sent every 100 ms.
// Watching goes on for a few seconds after the books settle: the work that follows an import
// (the catalog revision) counts too. Activity's list is open throughout the import. Then what a
// person does next with the books, each step's longest stretch reported (goal: every one at most
// 100 ms on 2 cores): go_to_library_ms (from the first-run view, all new books selected),
// down_ms, end_ms, select_all_ms, click_ms (with every book selected), covers_ms, covers_end_ms,
// list_ms, search_ms, clear_search_ms. activity_open says whether Activity could be opened (the
// first-run view has no toolbar).
//
//   vesk_app_bench --books=N [--from=first-run] [--largest=BYTES] [--stalls] [benchmark flags]
// --largest keeps to the corpus's smaller books, for a quick run of many books.
#include "base/sha256.h"
#include "bench/stall_sampler.h"
#include "engine/api/vesk_engine.h"
#include "vesk/app/application_setup.h"
#include "vesk/app/journey_bus.h"
#include "vesk/database/app_database.h"
#include "vesk/database/database_connection.h"
#include "vesk/library/library_location.h"
#include "vesk/library/prepare_options.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/scene_registry.h"
#include "vesk/shell/scene_window.h"
#include "vesk/window/activity_list.h"

#include <benchmark/benchmark.h>
#include <zip.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace vesk;
using Steady = std::chrono::steady_clock;

struct Settings {
  int books = 20;
  bool firstRun = false;  // start in the first-run view rather than an empty library
  bool stalls = false;    // print every stretch over 50 ms, with when it happened
  qint64 largest = 0;     // when set, only corpus books of at most this many bytes are copied
  std::chrono::seconds tail{8};
};
Settings settings;

double millisecondsSince(Steady::time_point t) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

// --- Books ---

QByteArray entry(zip_t* archive, const char* name) {
  zip_stat_t stat;
  if (zip_stat(archive, name, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return {};
  zip_file_t* file = zip_fopen(archive, name, 0);
  if (!file) return {};
  QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
  const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
  zip_fclose(file);
  return read == zip_int64_t(stat.size) ? bytes : QByteArray();
}

// The first element `tag` of the package document given new content; unchanged when it has none.
QByteArray replaced(QByteArray opf, const char* tag, const QString& content) {
  const QRegularExpression element(QStringLiteral("(<%1\\b[^>]*>)[^<]*(</%1>)").arg(QString::fromLatin1(tag)));
  QString text = QString::fromUtf8(opf);
  const auto match = element.match(text);
  if (!match.hasMatch()) return opf;
  text.replace(match.capturedStart(), match.capturedLength(),
               match.captured(1) + content.toHtmlEscaped() + match.captured(2));
  return text.toUtf8();
}

// Copies `from` to `to` with its package document's title and identifier made its own; the
// other entries are copied as they are. False when the book has no package document.
bool copyAsNewBook(const QString& from, const QString& to, int n) {
  if (!QFile::copy(from, to)) return false;
  QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(to).constData(), 0, &error);
  if (!archive) return false;
  static const QRegularExpression rootfile(QStringLiteral("full-path\\s*=\\s*\"([^\"]+)\""));
  const auto root = rootfile.match(QString::fromUtf8(entry(archive, "META-INF/container.xml")));
  const QByteArray path = root.hasMatch() ? root.captured(1).toUtf8() : QByteArray();
  QByteArray opf = path.isEmpty() ? QByteArray() : entry(archive, path.constData());
  if (opf.isEmpty()) {
    zip_discard(archive);
    return false;
  }
  opf = replaced(opf, "dc:title", QStringLiteral("Book %1 of a large import").arg(n));
  opf = replaced(opf, "dc:identifier", QStringLiteral("urn:uuid:00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
  // libzip keeps the buffer until the archive is written.
  auto* kept = new QByteArray(opf);
  zip_source_t* source = zip_source_buffer(archive, kept->constData(), zip_uint64_t(kept->size()), 0);
  const zip_int64_t index = zip_name_locate(archive, path.constData(), 0);
  const bool ok = source && index >= 0 && zip_file_replace(archive, zip_uint64_t(index), source, 0) == 0;
  if (!ok) zip_source_free(source);
  const bool written = ok ? zip_close(archive) == 0 : (zip_discard(archive), false);
  delete kept;
  return written;
}

QStringList corpusBooks() {
  const QDir corpus(qEnvironmentVariable("VESK_SHARED_DIR", QStringLiteral(VESK_SHARED_DIR)) + QStringLiteral("/corpus"));
  QStringList books;
  for (const QFileInfo& book : corpus.entryInfoList({QStringLiteral("*.epub")}, QDir::Files, QDir::Name))
    if (settings.largest <= 0 || book.size() <= settings.largest) books << book.filePath();
  return books;
}

// --- Watching the main thread ---

// The window's largest list or grid on screen.
QAbstractItemView* largestList(QWidget& window) {
  QAbstractItemView* list = nullptr;
  int area = 0;
  for (auto* view : window.findChildren<QAbstractItemView*>()) {
    const int size = view->width() * view->height();
    if (view->isVisible() && size > area) list = view, area = size;
  }
  return list;
}

// A turn of the main thread's event loop is noticed by a posted event of high priority: the
// watcher posts one, waits for it to be handled, and posts the next a millisecond later. The time
// an event waited is the stretch the main thread spent without turning.
class Watcher {
 public:
  struct Stall {
    double at;  // seconds since the watch began
    double milliseconds;
    std::vector<std::vector<std::string>> stacks;  // the main thread's, every 40 ms of the stretch
  };

  // With `sampled`, a stretch over 40 ms is also asked where the main thread is.
  Watcher(QWidget& window, bool sampled) : window_(window) {
    if (sampled) sampler_.emplace();
    thread_ = std::thread([this] { run(); });
  }
  ~Watcher() { stop(); }

  void stop() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    // What the thread posted last is delivered before the watcher goes.
    QCoreApplication::sendPostedEvents(&receiver_);
  }

  double longestStretch() const { return longest_.load(); }
  // The longest stretch since the last call.
  double takeLongestSince() { return recent_.exchange(0); }
  // No key presses or clicks of the watcher's own while the steps after the import run.
  void holdInput() { inputHeld_ = true; }
  double slowestAnswer() const { return slowestAnswer_.load(); }
  int answers() const { return answers_.load(); }
  std::vector<Stall> stalls() const {
    const std::lock_guard lock(mutex_);
    return stalls_;
  }

 private:
  // Posted by the watcher's thread, delivered on the main thread.
  struct Beat final : QEvent {
    static inline const Type type = Type(registerEventType());
    explicit Beat(Steady::time_point at) : QEvent(type), posted(at) {}
    Steady::time_point posted;
  };
  struct Input final : QEvent {
    static inline const Type type = Type(registerEventType());
    Input(Steady::time_point at, bool isClick) : QEvent(type), posted(at), click(isClick) {}
    Steady::time_point posted;
    bool click;
  };
  class Receiver final : public QObject {
   public:
    explicit Receiver(Watcher& watcher) : watcher_(watcher) {}
    bool event(QEvent* event) override {
      if (event->type() == Beat::type) {
        watcher_.beaten(static_cast<Beat*>(event)->posted);
      } else if (event->type() == Input::type) {
        const auto* input = static_cast<Input*>(event);
        watcher_.answer(input->click);
        watcher_.answered(input->posted);
      } else {
        return QObject::event(event);
      }
      return true;
    }

   private:
    Watcher& watcher_;
  };

  void run() {
    auto nextInput = Steady::now() + std::chrono::milliseconds(100);
    bool click = false;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      beatPending_ = true;
      const auto posted = Steady::now();
      QCoreApplication::postEvent(&receiver_, new Beat(posted), Qt::HighEventPriority);
      while (!changed_.wait_for(lock, std::chrono::milliseconds(40), [&] { return stopping_ || !beatPending_; }))
        if (sampler_) {
          lock.unlock();
          auto stack = sampler_->sample();
          lock.lock();
          if (beatPending_) stacks_.push_back(std::move(stack));
        }
      stacks_.clear();
      if (Steady::now() >= nextInput && !stopping_ && !inputHeld_) {
        QCoreApplication::postEvent(&receiver_, new Input(Steady::now(), click));
        click = !click;
        nextInput += std::chrono::milliseconds(100);
      }
      changed_.wait_for(lock, std::chrono::milliseconds(1), [&] { return stopping_; });
    }
  }

  void beaten(Steady::time_point posted) {
    const double waited = millisecondsSince(posted);
    raise(longest_, waited);
    raise(recent_, waited);
    const std::lock_guard lock(mutex_);
    if (waited > 50) stalls_.push_back({std::chrono::duration<double>(posted - began_).count(), waited, stacks_});
    beatPending_ = false;
    changed_.notify_all();
  }

  void answered(Steady::time_point posted) {
    raise(slowestAnswer_, millisecondsSince(posted));
    ++answers_;
  }

  static void raise(std::atomic<double>& most, double value) {
    double seen = most.load();
    while (value > seen && !most.compare_exchange_weak(seen, value)) {
    }
  }

  // Down in the window's largest list, or a click on its first row: both only move the selection.
  void answer(bool click) {
    if (!window_.isVisible()) return;
    QAbstractItemView* list = largestList(window_);
    if (!list) return;
    if (!click) {
      QTest::keyClick(list, Qt::Key_Down);
      return;
    }
    const QModelIndex first = list->model() ? list->model()->index(0, 0) : QModelIndex();
    const QPoint at = first.isValid() ? list->visualRect(first).center() : QPoint(4, 4);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }

  QWidget& window_;
  Receiver receiver_{*this};
  const Steady::time_point began_ = Steady::now();
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool beatPending_ = false;
  std::vector<Stall> stalls_;
  std::vector<std::vector<std::string>> stacks_;  // of the stretch going on
  std::optional<bench::StallSampler> sampler_;
  std::atomic<double> longest_{0};
  std::atomic<double> recent_{0};
  std::atomic<bool> inputHeld_{false};
  std::atomic<double> slowestAnswer_{0};
  std::atomic<int> answers_{0};
  std::thread thread_;
};

// A stall with where the main thread was: the innermost frames of each sample.
void printStall(const Watcher::Stall& stall) {
  std::fprintf(stderr, "stall at %8.3f s: %7.1f ms\n", stall.at, stall.milliseconds);
  for (const auto& stack : stall.stacks) {
    std::fprintf(stderr, "  sample:\n");
    const std::size_t shown = std::min<std::size_t>(stack.size(), 18);
    for (std::size_t i = 0; i < shown; ++i) std::fprintf(stderr, "    %s\n", stack[i].c_str());
  }
}

// --- The engine alone ---

// The engine's time for every preparation the application ran, one after another on this
// thread, with the options each job had. `files` maps a book's SHA-256 to its file.
double engineSeconds(const QString& catalog, const std::map<QString, QString>& files, int& prepared) {
  std::vector<std::pair<QString, QByteArray>> work;
  {
    DatabaseConnection c(catalog, DatabaseConnection::Access::readOnly, 5000);
    for (const QString& params : c.fetchValues<QString>("SELECT params FROM job WHERE kind = 'prepare' ORDER BY created_at")) {
      const QJsonObject json = QJsonDocument::fromJson(params.toUtf8()).object();
      const auto file = files.find(json.value(QStringLiteral("source")).toString());
      if (file == files.end()) continue;
      // The engine reads the options as the compiler writes them, not as the job stores them.
      const auto options = library::PrepareOptions::fromJson(
          QJsonDocument(json.value(QStringLiteral("options")).toObject()).toJson(QJsonDocument::Compact));
      if (options) work.emplace_back(file->second, options->engineText());
    }
  }
  double seconds = 0;
  prepared = 0;
  for (const auto& [path, options] : work) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray book = file.readAll();
    const QByteArray name = QFileInfo(path).fileName().toUtf8();
    const auto began = Steady::now();
    const int status = vesk_engine_compile(reinterpret_cast<const uint8_t*>(book.constData()), std::size_t(book.size()),
                                           reinterpret_cast<const uint8_t*>(name.constData()), std::size_t(name.size()),
                                           reinterpret_cast<const uint8_t*>(options.constData()), std::size_t(options.size()));
    seconds += std::chrono::duration<double>(Steady::now() - began).count();
    if (status == VESK_ENGINE_DONE) ++prepared;
  }
  return seconds;
}

// --- The run ---

// No reader is ever plugged in.
class NoPorts final : public hub::PortSource {
 public:
  void start() override {}
  std::vector<links::ReaderPort> ports() const override { return {}; }
};

class NoKeys final : public links::KeyStore {
 public:
  std::optional<links::Key32> load() override { return std::nullopt; }
  bool save(const links::Key32&) override { return false; }
};

// Turns the event loop, waiting for events between turns (a loop that spins takes a core from
// the work it watches), until `done` or `limit`; a timer wakes it at the limit.
template <class Done, class Duration>
bool turnUntil(Done done, Duration limit) {
  const auto deadline = Steady::now() + limit;
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  while (!done() && Steady::now() < deadline) {
    if (!wake.isActive()) wake.start(std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return done();
}

// What a person does next with the books just added, each step given a second for what it sets off.
void stepsAfterTheImport(QWidget& window, shell::AppModel& model, Watcher& watcher, benchmark::State& state) {
  watcher.holdInput();
  const auto press = [&window](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return [&window, key, modifiers] {
      if (QAbstractItemView* list = largestList(window)) {
        list->setFocus();
        QTest::keyClick(list, key, modifiers);
      }
    };
  };
  struct Step {
    const char* name;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"go_to_library_ms",
       [&] {
         for (auto* button : window.findChildren<QPushButton*>())
           if (button->isVisible() && button->text() == QStringLiteral("Go to Your Library")) return button->click();
       }},
      {"down_ms", press(Qt::Key_Down)},
      {"end_ms", press(Qt::Key_End)},
      {"select_all_ms", press(Qt::Key_A, Qt::ControlModifier)},
      {"click_ms",
       [&] {
         QAbstractItemView* list = largestList(window);
         if (!list || !list->model()) return;
         const QRect row = list->visualRect(list->indexAt(QPoint(8, 8)));
         QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.isValid() ? row.center() : QPoint(8, 8));
       }},
      {"covers_ms", [&] { model.setViewMode(library::LibraryViewMode::covers); }},
      {"covers_end_ms", press(Qt::Key_End)},
      {"list_ms", [&] { model.setViewMode(library::LibraryViewMode::list); }},
      {"search_ms", [&] { model.setSearch(QStringLiteral("Book 1")); }},
      {"clear_search_ms", [&] { model.setSearch(QString()); }},
  };
  for (const Step& step : steps) {
    turnUntil([] { return false; }, std::chrono::milliseconds(300));
    watcher.takeLongestSince();
    step.act();
    turnUntil([] { return false; }, std::chrono::seconds(1));
    state.counters[step.name] = watcher.takeLongestSince();
  }
}

void BM_AddBooksThroughTheWindow(benchmark::State& state) {
  const QStringList corpus = corpusBooks();
  if (corpus.isEmpty()) {
    state.SkipWithError("no corpus: set VESK_SHARED_DIR");
    return;
  }
  for (auto _ : state) {
    QTemporaryDir home;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
      qputenv(name, home.filePath(QString::fromLatin1(name)).toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.filePath("XDG_CONFIG_HOME"));

    QDir().mkpath(home.filePath("drop"));
    std::vector<std::filesystem::path> paths;
    std::map<QString, QString> files;
    for (int n = 0; int(paths.size()) < settings.books && n < settings.books * 2; ++n) {
      const QString to = home.filePath(QStringLiteral("drop/book-%1.epub").arg(n, 4, 10, QLatin1Char('0')));
      if (!copyAsNewBook(corpus[n % corpus.size()], to, n)) continue;
      QFile file(to);
      file.open(QIODevice::ReadOnly);
      const QByteArray bytes = file.readAll();
      files.emplace(QString::fromStdString(sha256Hex(std::string_view(bytes.constData(), std::size_t(bytes.size())))), to);
      paths.emplace_back(QFile::encodeName(to).toStdString());
    }

    app::ApplicationSetup setup;
    setup.readerPlatform = [] {
      hub::HubPlatform platform;
      platform.ports = std::make_unique<NoPorts>();
      platform.open = [](const links::ReaderPort&) -> std::unique_ptr<links::ReaderLink> { return nullptr; };
      platform.keys = std::make_shared<NoKeys>();
      return platform;
    };
    auto vesk = app::setUpApplication(*qApp, setup);
    shell::SceneWindow* window = vesk->window(shell::scene::main);
    shell::AppModel& model = vesk->model();
    if (!settings.firstRun) model.finishFirstRun();
    window->resize(1280, 820);
    if (!QTest::qWaitForWindowExposed(window)) {
      state.SkipWithError("the window never showed");
      return;
    }
    QCoreApplication::processEvents();

    Watcher watcher(*window, settings.stalls);
    const auto began = Steady::now();
    model.importFiles(paths);
    // Activity's list open over the window, as a person watching the import has it. Guarded: the
    // watcher's keys and clicks go to the largest list, which before the first rows show is the
    // sidebar's, and the page they lead to may be another.
    QPointer<QWidget> activity;
    bool activityOpened = false;
    if (auto* button = window->findChild<window::ActivityToolbarButton*>(); button && button->isVisible()) {
      button->click();
      activity = button->popover();
      activityOpened = activity;
    }
    const bool settled = turnUntil([&] { return !model.importing(); }, std::chrono::hours(4));
    const double settledSeconds = std::chrono::duration<double>(Steady::now() - began).count();
    turnUntil([] { return false; }, settings.tail);
    const double importStretch = watcher.longestStretch();
    if (activity) activity->close();
    stepsAfterTheImport(*window, model, watcher, state);
    watcher.stop();
    const QString catalog = QDir(library::LibraryLocation::defaultLocation().root).filePath(AppDatabase::fileName);
    vesk.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    int engineDone = 0;
    const double engine = engineSeconds(catalog, files, engineDone);
    // A refused book's import row settles as its preparation ends too: only a book with an
    // edition was prepared.
    const qint64 done =
        DatabaseConnection(catalog, DatabaseConnection::Access::readOnly, 5000)
            .fetchValue<qint64>("SELECT COUNT(*) FROM book b WHERE b.removed_at IS NULL AND EXISTS "
                                "(SELECT 1 FROM edition e WHERE e.source_sha256 = b.current_source)")
            .value_or(0);
    state.SetIterationTime(settledSeconds);
    state.counters["books"] = double(paths.size());
    state.counters["prepared"] = double(done);
    state.counters["engine_done"] = engineDone;
    state.counters["stretch_ms"] = importStretch;
    state.counters["activity_open"] = activityOpened ? 1 : 0;
    state.counters["answer_ms"] = watcher.slowestAnswer();
    state.counters["answers"] = watcher.answers();
    state.counters["settled_s"] = settledSeconds;
    state.counters["engine_s"] = engine;
    state.counters["settled_per_engine"] = engine > 0 ? settledSeconds / engine : 0;
    if (settings.stalls)
      for (const auto& stall : watcher.stalls())
        printStall(stall);
    if (!settled) state.SkipWithError("the books didn't settle within four hours");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Our own settings are taken out before the benchmark library reads the rest.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument.starts_with("--books=")) settings.books = std::max(1, std::atoi(argv[i] + 8));
    else if (argument == "--from=first-run") settings.firstRun = true;
    else if (argument == "--stalls") settings.stalls = true;
    else if (argument.starts_with("--largest=")) settings.largest = std::atoll(argv[i] + 10);
    else argv[kept++] = argv[i];
  }
  argc = kept;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("VESK_COLOR_SCHEME", "light");
  qunsetenv("VESK_TEST_HOST");
  vesk::app::test::JourneyBus bus;
  QApplication application(argc, argv);
  benchmark::RegisterBenchmark("BM_AddBooksThroughTheWindow", BM_AddBooksThroughTheWindow)
      ->Unit(benchmark::kSecond)
      ->UseManualTime()
      ->Iterations(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
