// A person who updates vesk opens the library an earlier version left. Libraries at every
// earlier catalog version are opened through vesk set up as main() sets it up (the real model,
// environment and threads on scratch folders; only the reader ports and the clock stand in),
// left to finish what the opening does in the background, quit, and opened again.

#include "tests/support/library/copies_settled.h"
#include "tests/support/library/earlier_library.h"
#include "vesk/app/application_setup.h"
#include "vesk/app/clean_quit.h"
#include "vesk/app/library_let_go.h"
#include "vesk/backup/catalog_revisions.h"
#include "vesk/database/app_database.h"
#include "vesk/database/database_connection.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/library/library_location.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/scene_registry.h"
#include "vesk/shell/scene_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace vesk::app {
namespace {

using namespace std::chrono_literals;
using shell::AppModel;

// No reader is ever plugged in.
class NoUpgradePorts final : public hub::PortSource {
 public:
  void start() override {}
  std::vector<links::ReaderPort> ports() const override { return {}; }
};

class NoUpgradeKeys final : public links::KeyStore {
 public:
  std::optional<links::Key32> load() override { return std::nullopt; }
  bool save(const links::Key32&) override { return false; }
};

hub::HubPlatform noUpgradeReaders() {
  hub::HubPlatform platform;
  platform.ports = std::make_unique<NoUpgradePorts>();
  platform.open = [](const links::ReaderPort&) -> std::unique_ptr<links::ReaderLink> { return nullptr; };
  platform.keys = std::make_shared<NoUpgradeKeys>();
  return platform;
}

// Each edition's filled answers, by id.
using Answers = std::map<QString, std::pair<std::optional<QString>, std::optional<bool>>>;

class EarlierLibraryOpening : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
      qputenv(name, home_.filePath(QString::fromLatin1(name)).toUtf8());
    qunsetenv("VESK_TEST_HOST");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home_.filePath("XDG_CONFIG_HOME"));
  }

  void TearDown() override {
    app_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QString root() const { return library::LibraryLocation::defaultLocation().root; }
  QString catalog() const { return QDir(root()).filePath(AppDatabase::fileName); }

  // The earlier version quit `ago` before the clock's now.
  vesk::test::EarlierLibrary::Made buildLibrary(const QString& lastMigration, int unknownAnswers = 0,
                                          std::chrono::seconds ago = 12h) {
    return vesk::test::EarlierLibrary::build({root(), home_.filePath(QStringLiteral("elsewhere")), lastMigration,
                                        unknownAnswers, clock_->now().addSecs(-ago.count())});
  }

  // vesk as a person starts it; the library opens at once.
  void start() {
    ApplicationSetup setup;
    setup.readerPlatform = &noUpgradeReaders;
    setup.clock = clock_;
    app_ = setUpApplication(*qApp, setup);
    window_ = app_->window(shell::scene::main);
  }

  AppModel& model() { return app_->model(); }

  template <class P>
  static bool until(P done, std::chrono::milliseconds bound = 300s) {
    const QDeadlineTimer deadline(bound);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }

  // The same while the library's clock moves on, as it does for a person: the pauses the
  // opening waits out before planning copies end. Four times as fast as the test's own time.
  template <class P>
  bool untilWithTime(P done, std::chrono::milliseconds bound = 120s) {
    const QDeadlineTimer deadline(bound);
    QDeadlineTimer tick(50ms);
    while (!done() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      if (tick.hasExpired()) {
        clock_->advance(200ms);
        tick.setRemainingTime(50ms);
      }
    }
    return done();
  }

  template <class T>
  T read(const std::function<T(DatabaseConnection&)>& body) {
    return model().environment()->database().writer->read(body);
  }

  qint64 count(const char* sql) {
    return read<qint64>([&](DatabaseConnection& c) { return c.fetchValue<qint64>(sql).value_or(-1); });
  }
  qint64 editionsOfPack(const QString& pack) {
    return read<qint64>([&](DatabaseConnection& c) {
      return c.fetchValue<qint64>("SELECT COUNT(*) FROM edition WHERE pack_sha256 = ?", pack).value_or(-1);
    });
  }

  bool copiesSettled() {
    const auto environment = model().environment();
    return read<bool>([&](DatabaseConnection& c) {
      return vesk::test::copiesSettled(c, [&](const QString& sha) {
        return environment->objects().contains(library::ObjectStore::Kind::packs, sha.toStdString());
      });
    });
  }

  Answers answers() {
    return read<Answers>([](DatabaseConnection& c) {
      Answers all;
      c.forEachRow("SELECT id, content_sha256, hyphenated FROM edition", [&](const SqlStatement& row) {
        all[row.text(0)] = {row.isNull(1) ? std::nullopt : std::optional(row.text(1)),
                            row.isNull(2) ? std::nullopt : std::optional(row.integer(2) != 0)};
      });
      return all;
    });
  }

  // Quits through the application's own command, as Ctrl+Q does; answers the loop's exit code.
  int quit() {
    QAction* quitting = nullptr;
    for (QAction* menu : window_->menuBar()->actions())
      if (menu->menu())
        for (QAction* item : menu->menu()->actions())
          if (item->text() == QLatin1String("Quit vesk")) quitting = item;
    if (!quitting) {
      ADD_FAILURE() << "no Quit vesk command";
      return -1;
    }
    const std::weak_ptr<shell::AppEnvironment> environment = model().environment();
    QTimer::singleShot(0, quitting, &QAction::trigger);
    const int status = QApplication::exec();
    app_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The process would end here; the library, its threads and its lock go with the last of
    // the work that holds them, which may let it go on its own thread a moment later.
    EXPECT_TRUE(until([&] { return environment.expired() && lockFree(root()); }, 60s))
        << "the library is still held after the quit";
    return status;
  }

  void expectQuitCleanly(qint64 liveBooks) { vesk::test::expectQuitCleanly(root(), liveBooks); }
  std::vector<QString> revisionReasons() { return vesk::test::revisionReasons(root()); }

  QTemporaryDir home_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::unique_ptr<shell::VeskApp> app_;
  QPointer<shell::SceneWindow> window_;
};

