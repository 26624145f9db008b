#include "vesk/shell/app_model.h"

#include "vesk/library/durable_file.h"
#include "vesk/shell/shell_test_library.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace vesk::shell::test {
namespace {

using State = library::ImportItem::State;
using namespace std::chrono_literals;

class Import : public ModelLibrary {
 protected:
  void SetUp() override {
    ModelLibrary::SetUp();
    ASSERT_TRUE(files_.isValid());
    open();
    startModel();
  }

  std::filesystem::path write(const char* name, const std::vector<std::uint8_t>& bytes) {
    const QString path = files_.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path.toStdString();
  }
  static std::vector<std::uint8_t> epub(const std::string& text) {
    return vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", "<h1>One</h1><p>" + text + "</p>").build();
  }
  // An import ends with its first book prepared: a whole book, minutes under the sanitizers on a
  // busy machine.
  bool imported() {
    return processEventsUntil([&] { return !model_->importing(); }, std::chrono::minutes(5));
  }

  QTemporaryDir files_;
};

// Holds back the `n`th write of a new file whose name starts with `prefix` until released; every
// other write goes through, and so do those of the holds made before it. Released and lifted when
// it goes, so no thread is left waiting.
class HeldWrite {
 public:
  HeldWrite(std::string prefix, int n) : state_(std::make_shared<State>()) {
    state_->n = n;
    before_ = installed();
    installed() = [state = state_, before = before_, prefix = std::move(prefix)](const std::filesystem::path& path) {
      if (before) before(path);
      if (!path.filename().string().starts_with(prefix)) return 0;
      std::unique_lock lock(state->mutex);
      if (++state->seen == state->n) {
        state->changed.notify_all();
        state->changed.wait(lock, [&] { return state->released; });
      }
      return 0;
    };
    library::setWriteFault(installed());
  }
  ~HeldWrite() {
    release();
    installed() = before_;
    library::setWriteFault(before_);
  }
  // Waits, without the event loop, until the write is held.
  bool held() {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::minutes(5), [&] { return state_->seen >= state_->n; });
  }
  void release() {
    const std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int n = 0;
    int seen = 0;
    bool released = false;
  };
  // The holds' fault as set now, asked first by the next hold made.
  static library::WriteFault& installed() {
    static library::WriteFault fault;
    return fault;
  }

  std::shared_ptr<State> state_;
  library::WriteFault before_;
};

TEST_F(Import, DroppedFilesMoveThroughTheirStates) {
  const auto known = write("known.epub", epub("Known"));
  model_->importFiles({known});
  ASSERT_TRUE(imported());
  ASSERT_EQ(model_->importSummary().added.size(), 1u);

  std::vector<std::vector<State>> seen;
  QObject::connect(model_.get(), &AppModel::importItemsChanged, [&] {
    std::vector<State> states;
    for (const auto& row : model_->importItems()) states.push_back(row.state);
    seen.push_back(states);
  });
  const std::vector<std::filesystem::path> dropped = {write("one.epub", epub("One")), write("two.epub", epub("Two")),
                                                      write("again.epub", epub("Known")),
                                                      write("notes.txt", {'h', 'i'})};
  model_->importFiles(dropped);
  model_->importFiles(dropped);  // ignored while the first runs
  ASSERT_TRUE(imported());

  // The last import's rows go at once; the new ones come listed from the import's thread.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::vector<State>{});
  EXPECT_EQ(seen[1], (std::vector<State>{State::reading, State::reading, State::reading, State::reading}));
  EXPECT_EQ(seen.back(), (std::vector<State>{State::prepared, State::prepared, State::alreadyHere, State::unsupported}));
  // An added book's row goes from reading to prepared, through preparing unless its end was
  // taken before the word that it was stored; it never goes back.
  const auto step = [](State s) { return s == State::reading ? 0 : s == State::preparing ? 1 : 2; };
  for (std::size_t i = 2; i < seen.size(); ++i)
    for (std::size_t row : {0u, 1u})
      EXPECT_LE(step(seen[i - 1][row]), step(seen[i][row])) << "row " << row << " at change " << i;

  const auto& summary = model_->importSummary();
  ASSERT_EQ(summary.added.size(), 2u);
  EXPECT_EQ(model_->selection(), QSet<QString>(summary.added.begin(), summary.added.end()));
  EXPECT_EQ(model_->importSummaryText(), QStringLiteral("Added 2 · Already here 1 · Not a book vesk reads 1."));
  // The library opened empty: the first-run screens show the rows, not the banner.
  EXPECT_FALSE(model_->importSummaryShown());
  model_->finishFirstRun();
  EXPECT_EQ(model_->scenario(), library::Scenario::everyday);
}

