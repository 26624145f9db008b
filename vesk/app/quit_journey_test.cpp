// Quit journeys: vesk set up as main() sets it up, quit in the middle of each long run, by the
// menu (Ctrl+Q on a desktop) and by the desktop ending the session with the window still open.
// The loop ends, the run lets the library go as main()'s end needs, and the next start opens the
// library with nothing lost and the unfinished work taken up again.

#include "vesk/app/application_setup.h"
#include "vesk/app/library_let_go.h"
#include "vesk/backup/folder_backup.h"
#include "vesk/backup/restore_leftovers.h"
#include "vesk/database/app_database.h"
#include "vesk/firmware/esp_loader.h"
#include "vesk/hub/fake_hub_platform.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/library/activity.h"
#include "vesk/library/engine_identity.h"
#include "vesk/library/library_location.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/shell/app_environment.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/scene_registry.h"
#include "vesk/shell/scene_window.h"
#include "vesk/sync/card_volume.h"
#include "vesk/sync/reader_store.h"
#include "tests/support/epub/epub_builder.h"
#include "tests/support/esp_rom/fake_esp_rom.h"
#include "tests/support/reader/fake_reader.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace vesk::app {
namespace {

using shell::AppModel;

template <class P>
bool quitUntil(P done, int milliseconds = 300'000) {
  const QDeadlineTimer deadline(milliseconds);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// `count` small books of their own in `folder`, each `paragraphs` long: 60 fill a few pages.
void writeBooks(const QString& folder, int count, int paragraphs = 60) {
  ASSERT_TRUE(QDir().mkpath(folder));
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i + 1);
    std::string body = "<h1>Book " + n + "</h1>";
    for (int p = 0; p < paragraphs; ++p)
      body += "<p>Paragraph " + std::to_string(p + 1) + " of book " + n +
              ": words enough to fill a line or two of the reader's page, and to turn it now and then.</p>";
    const auto bytes = vesk::test::EpubBuilder()
                           .metadata("<dc:title>Book " + n + "</dc:title><dc:language>en</dc:language>"
                                     "<dc:identifier id=\"uid\">urn:uuid:quit-" + n + "</dc:identifier>")
                           .chapter("c1", "c1.xhtml", body)
                           .build();
    QFile file(QDir(folder).filePath(QStringLiteral("book-%1.epub").arg(i + 1, 3, 10, QLatin1Char('0'))));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  }
}

enum class QuitBy { menu, session };

// The catalog as a look from the test sees it.
struct Catalog {
  qint64 books = 0;
  qint64 unfinishedJobs = 0;  // queued or running
  qint64 unprepared = 0;      // books without a copy, a problem or a job still to make one
};