// --- Every earlier catalog version, opened twice ---

class UpgradeJourney : public EarlierLibraryOpening, public ::testing::WithParamInterface<std::string> {};

// Every migration but the newest: the catalog versions an earlier vesk can have left.
std::vector<std::string> earlierCatalogVersions() {
  std::vector<std::string> versions;
  for (const QString& identifier : AppDatabase::migrator().identifiers()) versions.push_back(identifier.toStdString());
  versions.pop_back();
  return versions;
}

TEST_P(UpgradeJourney, OpensFillsWhatItMustQuitsCleanlyAndOpensAgainWithNothingLeftToDo) {
  const vesk::test::EarlierLibrary::Made made = buildLibrary(QString::fromStdString(GetParam()));
  const qint64 liveBooks = made.bookIds.size();
  const auto before = revisionReasons();

  start();
  ASSERT_TRUE(window_);
  ASSERT_FALSE(model().launchProblem().has_value());

  // What the opening does by itself: the answers and hashes earlier versions didn't keep are
  // filled in, and the copies nothing keeps are dropped.
  ASSERT_TRUE(until([&] {
    return count("SELECT COUNT(*) FROM edition WHERE hyphenated IS NULL OR content_sha256 IS NULL") == 0 &&
           editionsOfPack(made.unneededPack) == 0;
  })) << "hyphenation unknown: " << count("SELECT COUNT(*) FROM edition WHERE hyphenated IS NULL")
      << ", content unknown: " << count("SELECT COUNT(*) FROM edition WHERE content_sha256 IS NULL");
  EXPECT_FALSE(model().environment()->objects().contains(library::ObjectStore::Kind::packs,
                                                         made.unneededPack.toStdString()));
  // Then the copies the readers want from this engine are made, and the jobs it left are run.
  ASSERT_TRUE(untilWithTime([&] { return copiesSettled(); }));
  // The monitored folder is looked at again.
  if (!made.monitoredFolder.isEmpty()) {
    ASSERT_TRUE(until([&] {
      const auto scanned = read<std::optional<QDateTime>>(
          [](DatabaseConnection& c) { return c.fetchValue<QDateTime>("SELECT last_scan FROM monitored_folder"); });
      return scanned && *scanned >= model().openedAt();
    }));
  }
  ASSERT_TRUE(until([&] { return model().books().size() == std::size_t(liveBooks); }));

  // Everything the person had is there.
  QStringList titles;
  for (const auto& book : model().books()) titles << book.title;
  titles.sort();
  QStringList expectedTitles = made.bookTitles;
  expectedTitles.sort();
  EXPECT_EQ(titles, expectedTitles);
  EXPECT_EQ(QStringList(model().collections().begin(), model().collections().end()), made.collections);
  QStringList readers;
  for (const auto& reader : model().readers()) readers << reader.name;
  readers.sort();
  QStringList expectedReaders = made.readers;
  expectedReaders.sort();
  EXPECT_EQ(readers, expectedReaders);
  QStringList savedIds, notes;
  for (const auto& item : model().savedItems()) {
    savedIds << item.id;
    if (!item.note.isEmpty()) notes << item.note;
  }
  savedIds.sort();
  notes.sort();
  QStringList expectedSaved = made.savedItemIds, expectedNotes = made.noteTexts;
  expectedSaved.sort();
  expectedNotes.sort();
  EXPECT_EQ(savedIds, expectedSaved);
  EXPECT_EQ(notes, expectedNotes);
  const library::Book* placed = nullptr;
  for (const auto& book : model().books())
    if (book.title == made.placeBookTitle) placed = &book;
  ASSERT_TRUE(placed);
  ASSERT_FALSE(placed->places.empty());
  EXPECT_EQ(placed->places.front().reader, made.placeReader);
  EXPECT_EQ(placed->places.front().progress, made.placeProgress);
  EXPECT_EQ(model().backupFolder(), made.backupFolder);
  ASSERT_FALSE(model().backupSnapshots().empty());
  EXPECT_TRUE(model().backupSnapshots().front().complete);
  // The note that version kept as a sentence is told again from what is known now.
  ASSERT_TRUE(model().backupLeftOut().has_value());
  ASSERT_TRUE(until([&] { return model().backupLeftOutText().has_value(); }));
  EXPECT_EQ(model().backupLeftOutText(), made.leftOutNow);
  EXPECT_EQ(model().booksLeftOut(), made.leftOutBooks);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transfer_job"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM book WHERE removed_at IS NOT NULL"), made.removedBookIds.size());
  const Answers filled = answers();
  const qint64 supersededBefore = editionsOfPack(made.supersededPack);
  EXPECT_EQ(supersededBefore, 1) << "the desk reader's old copy stays until the next opening";

  ASSERT_EQ(quit(), 0);
  expectQuitCleanly(liveBooks);
  // One revision of the catalog as that version left it, taken before it was changed.
  auto after = revisionReasons();
  EXPECT_EQ(std::count(after.begin(), after.end(), QString(backup::CatalogRevisions::beforeUpdating)), 1);
  EXPECT_GE(after.size(), before.size() + 1);

  // Opened again, there is nothing left to fill; the replanning that follows the fills drops the
  // reader's copy that the new engine's has replaced, which says the fills have been looked for.
  clock_->advance(1min);
  start();
  ASSERT_FALSE(model().launchProblem().has_value())
      << "the first run left the library locked or damaged: kind " << int(model().launchProblem()->kind) << ", "
      << model().launchProblem()->text.toStdString();
  ASSERT_TRUE(until([&] { return editionsOfPack(made.supersededPack) == 0; }));
  ASSERT_TRUE(untilWithTime([&] { return copiesSettled(); }));
  const Answers again = answers();
  for (const auto& [id, answer] : again) {
    SCOPED_TRACE(id.toStdString());
    ASSERT_TRUE(filled.contains(id)) << "no copy is made at the second opening";
    EXPECT_EQ(answer, filled.at(id));
  }
  EXPECT_EQ(model().books().size(), std::size_t(liveBooks));
  ASSERT_EQ(quit(), 0);
  expectQuitCleanly(liveBooks);
  after = revisionReasons();
  EXPECT_EQ(std::count(after.begin(), after.end(), QString(backup::CatalogRevisions::beforeUpdating)), 1);

  // The catalog is whole, up to date, and holds what the person had.
  DatabaseConnection c(catalog(), DatabaseConnection::Access::readOnly, 0);
  EXPECT_EQ(c.fetchValues<QString>("PRAGMA quick_check"), std::vector<QString>{QStringLiteral("ok")});
  EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(c), AppDatabase::migrator().identifiers());
  EXPECT_EQ(c.fetchValue<qint64>("SELECT COUNT(*) FROM edition WHERE hyphenated IS NULL OR content_sha256 IS NULL"), 0);
  EXPECT_EQ(c.fetchValue<qint64>("SELECT COUNT(*) FROM note_revision"), 3);
  EXPECT_EQ(c.fetchValue<qint64>("SELECT COUNT(*) FROM reader_position WHERE is_current"), 1);
  EXPECT_EQ(c.fetchValue<qint64>("SELECT COUNT(*) FROM book_place WHERE book_id = 'B-road' AND progress = 40"), 1);
  EXPECT_EQ(c.fetchValue<qint64>("SELECT COUNT(*) FROM backup_destination WHERE last_error IS NULL AND left_out_books = 1"), 1);
  EXPECT_EQ(c.fetchValue<qint64>("SELECT COUNT(*) FROM job WHERE state IN ('queued', 'running')"), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryEarlierCatalog, UpgradeJourney, ::testing::ValuesIn(earlierCatalogVersions()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// --- The start with answers to fill ---

// More unknown hyphenation answers than the fill reads in one batch: the application started as
// it starts fills them all, and quits cleanly afterwards.
TEST_F(EarlierLibraryOpening, StartFillsEveryUnknownHyphenationAnswer) {
  const auto identifiers = AppDatabase::migrator().identifiers();
  // Quit ten minutes ago, the copies made just before: young enough that no replanning drops them.
  const vesk::test::EarlierLibrary::Made made = buildLibrary(identifiers.back(), 1'500, 10min);
  ASSERT_EQ(made.unknownAnswerIds.size(), 1'500);

  start();
  ASSERT_FALSE(model().launchProblem().has_value());
  ASSERT_TRUE(until([&] {
    return count("SELECT COUNT(*) FROM edition WHERE id LIKE 'E-unknown-%' AND hyphenated IS NOT NULL") == 1'500;
  })) << count("SELECT COUNT(*) FROM edition WHERE id LIKE 'E-unknown-%' AND hyphenated IS NULL") << " still unknown";
  EXPECT_EQ(count("SELECT COUNT(*) FROM edition WHERE hyphenated IS NULL"), 0);
  // Each takes its report's answer: theirs is the road book's copy's.
  EXPECT_EQ(count("SELECT COUNT(*) FROM edition e WHERE id LIKE 'E-unknown-%' AND hyphenated IS NOT "
                  "(SELECT hyphenated FROM edition WHERE id = 'E-road-x4')"),
            0);
  ASSERT_EQ(quit(), 0);
  expectQuitCleanly(made.bookIds.size());
}

}  // namespace
}  // namespace vesk::app