// The very file of a book whose original went from the store puts it back, and the row and the
// summary say so rather than that the book was already here.
TEST_F(Import, AFileThatPutsBackAMissingOriginalSaysSo) {
  const auto one = write("one.epub", epub("One"));
  model_->importFiles({one});
  ASSERT_TRUE(imported());
  ASSERT_EQ(model_->importSummary().added.size(), 1u);
  const QString book = model_->importSummary().added[0];
  // The book's view model may come with a later snapshot than the import's end.
  ASSERT_TRUE(processEventsUntil([&] { return model_->book(book).has_value(); }));
  const QString sha = model_->book(book)->sourceSHA256;
  ASSERT_TRUE(QFile::remove(QString::fromStdString(
      environment_->objects().url(library::ObjectStore::Kind::originals, sha.toStdString()).string())));
  model_->checkEveryFile();
  ASSERT_TRUE(processEventsUntil([&] { return !model_->backupRunning(); }));
  EXPECT_EQ(model_->backupStatusMessage(), "1 original is missing. No backup holds it: add its file again.");

  model_->importFiles({one});
  ASSERT_TRUE(imported());
  // Told from the catalog as it is once the import's change reaches the model.
  EXPECT_TRUE(processEventsUntil([&] { return model_->backupStatusMessage() == std::nullopt; }))
      << "what the check found missing is here again";
  EXPECT_EQ(model_->importSummary().originalsBack, std::vector<QString>{book});
  EXPECT_TRUE(model_->importSummary().alreadyHere.empty());
  EXPECT_EQ(model_->importSummaryText(), QStringLiteral("Original put back 1."));
  ASSERT_EQ(model_->importItems().size(), 1u);
  EXPECT_EQ(model_->importItems()[0].state, State::originalBack);
  EXPECT_TRUE(environment_->objects().contains(library::ObjectStore::Kind::originals, sha.toStdString()));
}

// A book's row settles as its preparation ends, while the import is still reading the files after
// it: the count of books done moves with them.
TEST_F(Import, ARowSettlesWhenItsBookIsPreparedNotWhenTheImportEnds) {
  HeldWrite second("originals-", 2);
  model_->importFiles({write("one.epub", epub("One")), write("two.epub", epub("Two"))});
  ASSERT_TRUE(processEventsUntil(
      [&] { return !model_->importItems().empty() && model_->importItems()[0].state == State::prepared; },
      std::chrono::minutes(5)));
  EXPECT_TRUE(model_->importing());
  EXPECT_EQ(model_->importItems()[1].state, State::reading);

  second.release();
  ASSERT_TRUE(imported());
  EXPECT_EQ(model_->importItems()[0].state, State::prepared);
  EXPECT_EQ(model_->importItems()[1].state, State::prepared);
  EXPECT_EQ(model_->importSummaryText(), QStringLiteral("Added 2."));
}