class QuitJourney : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
      qputenv(name, home_.filePath(QString::fromLatin1(name)).toUtf8());
    qunsetenv("VESK_TEST_HOST");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home_.filePath("XDG_CONFIG_HOME"));
  }

  void TearDown() override {
    // Whatever is left ends as at any quit.
    if (app_) quit(QuitBy::menu);
  }

  // Starts vesk as main() does.
  void start() {
    ApplicationSetup setup;
    setup.readerPlatform = [this] { return plugged(); };
    setup.install.openPort = [this](const std::string& path) {
      return links::SerialLink::open(path, false, unit_.lines());
    };
    setup.install.makeLoader = [this](links::SerialLink& link) {
      return std::make_unique<firmware::EspLoader>(link, stubs().toStdString());
    };
    setup.install.downloads = [this] { return std::filesystem::path(downloads().toStdString()); };
    app_ = setUpApplication(*qApp, setup);
    window_ = app_->window(shell::scene::main);
    ASSERT_TRUE(window_);
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  }

  AppModel& model() { return app_->model(); }

  // Quits as asked and ends as main() ends: the loop ends, the application's objects go, and the
  // work on Qt's shared pool ends (the core application waits for it as it goes). False when
  // any of it didn't end. `asking`, when given, asks for the quit in place of the usual way.
  bool quit(QuitBy by, std::function<void()> asking = {}) {
    std::weak_ptr<shell::AppEnvironment> environment = app_->model().environment();
    QTimer hung;
    hung.setSingleShot(true);
    bool ended = true;
    QObject::connect(&hung, &QTimer::timeout, [&] {
      ended = false;
      QCoreApplication::exit(3);
    });
    hung.start(120'000);
    QTimer::singleShot(0, [&] {
      if (asking)
        asking();
      else if (by == QuitBy::menu)
        chooseQuit();
      else
        QCoreApplication::quit();
    });
    const int status = QApplication::exec();
    hung.stop();
    ports_ = nullptr;
    volumes_ = nullptr;
    EXPECT_TRUE(ended) << "the loop didn't end";
    EXPECT_EQ(status, 0);
    // A quit asked again on the way out must not end a later loop.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    app_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const bool poolDone = QThreadPool::globalInstance()->waitForDone(120'000);
    EXPECT_TRUE(poolDone) << "work on the shared pool didn't end";
    // Its last owner may let it go on its own thread, a moment after the count of owners ends.
    const QString root = library::LibraryLocation::defaultLocation().root;
    const bool letGo = quitUntil([&] { return environment.expired() && lockFree(root); }, 60'000);
    EXPECT_TRUE(letGo) << "the library wasn't let go";
    return ended && status == 0 && poolDone && letGo;
  }

  // An item of the library window's File menu.
  QAction* menuItem(const QString& text) {
    if (!window_) return nullptr;
    for (QAction* menu : window_->menuBar()->actions())
      if (menu->menu() && menu->text().remove(QLatin1Char('&')) == QLatin1String("File"))
        for (QAction* a : menu->menu()->actions())
          if (a->text() == text) return a;
    return nullptr;
  }

  // File ▸ Quit vesk, with the mouse.
  void chooseQuit() {
    ASSERT_TRUE(window_);
    QMenuBar* bar = window_->menuBar();
    QAction* file = nullptr;
    for (QAction* a : bar->actions())
      if (a->text().remove(QLatin1Char('&')) == QLatin1String("File")) file = a;
    ASSERT_TRUE(file);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(file).center());
    QMenu* menu = file->menu();
    ASSERT_TRUE(quitUntil([&] { return menu->isVisible(); }, 10'000));
    for (QAction* a : menu->actions())
      if (a->text() == QLatin1String("Quit vesk")) {
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
        return;
      }
    FAIL() << "no Quit vesk";
  }

  Catalog catalog() {
    return model().environment()->database().writer->read([](DatabaseConnection& c) {
      Catalog seen;
      seen.books = c.fetchValue<qint64>("SELECT COUNT(*) FROM book WHERE removed_at IS NULL").value_or(0);
      seen.unfinishedJobs =
          c.fetchValue<qint64>("SELECT COUNT(*) FROM job WHERE state IN ('queued', 'running')").value_or(0);
      seen.unprepared =
          c.fetchValue<qint64>(
               "SELECT COUNT(*) FROM book b WHERE b.removed_at IS NULL AND b.problem_code IS NULL AND NOT EXISTS "
               "(SELECT 1 FROM edition e WHERE e.source_sha256 = b.current_source) AND NOT EXISTS "
               "(SELECT 1 FROM job j WHERE j.book_id = b.id AND j.state IN ('queued', 'running'))")
              .value_or(0);
      return seen;
    });
  }

  // Every book's original is in the store.
  bool originalsKept() {
    const auto hashes = model().environment()->database().writer->read([](DatabaseConnection& c) {
      return c.fetchValues<QString>("SELECT current_source FROM book WHERE removed_at IS NULL");
    });
    for (const QString& hash : hashes)
      if (!model().environment()->objects().contains(library::ObjectStore::Kind::originals, hash.toStdString()))
        return false;
    return true;
  }

  // The next start opens the library: no other copy holds it.
  void startAgain() {
    start();
    ASSERT_TRUE(model().environment());
    EXPECT_FALSE(model().launchProblem().has_value());
    EXPECT_TRUE(model().environment()->holdsLock());
  }

  QString books() const { return home_.filePath(QStringLiteral("books")); }
  QString backups() const { return home_.filePath(QStringLiteral("backups")); }
  QString card() const { return home_.filePath(QStringLiteral("CARD")); }
  QString stubs() const { return home_.filePath(QStringLiteral("stubs")); }
  QString downloads() const { return home_.filePath(QStringLiteral("Downloads")); }

  // What the hub finds at a start: the ports plugged in and the cards mounted, as they stay
  // from one start to the next.
  hub::HubPlatform plugged() {
    hub::HubPlatform platform;
    auto ports = std::make_unique<hub::testing::FakePorts>();
    ports->now = pluggedPorts_;
    ports_ = ports.get();
    platform.ports = std::move(ports);
    auto volumes = std::make_unique<hub::testing::FakeVolumes>();
    for (const auto& [root, uuid] : mounted_) volumes->mount(root, uuid);
    volumes_ = volumes.get();
    platform.volumes = std::move(volumes);
    platform.open = [this](const links::ReaderPort& port) -> std::unique_ptr<links::ReaderLink> {
      return links::SerialLink::open(port.path, true, lines_);
    };
    platform.keys = std::make_shared<hub::testing::MemoryKeys>();
    return platform;
  }

  void plug(const links::ReaderPort& port) {
    pluggedPorts_.push_back(port);
    if (ports_) ports_->arrive(port);
  }

  // A reader the library knows with nothing on it, and its memory card as the reader left it.
  void knownReaderWithItsCard() {
    model().environment()->database().writer->write([](DatabaseConnection& c) {
      const QDateTime seen = QDateTime::currentDateTimeUtc();
      c.insert(library::testrows::reader(QStringLiteral("R"), QStringLiteral("Reader"), QStringLiteral("x3"), seen));
      sync::ReaderStore::recordObservation(c, QStringLiteral("R"), 3, 1, 2, seen, {});
    });
    const std::filesystem::path root = card().toStdString();
    std::filesystem::create_directories(root / "vesk");
    std::ofstream(root / "vesk" / "index") << "reader";
    sync::CardVolume(root).writeCatalog(3, {}, std::nullopt);
  }

  // A reader on USB with room for the library, new to it; it stays plugged in across starts.
  void plugReader() {
    usb_.features->flags = 0x5F;  // reads this version's books
    usb_.features->maxBooks = 128;
    usb_.fontSet = int(library::EngineIdentity::current().fontSet);  // and this type
    usb_.totalBytes = 64'000'000;
    usb_.freeBytes = 60'000'000;
    plug({usb_.startPty(), "a0b1c2d3e4f5", 7, links::ReaderPort::product});
  }
  std::vector<DeviceBook> onTheReader() {
    const auto lock = usb_.lock();
    return usb_.books;
  }

  void mountCard() {
    mounted_[card()] = QStringLiteral("1234-ABCD");
    if (volumes_) volumes_->mount(card(), QStringLiteral("1234-ABCD"));
  }

  // A unit in setup mode on USB, found by the install session.
  void plugUnitInSetupMode() {
    const std::filesystem::path folder = stubs().toStdString();
    std::filesystem::create_directories(folder);
    for (const char* name : {"stub-esp32s3.json", "stub-esp32c3.json"}) std::ofstream(folder / name) << unit_.stubJSON();
    ASSERT_TRUE(QDir().mkpath(downloads()));
    model().install().lookForReader();
    plug({unit_.startPty(), "C0:DB:12:34:56:78", 8, links::ReaderPort::product});
    ASSERT_TRUE(quitUntil([&] { return model().install().step() == firmware::InstallSession::Step::identify &&
                                   !model().install().hasTask(); }));
    ASSERT_TRUE(model().install().identity()) << model().install().problem().value_or(QString()).toStdString();
  }

  // The one reader the hub has, over USB or by its card.
  QString reader() {
    const auto& hub = model().hub();
    if (!hub) return {};
    const QSet<QString> ids = hub->connectionIds() + hub->cardIds();
    return ids.size() == 1 ? *ids.begin() : QString();
  }
  shell::ReaderHubInterface::Sync syncing() {
    const QString id = reader();
    return id.isEmpty() ? shell::ReaderHubInterface::Sync() : model().hub()->syncState(id);
  }
  // A sync copying books.
  bool copying() {
    const auto now = syncing();
    return now.phase == library::SyncPhase::syncing && now.stage == 2 && now.percent > 0;
  }
  bool synced() { return syncing().phase == library::SyncPhase::done; }

  // The packs the library last saw on the reader, and whether a change to its library is still
  // under way there.
  std::vector<QString> recordedOnReader() {
    const QString id = reader();
    auto packs = model().environment()->database().writer->read([&](DatabaseConnection& c) {
      return c.fetchValues<QString>(
          "SELECT e.pack_sha256 FROM catalog_entry e WHERE e.observation_id = "
          "(SELECT MAX(id) FROM catalog_observation WHERE reader_id = ?)",
          id);
    });
    std::sort(packs.begin(), packs.end());
    return packs;
  }
  qint64 unfinishedTransfers() {
    return model().environment()->database().writer->read([](DatabaseConnection& c) {
      return c.fetchValue<qint64>(
                  "SELECT COUNT(*) FROM transfer_job WHERE phase IN ('collecting', 'staging', 'activating')")
          .value_or(0);
    });
  }
  static std::vector<QString> packsOf(const std::vector<DeviceBook>& books) {
    std::vector<QString> packs;
    for (const DeviceBook& book : books) packs.push_back(book.hash);
    std::sort(packs.begin(), packs.end());
    return packs;
  }

  // A library of `count` books, each with its copy. The runs quit here work book by book, not
  // page by page: a page each keeps the engine's share small (under the sanitizers it was most
  // of each journey).
  void libraryOf(int count) {
    ASSERT_NO_FATAL_FAILURE(writeBooks(books(), count, 4));
    model().importFiles({books().toStdString()});
    ASSERT_TRUE(quitUntil([&] { return model().importing(); }, 10'000));
    ASSERT_TRUE(quitUntil([&] { return !model().importing(); }));
    ASSERT_TRUE(quitUntil([&] { return catalog().unfinishedJobs == 0; }));
    ASSERT_EQ(catalog().books, count);
  }

  // The backup folder, chosen as the Backups pane's chooser records it.
  void backUpInto(const QString& folder) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray bookmark =
        import::FolderMonitor::bookmark(import::FolderMonitor::canonicalPath(folder.toStdString()));
    model().environment()->database().writer->write([&](DatabaseConnection& c) {
      c.execute("DELETE FROM backup_destination");
      c.execute("INSERT INTO backup_destination (id, bookmark, display_path, scope, automatic, keep) "
                "VALUES ('quit-journey', ?, ?, 'complete', 0, 12)",
                bookmark, folder);
    });
    model().loadBackupDestination();
    ASSERT_EQ(model().backupFolder(), QDir(folder).canonicalPath());
  }

  // A complete backup, from start to end.
  void backUpAll() {
    model().backUp(AppModel::BackupScope::complete);
    ASSERT_TRUE(quitUntil([&] { return model().backupRunning(); }, 10'000));
    ASSERT_TRUE(quitUntil([&] { return !model().backupRunning(); }));
    ASSERT_TRUE(model().backupDone()) << model().lastBackupError().value_or(QString()).toStdString();
  }

  // The newest complete backup in the backup folder.
  QString newestBackup() {
    for (const auto& snapshot : backup::FolderBackup::snapshots(backups()))
      if (snapshot.complete) return snapshot.url;
    return {};
  }

  QTemporaryDir home_;
  // What is plugged into the computer and mounted on it, kept from one start to the next.
  vesk::testing::FakeEspRom unit_;
  vesk::testing::FakeReader usb_;
  hub::testing::StandInLines lines_;
  std::vector<links::ReaderPort> pluggedPorts_;
  std::map<QString, QString> mounted_;  // mount point, UUID
  hub::testing::FakePorts* ports_ = nullptr;  // the running hub's
  hub::testing::FakeVolumes* volumes_ = nullptr;
  std::unique_ptr<shell::VeskApp> app_;
  QPointer<shell::SceneWindow> window_;  // the window deletes itself when closed
};

// What each long run needs, how it starts, when it is under way, and what the next start finds.
struct LongRun {
  const char* name;
  std::function<void(QuitJourney&)> before;
  std::function<void(QuitJourney&)> begin;
  std::function<bool(QuitJourney&)> underWay;
  std::function<void(QuitJourney&)> afterwards;
};

void PrintTo(const LongRun& run, std::ostream* out) { *out << run.name; }

class QuitDuring : public QuitJourney, public ::testing::WithParamInterface<std::tuple<LongRun, QuitBy>> {};

const LongRun longRuns[] = {
    {"AnImport",
     [](QuitJourney& j) { writeBooks(j.books(), 200); },
     [](QuitJourney& j) { j.model().importFiles({j.books().toStdString()}); },
     // Its books stored and some of them prepared: the import waits on the others.
     [](QuitJourney& j) {
       const auto& rows = j.model().importItems();
       return j.model().importing() && std::any_of(rows.begin(), rows.end(), [](const library::ImportItem& row) {
                return row.state == library::ImportItem::State::prepared;
              });
     },
     // What was stored is there, and its preparation is taken up again until every book has its copy.
     [](QuitJourney& j) {
       EXPECT_TRUE(j.originalsKept());
       EXPECT_TRUE(quitUntil([&] { return j.catalog().unfinishedJobs == 0; }));
       EXPECT_EQ(j.catalog().unprepared, 0);
     }},
    {"APreparation",
     // Books whose copies are still to be made when the library opens: an import stopped by a quit.
     [](QuitJourney& j) {
       writeBooks(j.books(), 120);
       j.model().importFiles({j.books().toStdString()});
       ASSERT_TRUE(quitUntil([&] {
         const auto& rows = j.model().importItems();
         return !rows.empty() && std::all_of(rows.begin(), rows.end(), [](const library::ImportItem& row) {
           return row.state != library::ImportItem::State::reading;
         });
       }));
       ASSERT_TRUE(j.quit(QuitBy::menu));
       j.startAgain();
       ASSERT_GT(j.catalog().unfinishedJobs, 20);
     },
     [](QuitJourney&) {},
     [](QuitJourney& j) { return !j.model().preparationProgress().isEmpty(); },
     [](QuitJourney& j) {
       EXPECT_TRUE(quitUntil([&] { return j.catalog().unfinishedJobs == 0; }));
       EXPECT_EQ(j.catalog().unprepared, 0);
     }},
    {"ABackup",
     [](QuitJourney& j) {
       ASSERT_NO_FATAL_FAILURE(j.libraryOf(100));
       j.backUpInto(j.backups());
     },
     [](QuitJourney& j) { j.model().backUp(AppModel::BackupScope::complete); },
     // A backup of a hundred small files can end between two looks: one that ended unseen is
     // asked for again.
     [](QuitJourney& j) {
       if (!j.model().backupRunning()) j.model().backUp(AppModel::BackupScope::complete);
       const auto progress = j.model().backupProgress();
       return j.model().backupRunning() && progress && *progress > 0;
     },
     // The backup left unfinished is no backup: the next one is made whole.
     [](QuitJourney& j) {
       EXPECT_TRUE(j.model().backupFolder().has_value());
       j.backUpAll();
       EXPECT_FALSE(j.newestBackup().isEmpty());
     }},
    {"ACheckOfEveryFile",
     [](QuitJourney& j) { ASSERT_NO_FATAL_FAILURE(j.libraryOf(100)); },
     [](QuitJourney& j) { j.model().checkEveryFile(); },
     // A check of a hundred small files can end before checkEveryFile() returns, when this thread
     // waits for a core meanwhile: one that ended unseen is asked for again.
     [](QuitJourney& j) {
       if (!j.model().backupRunning()) j.model().checkEveryFile();
       return j.model().backupRunning();
     },
     // Checked again, every file is whole.
     [](QuitJourney& j) {
       j.model().checkEveryFile();
       ASSERT_TRUE(quitUntil([&] { return !j.model().backupRunning(); }));
       EXPECT_EQ(j.model().backupStatusMessage(), QStringLiteral("All 100 originals match their fingerprints."));
     }},
    {"ARestore",
     [](QuitJourney& j) {
       ASSERT_NO_FATAL_FAILURE(j.libraryOf(100));
       j.backUpInto(j.backups());
       j.backUpAll();
     },
     [](QuitJourney& j) { j.model().checkBackup(j.newestBackup()); },
     // So can its check (seen on 2 cores under the sanitizers): one that ended unseen is asked for again.
     [](QuitJourney& j) {
       if (j.model().restoreStep() == AppModel::RestoreStep::review) j.model().checkBackup(j.newestBackup());
       return j.model().restoreStep() == AppModel::RestoreStep::check && j.model().restorePercent() > 0;
     },
     // The backup is checked again and merged: nothing to add, nothing lost.
     [](QuitJourney& j) {
       j.model().checkBackup(j.newestBackup());
       ASSERT_TRUE(quitUntil([&] { return j.model().restoreStep() == AppModel::RestoreStep::review; }));
       j.model().restore();
       ASSERT_TRUE(quitUntil([&] { return j.model().restoreStep() == AppModel::RestoreStep::done; }));
       EXPECT_EQ(j.catalog().books, 100);
       j.model().closeRestore();
     }},
    {"ACardSync",
     [](QuitJourney& j) {
       j.knownReaderWithItsCard();
       ASSERT_NO_FATAL_FAILURE(j.libraryOf(100));
     },
     [](QuitJourney& j) { j.mountCard(); },
     [](QuitJourney& j) { return j.copying(); },
     // Synced again, the card holds every book and nothing half written, and the library's record
     // of it is what it holds.
     [](QuitJourney& j) {
       ASSERT_TRUE(quitUntil([&] { return j.synced(); }));
       const sync::CardVolume card(j.card().toStdString());
       const auto inventory = card.inventory();
       ASSERT_TRUE(inventory.catalog);
       EXPECT_EQ(inventory.catalog->entries.size(), 100u);
       EXPECT_EQ(inventory.books.size(), 100u);
       EXPECT_TRUE(std::all_of(inventory.books.begin(), inventory.books.end(),
                               [](const DeviceBook& book) { return book.present && !book.handCopy; }));
       EXPECT_TRUE(QDir(j.card() + QStringLiteral("/vesk/staging")).isEmpty());
       EXPECT_EQ(j.recordedOnReader(), QuitJourney::packsOf(inventory.books));
       EXPECT_EQ(j.unfinishedTransfers(), 0);
     }},
    {"AUsbSync",
     [](QuitJourney& j) { ASSERT_NO_FATAL_FAILURE(j.libraryOf(100)); },
     [](QuitJourney& j) { j.plugReader(); },
     [](QuitJourney& j) { return j.copying(); },
     // Synced again at the next start, the reader holds every book, and the library's record of
     // it is what it holds.
     [](QuitJourney& j) {
       ASSERT_TRUE(quitUntil([&] { return j.synced(); }));
       const auto books = j.onTheReader();
       EXPECT_EQ(books.size(), 100u);
       EXPECT_EQ(j.recordedOnReader(), QuitJourney::packsOf(books));
       EXPECT_EQ(j.unfinishedTransfers(), 0);
     }},
    {"AFirmwareBackup",
     [](QuitJourney& j) { ASSERT_NO_FATAL_FAILURE(j.plugUnitInSetupMode()); },
     [](QuitJourney& j) { j.model().install().backUp(); },
     [](QuitJourney& j) {
       const auto& install = j.model().install();
       return install.step() == firmware::InstallSession::Step::backup && install.progress() > 0;
     },
     // A backup stopped part way is kept nowhere: not in the library, not in Downloads.
     [](QuitJourney& j) {
       const qint64 kept = j.model().environment()->database().writer->read([](DatabaseConnection& c) {
         return c.fetchValue<qint64>("SELECT COUNT(*) FROM firmware_backup").value_or(0);
       });
       EXPECT_EQ(kept, 0);
       EXPECT_TRUE(QDir(j.downloads()).isEmpty());
       EXPECT_FALSE(j.model().install().backup());
     }},
};

TEST_P(QuitDuring, ExitsAndTheNextStartOpensTheLibrary) {
  // Named, not bound: clang 14 can't capture a structured binding.
  const LongRun& run = std::get<0>(GetParam());
  const QuitBy by = std::get<1>(GetParam());
  start();
  ASSERT_NO_FATAL_FAILURE(run.before(*this));
  run.begin(*this);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(quitUntil([&] { return run.underWay(*this); })) << "the run was never under way";
  const qint64 stored = catalog().books;
  ASSERT_TRUE(quit(by));

  startAgain();
  ASSERT_FALSE(HasFailure());
  EXPECT_GE(catalog().books, stored);
  run.afterwards(*this);
}

std::string nameOf(const ::testing::TestParamInfo<std::tuple<LongRun, QuitBy>>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == QuitBy::menu ? "QuitFromTheMenu" : "EndOfSession");
}

// A quit asked while a merge or a replacement is applied, its sheet open over Settings, which
// can't close then: the sheet says vesk quits, the restore stops where it safely can (or ends),
// and vesk exits. The next start finds the backup brought back whole or not at all.
class QuitDuringARestore : public QuitJourney,
                           public ::testing::WithParamInterface<std::tuple<AppModel::RestoreHow, QuitBy>> {};

TEST_P(QuitDuringARestore, StopsItAndExits) {
  const AppModel::RestoreHow how = std::get<0>(GetParam());
  const QuitBy by = std::get<1>(GetParam());
  start();
  ASSERT_NO_FATAL_FAILURE(libraryOf(60));
  ASSERT_NO_FATAL_FAILURE(backUpInto(backups()));
  ASSERT_NO_FATAL_FAILURE(backUpAll());
  const QString backup = newestBackup();
  ASSERT_FALSE(backup.isEmpty());
  // A new library, which lacks every book of the backup.
  ASSERT_TRUE(quit(QuitBy::menu));
  const QString root = library::LibraryLocation::defaultLocation().root;
  ASSERT_TRUE(QDir(root).removeRecursively());
  startAgain();
  ASSERT_EQ(catalog().books, 0);

  QPointer<shell::SceneWindow> settings = app_->openWindow(shell::scene::settings);
  ASSERT_TRUE(settings);
  model().checkBackup(backup);  // what the sheet's chooser leads to
  QPointer<QDialog> sheet;
  ASSERT_TRUE(until([&] {
    sheet = settings->findChild<QDialog*>(QStringLiteral("restoreSheet"));
    return sheet && sheet->isVisible() && model().restoreStep() == AppModel::RestoreStep::review;
  }));
  const auto buttonOf = [&](const QString& text) -> QAbstractButton* {
    for (auto* button : sheet->findChildren<QAbstractButton*>())
      if (button->isVisible() && button->text() == text) return button;
    return nullptr;
  };
  if (how == AppModel::RestoreHow::replace) {
    QAbstractButton* option = buttonOf(QStringLiteral("Replace this library with the backup"));
    ASSERT_TRUE(option);
    QTest::mouseClick(option, Qt::LeftButton, Qt::NoModifier, QPoint(8, option->height() / 2));
    ASSERT_EQ(model().restoreHow(), AppModel::RestoreHow::replace);
  }
  QPointer<QAbstractButton> confirm = buttonOf(how == AppModel::RestoreHow::merge ? QStringLiteral("Merge 60 Books")
                                                                                   : QStringLiteral("Replace Library"));
  ASSERT_TRUE(confirm);
  QAction* quitting = menuItem(QStringLiteral("Quit vesk"));
  ASSERT_TRUE(quitting);

  bool applying = false, saidQuitting = false;
  ASSERT_TRUE(quit(by, [&] {
    QTest::mouseClick(confirm, Qt::LeftButton, Qt::NoModifier, confirm->rect().center());
    applying = model().restoreApplying();
    if (by == QuitBy::menu)
      quitting->trigger();
    else
      QCoreApplication::quit();  // what the desktop and the signals that end a process ask
    saidQuitting = sheet && sheet->isVisible() && buttonOf(QStringLiteral("Quitting…"));
  }));
  EXPECT_TRUE(applying) << "the quit came after the restore";
  EXPECT_TRUE(saidQuitting);

  startAgain();
  const Catalog after = catalog();
  EXPECT_TRUE(after.books == 0 || after.books == 60) << after.books << " books";
  EXPECT_TRUE(originalsKept());
  EXPECT_TRUE(backup::unfinishedRestoreObjects(root).empty());
}

std::string restoreNameOf(const ::testing::TestParamInfo<std::tuple<AppModel::RestoreHow, QuitBy>>& info) {
  return std::string(std::get<0>(info.param) == AppModel::RestoreHow::merge ? "AMerge" : "AReplacement") +
         (std::get<1>(info.param) == QuitBy::menu ? "QuitFromTheMenu" : "EndOfSession");
}

INSTANTIATE_TEST_SUITE_P(Restores, QuitDuringARestore,
                         ::testing::Combine(::testing::Values(AppModel::RestoreHow::merge, AppModel::RestoreHow::replace),
                                            ::testing::Values(QuitBy::menu, QuitBy::session)),
                         restoreNameOf);

// How a person presses a key: once, or held down. A desktop repeats a key while it is down, about
// every 40 ms after the first half second, and so for a quick press that a busy desktop lets go of
// late; each repeat goes to the window that has the keys by then. Qt flags some repeats; the others
// come as a release and a press at the same moment.
enum class Press { once, held };

// One key event as the desktop sends it, at its time: a press goes to the shortcuts first.
void keyAt(QWidget* to, bool press, Qt::Key key, Qt::KeyboardModifiers modifiers, ulong at, bool repeat) {
  if (press && qt_sendShortcutOverrideEvent(to, at, key, modifiers, QString(), repeat)) return;
  QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers, QString(), repeat);
  event.setTimestamp(at);
  QApplication::sendEvent(to, &event);
}

// The application's window commands from the keyboard.
class WindowKeys : public QuitJourney {
 public:
  // Keys as a person's go: to the window that is active, at its focus. The repeats of a held key
  // go to whichever window is active as each comes; when the active one has closed, a desktop
  // gives the keys to a window left.
  void keysTo(QWidget* window, const QKeySequence& keys, Press press = Press::once) {
    ASSERT_TRUE(window);
    ASSERT_FALSE(keys.isEmpty());
    const Qt::Key key = keys[0].key();
    const Qt::KeyboardModifiers modifiers = keys[0].keyboardModifiers();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto target = [&]() -> QWidget* {
      QWidget* active = QApplication::activeWindow();
      if (!active) {
        for (shell::SceneWindow* w : app_->windows())
          if (w->isVisible()) active = w;
        if (!active) return nullptr;
        active->activateWindow();
        if (!QTest::qWaitForWindowActive(active)) return nullptr;
      }
      QWidget* focus = QApplication::focusWidget();
      return focus && focus->window() == active ? focus : active;
    };
    QWidget* first = target();
    ASSERT_TRUE(first);
    if (press == Press::once) return QTest::keyClick(first, key, modifiers);
    static ulong clock = 1'000'000;
    ulong at = clock += 10'000;
    keyAt(first, true, key, modifiers, at, false);
    at += 500;
    for (int repeat = 0; repeat < 12; ++repeat) {
      QTest::qWait(40);
      at += 40;
      QWidget* to = target();
      if (!to) continue;
      if (repeat % 2) {
        keyAt(to, true, key, modifiers, at, true);
      } else {
        keyAt(to, false, key, modifiers, at, false);
        keyAt(to, true, key, modifiers, at, false);
      }
    }
    if (QWidget* to = target()) keyAt(to, false, key, modifiers, at + 20, false);
  }

  std::vector<shell::SceneWindow*> libraryWindows() {
    std::vector<shell::SceneWindow*> open;
    for (shell::SceneWindow* w : app_->windows())
      if (w->sceneId() == shell::scene::main && w->isVisible()) open.push_back(w);
    return open;
  }

  // Settings, opened from the library window with its shortcut.
  QPointer<shell::SceneWindow> openSettings() {
    keysTo(window_, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    return app_->window(shell::scene::settings);
  }
};

// New Window (Ctrl+N) in Settings once the last library window has closed, with an import
// under way or not, pressed once or held: exactly one library window opens, and vesk goes on.
class NewWindowFromSettings : public WindowKeys, public ::testing::WithParamInterface<std::tuple<bool, Press>> {};

TEST_P(NewWindowFromSettings, OpensOneLibraryWindow) {
  const auto [importing, press] = GetParam();
  start();
  if (importing) {
    ASSERT_NO_FATAL_FAILURE(writeBooks(books(), 200));
    model().importFiles({books().toStdString()});
    ASSERT_TRUE(until([&] { return model().importing() && !model().importItems().empty(); }, 10'000));
  }
  QPointer<shell::SceneWindow> settings = openSettings();
  ASSERT_TRUE(settings);
  // File ▸ Close (Ctrl+W on a desktop; the test platform binds Close to another key).
  QAction* close = menuItem(QStringLiteral("Close"));
  ASSERT_TRUE(close);
  close->trigger();
  ASSERT_TRUE(until([&] { return libraryWindows().empty(); }, 10'000));

  ASSERT_NO_FATAL_FAILURE(keysTo(settings, QKeySequence(Qt::CTRL | Qt::Key_N), press));
  // Whatever else it would open, or a quit it would set off, comes within this time.
  until([] { return false; }, 1'000);
  const auto open = libraryWindows();
  EXPECT_EQ(open.size(), 1u);
  EXPECT_FALSE(model().quitting());
  EXPECT_TRUE(settings && settings->isVisible());
  if (!open.empty()) window_ = open.front();
}

// Close held down in the library window closes that window alone: Settings stays, and vesk goes on.
TEST_F(WindowKeys, CloseHeldDownClosesOneWindow) {
  start();
  QPointer<shell::SceneWindow> settings = openSettings();
  ASSERT_TRUE(settings);
  QAction* close = menuItem(QStringLiteral("Close"));
  ASSERT_TRUE(close);
  ASSERT_NO_FATAL_FAILURE(keysTo(window_, close->shortcut(), Press::held));
  until([] { return false; }, 500);
  EXPECT_TRUE(libraryWindows().empty());
  EXPECT_TRUE(settings && settings->isVisible());
  EXPECT_FALSE(model().quitting());
  if (!settings || !settings->isVisible()) {
    // No window left to quit from: the quit that the last window's close asks for.
    quit(QuitBy::session);
    return;
  }
  // The fixture's quit goes through a library window's menu.
  ASSERT_NO_FATAL_FAILURE(keysTo(settings, QKeySequence(Qt::CTRL | Qt::Key_N)));
  ASSERT_EQ(libraryWindows().size(), 1u);
  window_ = libraryWindows().front();
}

INSTANTIATE_TEST_SUITE_P(Presses, NewWindowFromSettings,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(Press::once, Press::held)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, Press>>& info) {
                           return std::string(std::get<0>(info.param) ? "WhileAnImportRuns" : "WithNothingRunning") +
                                  (std::get<1>(info.param) == Press::once ? "PressedOnce" : "HeldDown");
                         });

INSTANTIATE_TEST_SUITE_P(LongRuns, QuitDuring,
                         ::testing::Combine(::testing::ValuesIn(longRuns),
                                            ::testing::Values(QuitBy::menu, QuitBy::session)),
                         nameOf);

}  // namespace
}  // namespace vesk::app