// The queue's word of a book's end may be taken before the import's word of the book: here the
// update that tells of the first book's start is taken once the second book is prepared, while
// the second's `stored` still waits behind it and the import still reads. Its row settles all
// the same.
TEST_F(Import, ARowSettlesWhenItsBookEndedBeforeItsRowKnewIt) {
  HeldWrite firstPack("packs-", 1);
  HeldWrite secondOriginal("originals-", 2);
  HeldWrite thirdPack("packs-", 3);
  HeldWrite fourthOriginal("originals-", 4);
  model_->importFiles({write("one.epub", epub("One")), write("two.epub", epub("Two")),
                       write("three.epub", epub("Three")), write("four.epub", epub("Four"))});
  // No events are taken on this thread until the third book's pack is held: what the import and
  // the queue send waits, in the order it was sent.
  ASSERT_TRUE(firstPack.held());  // the first book's start is sent before the second is stored
  secondOriginal.release();
  ASSERT_TRUE(fourthOriginal.held());
  firstPack.release();
  ASSERT_TRUE(thirdPack.held());  // the second book's end is sent: the queue prepares one at a time
  ASSERT_TRUE(processEventsUntil(
      [&] { return model_->importItems().size() == 4 && model_->importItems()[1].state == State::prepared; },
      std::chrono::minutes(5)));
  EXPECT_EQ(model_->importItems()[0].state, State::prepared);
  EXPECT_EQ(model_->importItems()[2].state, State::preparing);
  EXPECT_EQ(model_->importItems()[3].state, State::reading);
  EXPECT_TRUE(model_->importing());

  thirdPack.release();
  fourthOriginal.release();
  ASSERT_TRUE(imported());
  EXPECT_EQ(model_->importSummaryText(), QStringLiteral("Added 4."));
}

// Activity lists the job being worked on first, then the waiting ones in the order they are taken.
TEST_F(Import, ActivityListsTheRunningJobBeforeTheWaitingOnes) {
  HeldWrite firstCopy("packs-", 1);
  model_->importFiles({write("one.epub", epub("One")), write("two.epub", epub("Two")),
                       write("three.epub", epub("Three"))});
  // The three are queued, and the queue has taken one up (its copy is held back, so it stays
  // running): the pick may come after the snapshot that first lists all three.
  ASSERT_TRUE(processEventsUntil(
      [&] {
        const auto& listed = model_->activityJobs();
        return listed.size() == 3 && std::any_of(listed.begin(), listed.end(), [](const auto& j) { return j.running; });
      },
      std::chrono::minutes(5)));
  const auto jobs = model_->activityJobs();
  std::vector<std::pair<QString, bool>> seen;
  for (const auto& job : jobs) seen.emplace_back(job.title, job.running);
  EXPECT_EQ(seen, (std::vector<std::pair<QString, bool>>{{QStringLiteral("Preparing \u201Cone\u201D"), true},
                                                          {QStringLiteral("Preparing \u201Ctwo\u201D"), false},
                                                          {QStringLiteral("Preparing \u201Cthree\u201D"), false}}));
  firstCopy.release();
  ASSERT_TRUE(imported());
}

// Chosen folders are walked on the import's thread: the rows come with its first event, named
// as the import names what it reads, so each one settles, a folder given with a slash too.
TEST_F(Import, ChosenFoldersAreListedByTheImport) {
  QDir().mkpath(files_.filePath("shelf/inner"));
  QDir().mkpath(files_.filePath("shelf/unpacked/META-INF"));
  QDir().mkpath(files_.filePath("loose/META-INF"));
  write("shelf/a.md", {'#', ' ', 'A'});
  write("shelf/inner/b.md", {'#', ' ', 'B'});
  write("shelf/notes.txt", {'h', 'i'});
  write("shelf/unpacked/META-INF/container.xml", {'<', 'c', '/', '>'});
  write("loose/META-INF/container.xml", {'<', 'c', '/', '>'});
  const std::filesystem::path root = files_.path().toStdString();
  model_->importFiles({root / "shelf", root / "loose/"});
  EXPECT_TRUE(model_->importing());
  EXPECT_TRUE(model_->importItems().empty());
  ASSERT_TRUE(imported());
  std::vector<QString> rows;
  for (const auto& row : model_->importItems()) {
    rows.push_back(row.file);
    EXPECT_TRUE(row.state != State::reading && row.state != State::preparing) << row.file.toStdString();
  }
  EXPECT_EQ(rows, (std::vector<QString>{"a.md", "b.md", "unpacked", "loose"}));
}

TEST_F(Import, AFullDiskIsSaidOnTheRowAndInTheSummary) {
  const auto book = write("full.epub", epub("Full"));
  library::setWriteFault([](const std::filesystem::path&) { return ENOSPC; });
  model_->importFiles({book});
  const bool ended = imported();
  library::setWriteFault({});
  ASSERT_TRUE(ended);
  ASSERT_EQ(model_->importItems().size(), 1u);
  EXPECT_EQ(model_->importItems().front().state, State::noSpace);
  EXPECT_EQ(model_->importSummaryText(), QStringLiteral("Disk full 1."));
}

// A book whose preparation can't be queued was still read and added: it is counted once, as added,
// and its row settles saying its preparation didn't start.
TEST_F(Import, ABookWhosePreparationCantStartIsAddedOnce) {
  environment_->database().writer->write([](DatabaseConnection& c) {
    c.executeScript("CREATE TRIGGER no_jobs BEFORE INSERT ON job BEGIN SELECT RAISE(ABORT, 'no room for jobs'); END;");
  });
  model_->importFiles({write("kept.epub", epub("Kept")), write("notes.txt", {'x'})});
  ASSERT_TRUE(imported());
  ASSERT_EQ(model_->importItems().size(), 2u);
  const auto& row = model_->importItems().front();
  EXPECT_EQ(row.state, State::prepared);
  EXPECT_EQ(row.note, QStringLiteral("Added · its preparation couldn’t start: the library’s catalog couldn’t be read or written"));
  EXPECT_EQ(model_->importSummary().added.size(), 1u);
  EXPECT_TRUE(model_->importSummary().unreadable.empty());
  EXPECT_EQ(model_->importSummaryText(), QStringLiteral("Added 1 · Not a book vesk reads 1."));
}

// A file larger than any book the engine prepares is refused on its way in, and its row says
// it was its size.
TEST_F(Import, AFileTooLargeForABookIsToldByItsSize) {
  const QString path = files_.filePath(QStringLiteral("huge.epub"));
  QFile huge(path);
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  ASSERT_TRUE(huge.resize(209'715'201));  // sparse: never read
  huge.close();
  model_->importFiles({path.toStdString()});
  ASSERT_TRUE(imported());
  ASSERT_EQ(model_->importItems().size(), 1u);
  EXPECT_EQ(model_->importItems().front().state, State::unreadable);
  EXPECT_EQ(model_->importItems().front().note,
            QStringLiteral("The file is larger than 200 MB, too large for a book; nothing was added"));
  EXPECT_TRUE(model_->importSummary().added.empty());
}

// The banner tells of the import that ended; once another begins, its books are listed while
// that summary would still count the last one's.
TEST_F(Import, ANewImportTakesTheLastSummaryAway) {
  model_->finishFirstRun();
  model_->importFiles({write("one.epub", epub("One"))});
  ASSERT_TRUE(imported());
  ASSERT_TRUE(model_->importSummaryShown());
  model_->importFiles({write("two.epub", epub("Two"))});
  EXPECT_FALSE(model_->importSummaryShown());
  ASSERT_TRUE(imported());
  EXPECT_TRUE(model_->importSummaryShown());
  EXPECT_EQ(model_->importSummaryText(), QStringLiteral("Added 1."));
}

// A book added while the library's disk has no room for its copy: the copy shows as waiting for
// space, in Activity too, the person is told once when it is tried again, and it is prepared once
// there is room.
TEST_F(Import, ACopyThatFindsTheDiskFullWaitsForSpace) {
  library::setWriteFault([](const std::filesystem::path& path) {
    return path.filename().string().starts_with("packs-") ? ENOSPC : 0;
  });
  struct Lifted {
    ~Lifted() { library::setWriteFault({}); }
  } lifted;
  int alerts = 0;
  QObject::connect(model_.get(), &AppModel::problemAlertChanged, [&] { alerts += model_->problemAlert() ? 1 : 0; });
  model_->importFiles({write("full.epub", epub("Full"))});
  ASSERT_TRUE(processEventsUntil([&] { return !model_->preparationWaiting().isEmpty(); }));
  // The alert and Activity's row arrive by different ways: either may come first.
  ASSERT_TRUE(processEventsUntil([&] {
    const auto jobs = model_->activityJobs();
    return jobs.size() == 1 && jobs.front().waitingForSpace && model_->problemAlert();
  }));
  EXPECT_EQ(model_->problemAlert(), "vesk couldn’t prepare it: the disk is full. It’s prepared once there’s space again.");
  // Tried again on its pause, still without room: nothing more is said. The import's own pause
  // before a revision may be the first to sleep, so time moves on until the next retry is asked.
  model_->setProblemAlert(std::nullopt);
  ASSERT_TRUE(processEventsUntil([&] {
    if (std::ranges::count(clock_->sleeps(), Clock::Duration(30s)) == 1) return true;
    if (clock_->sleeping() > 0) clock_->advance(5s);
    return false;
  })) << "the copy is tried again after its pause";
  ASSERT_TRUE(processEventsUntil([&] { return !model_->preparationWaiting().isEmpty(); }));
  EXPECT_EQ(alerts, 1);

  library::setWriteFault({});
  clock_->advance(30s);
  ASSERT_TRUE(processEventsUntil([&] { return model_->activityJobs().empty(); }));
  EXPECT_TRUE(model_->preparationWaiting().isEmpty());
  ASSERT_TRUE(imported()) << "the import ends with its book's copy";
  EXPECT_EQ(model_->importItems().front().state, State::prepared);
  EXPECT_EQ(alerts, 1);
}

TEST_F(Import, TheSampleBookBecomesABookOfTheLibrary) {
  const auto sample = AppModel::sampleBookURL();
  ASSERT_TRUE(sample.has_value());
  model_->importFiles({std::filesystem::path(sample->toStdString())});
  ASSERT_TRUE(imported());
  ASSERT_EQ(model_->importSummary().added.size(), 1u);
  const QString id = model_->importSummary().added.front();
  EXPECT_EQ(model_->selection(), QSet<QString>{id});
  // The file's name stands in as the title until the book's own arrives from the library.
  EXPECT_TRUE(processEventsUntil([&] {
    const auto book = model_->book(id);
    return book && book->title == QStringLiteral("Pride and Prejudice");
  }));
}

TEST(ImportSummaryText, CountsOnly) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name};
  QCoreApplication app(argc, argv);
  AppModel model(LaunchProblem::inUse());
  EXPECT_EQ(model.importSummaryText(), QStringLiteral("."));
  import::ImportSummary summary;
  summary.added = {QStringLiteral("a"), QStringLiteral("b")};
  summary.unreadable = {QStringLiteral("x.epub")};
  model.setImportSummary(summary);
  EXPECT_EQ(model.importSummaryText(), QStringLiteral("Added 2 · Couldn’t be read 1."));
  // Needs attention counts the added books the shelf lists, as they are now.
  auto book = [](const char* id, const char* missingGlyphs, std::optional<QString> problem = std::nullopt) {
    library::Book b;
    b.id = QString::fromUtf8(id);
    b.missingGlyphs = QString::fromUtf8(missingGlyphs);
    b.problem = std::move(problem);
    return b;
  };
  model.setBooks({book("a", "\u0416"), book("b", ""), book("c", "", QStringLiteral("not added here"))});
  EXPECT_EQ(model.importSummaryText(), QStringLiteral("Added 2 · Needs attention 1 · Couldn’t be read 1."));
  // No library: nothing is imported.
  model.importFiles({"/tmp/x.epub"});
  EXPECT_FALSE(model.importing());
}

}  // namespace
}  // namespace vesk::shell::test
