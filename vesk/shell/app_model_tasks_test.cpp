#include "vesk/shell/app_model.h"

#include "vesk/backup/backup_files.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/library/durable_file.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/platform/system_events.h"
#include "vesk/shell/quit_gate.h"
#include "vesk/shell/shell_test_library.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace vesk::shell::test {
namespace {

using namespace std::chrono_literals;

class Tasks : public ModelLibrary {
 protected:
  void SetUp() override {
    ModelLibrary::SetUp();
    ASSERT_TRUE(backups_.isValid());
    open();
    addBook(environment_->database(), QStringLiteral("emma"), QStringLiteral("Emma"), 1);
  }
  // Moves time on in steps, letting what falls due run.
  void pass(std::chrono::milliseconds total, std::chrono::milliseconds step = 100ms) {
    for (auto t = 0ms; t < total; t += step) {
      clock_->advance(step);
      processEvents();
    }
  }
  void useDestination(int keep = 12) {
    const QByteArray bookmark = import::FolderMonitor::bookmark(import::FolderMonitor::canonicalPath(backups_.path().toStdString()));
    environment_->database().writer->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO backup_destination (id, bookmark, display_path, scope, automatic, keep) "
                "VALUES ('d', ?, ?, 'complete', 1, ?)",
                bookmark, backups_.path(), qint64{keep});
    });
  }
  // The model started, once the opening's listing of the chosen folder, made on a worker, has come.
  AppModel& startListed() {
    AppModel& model = startModel();
    QSignalSpy read(&model, &AppModel::backupDestinationRead);
    if (model.backupFolder() && model.backupFolderFound()) {
      EXPECT_TRUE(processEventsUntil([&] { return !read.isEmpty(); }));
    }
    return model;
  }
  std::size_t revisions() const {
    return backup::CatalogRevisions::revisions(backup::CatalogRevisions::folderIn(environment_->location().root)).size();
  }
  QTemporaryDir backups_;
};

TEST_F(Tasks, BurstOfChangesAsksForCopiesOnceHalfASecondAfterTheLast) {
  AppModel& model = startModel();
  QSignalSpy requested(&model, &AppModel::preparationRequested);
  pass(1s);
  requested.clear();
  QSignalSpy snapshots(&model, &AppModel::snapshotChanged);
  for (int i = 0; i < 10; ++i) {
    const int before = snapshots.count();
    model.setReadingStatus(i % 2 ? library::ReadingStatus::reading : library::ReadingStatus::paused, QStringLiteral("emma"));
    ASSERT_TRUE(processEventsUntil([&] { return snapshots.count() > before; }));
    clock_->advance(30ms);
    processEvents();
  }
  EXPECT_EQ(requested.count(), 0);
  pass(400ms, 10ms);  // 0.47 s after the last change
  EXPECT_EQ(requested.count(), 0);
  // The burst asks once; the catalog writes of what that request prepares arrive from the
  // observation's own thread and may ask once more after their own pause.
  pass(2s, 10ms);
  EXPECT_GE(requested.count(), 1);
  EXPECT_LE(requested.count(), 2);
}

TEST_F(Tasks, HourlyRevisionAndBackupCheckComeTenMinutesAfterStart) {
  useDestination();
  // A revision that already holds the book, taken 50 minutes before.
  environment_->revisions().take("When vesk opened", clock_->now().addSecs(-3000));
  AppModel& model = startModel();
  ASSERT_TRUE(model.backupFolder());
  EXPECT_TRUE(model.autoBackup());
  pass(599s, 1s);
  EXPECT_EQ(revisions(), 1u);
  EXPECT_FALSE(model.backupRunning() || model.backupDone());
  pass(1s, 1s);
  // Taken on another thread.
  EXPECT_TRUE(processEventsUntil([&] { return revisions() == 2u; }));
  ASSERT_TRUE(processEventsUntil([&] { return model.backupDone(); }));
  ASSERT_EQ(model.backupSnapshots().size(), 1u);
  EXPECT_TRUE(model.backupSnapshots().front().complete);
  EXPECT_TRUE(model.backupMessage()->startsWith(QStringLiteral("Snapshot saved and every file re-read: ")));
}

// A backup folder that already holds another library's backup: this library isn't backed up by
// it, so its own first backup comes with the first check after start.
TEST_F(Tasks, AnotherLibrarysBackupInTheFolderDoesntCountForThisOne) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  QString theirs;
  {
    AppDatabase other = AppDatabase::open(elsewhere.path());
    library::ObjectStore objects(elsewhere.path().toStdString());
    theirs = backup::FolderBackup(other, objects, *clock_).make(backup::FolderBackup::Scope::complete, backups_.path())
                 .snapshot.url;
  }
  ASSERT_EQ(backup::FolderBackup::snapshots(backups_.path()).size(), 1u);
  useDestination();
  AppModel& model = startModel();
  ASSERT_TRUE(model.backupFolder());
  EXPECT_TRUE(model.backupSnapshots().empty());
  pass(600s, 1s);
  ASSERT_TRUE(processEventsUntil([&] { return model.backupDone(); }));
  ASSERT_EQ(model.backupSnapshots().size(), 1u);
  EXPECT_NE(model.backupSnapshots().front().url, theirs);
  EXPECT_TRUE(QFileInfo::exists(theirs)) << "another library's backup is never pruned";
}

TEST_F(Tasks, BooksAddedSinceTheNewestRevisionAreCoveredSoonAndAtQuit) {
  using Newest = std::pair<QString, qint64>;
  const auto newest = [&] {
    const auto list = backup::CatalogRevisions::revisions(backup::CatalogRevisions::folderIn(environment_->location().root));
    return list.empty() ? Newest() : Newest(list.front().reason, list.front().books);
  };
  AppModel& model = startModel();
  pass(4s);
  EXPECT_EQ(revisions(), 0u);
  pass(2s);
  EXPECT_TRUE(processEventsUntil([&] { return newest() == Newest("After adding books", 1); }));

  // An import of two more: one revision once it has settled.
  addBook(environment_->database(), QStringLiteral("persuasion"), QStringLiteral("Persuasion"), 2);
  ASSERT_TRUE(processEventsUntil([&] { return model.books().size() == 2; }));
  pass(2s);
  addBook(environment_->database(), QStringLiteral("middlemarch"), QStringLiteral("Middlemarch"), 3);
  ASSERT_TRUE(processEventsUntil([&] { return model.books().size() == 3; }));
  pass(6s);
  EXPECT_TRUE(processEventsUntil([&] { return newest() == Newest("After adding books", 3); }));
  EXPECT_EQ(revisions(), 2u);

  // A change that adds no book waits for the quit.
  model.createCollection(QStringLiteral("Favourites"), {QStringLiteral("emma")});
  ASSERT_TRUE(processEventsUntil([&] { return !model.collections().empty(); }));
  pass(10s);
  EXPECT_EQ(revisions(), 2u);
  // The quit holds the loop's end until the revision is taken and then the log closed (the
  // loop goes on meanwhile): both are done when the application says it is about to quit.
  const QString catalog = environment_->location().root + "/library.sqlite";
  std::optional<Newest> atQuit;
  bool logGone = false;
  const auto seen = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [&] {
    atQuit = newest();
    logGone = !QFile::exists(catalog + "-wal") && !QFile::exists(catalog + "-shm");
  });
  new QuitGate(model);
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });  // a second request while it closes
  EXPECT_EQ(QCoreApplication::exec(), 0);
  QObject::disconnect(seen);
  EXPECT_EQ(atQuit, Newest("When vesk quit", 3));
  EXPECT_TRUE(logGone);
  EXPECT_EQ(revisions(), 3u);
  // Nothing changed since: no other.
  clock_->advance(1s);
  model.closeLibrary();
  EXPECT_EQ(revisions(), 3u);
}

// A backup drive unplugged: its folder is gone, or, where the folder was the drive's own mount
// point, an empty folder of the disk under it stands at its path. Either way no backup writes
// there: Back Up Now says the folder can't be found, whether the drive went before the press or
// during the run; automatic backups wait for it, and the first turn after it is back backs up
// into it.
TEST_F(Tasks, ABackupFolderThatIsGoneIsWaitedForAndNeverMadeAgain) {
  struct Recorder : Announcer {
    std::vector<QString> said;
    void announce(const QString& text) override { said.push_back(text); }
  };
  auto recorder = std::make_shared<Recorder>();
  services_.hooks.announcer = recorder;
  useDestination();
  AppModel& model = startModel();
  model.backUp(AppModel::BackupScope::complete);
  ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
  ASSERT_TRUE(model.backupDone());
  EXPECT_TRUE(model.backupFolderFound());
  const QString folder = *model.backupFolder();
  const QString told = "The backup folder “" + folder + "” can’t be found. Connect its drive, or choose another folder.";
  // The drive takes the folder and its backups with it, and brings them back.
  const QString away = folder + ".unplugged";
  bool unplugged = false;
  const auto unplug = [&](bool leavesMountPoint) {
    ASSERT_TRUE(QDir().rename(folder, away));
    if (leavesMountPoint) {
      ASSERT_TRUE(QDir().mkdir(folder));
    }
    unplugged = true;
  };
  const auto plugIn = [&] {
    QDir().rmdir(folder);
    ASSERT_TRUE(QDir().rename(away, folder));
    unplugged = false;
  };
  // Nothing at all, not even a folder, a mark or a lock.
  const auto nothingWritten = [&] {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
  };

  struct Case {
    const char* name;
    bool duringTheRun;
    bool leavesMountPoint;
  };
  for (const Case c : {Case{"gone before Back Up Now", false, false}, Case{"gone while it runs", true, false},
                       Case{"mount point left before Back Up Now", false, true},
                       Case{"mount point left while it runs", true, true}}) {
    SCOPED_TRACE(c.name);
    recorder->said.clear();
    if (unplugged) plugIn();
    clock_->advance(1s);
    QMetaObject::Connection whileRunning;
    if (c.duringTheRun)
      whileRunning = QObject::connect(&model, &AppModel::backupRunningChanged, [&] {
        if (model.backupRunning()) unplug(c.leavesMountPoint);
      });
    else
      unplug(c.leavesMountPoint);
    model.backUp(AppModel::BackupScope::complete);
    ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
    QObject::disconnect(whileRunning);
    EXPECT_EQ(QFileInfo::exists(folder), c.leavesMountPoint) << "made again";
    EXPECT_TRUE(nothingWritten());
    EXPECT_FALSE(model.backupFolderFound());
    EXPECT_FALSE(model.lastBackupError()) << "a folder that is gone is no failure of the backup: it is waited for";
    EXPECT_EQ(recorder->said, std::vector<QString>{told});
    EXPECT_TRUE(model.backupSnapshots().empty());
    EXPECT_EQ(environment_->database().writer->read([](DatabaseConnection& conn) {
      return conn.fetchValue<qint64>("SELECT count(*) FROM backup_destination WHERE last_error IS NULL");
    }),
              1);
  }

  // Automatic backups fall due every ten minutes and find nothing to back up into.
  pass(3h, 10s);
  EXPECT_TRUE(nothingWritten());
  EXPECT_FALSE(model.backupRunning());
  EXPECT_FALSE(model.lastBackupError());
  EXPECT_FALSE(model.backupFolderFound());

  // The drive is back with its backup, now over two hours old: the next turn backs up beside it.
  plugIn();
  pass(600s, 10s);
  ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning() && model.backupSnapshots().size() == 2u; }));
  EXPECT_TRUE(model.backupFolderFound());
  EXPECT_TRUE(model.backupSnapshots().front().complete);
  EXPECT_FALSE(model.lastBackupError());
}

// A chosen folder of a dozen backups on a slow drive takes long to list: the opening reads the
// folder's row at once, as the window shows, and lists its backups on a worker. What they tell
// (here, a backup ended by a kill once it was complete) waits for them, and a check asked for
// before they come checks the newest of them all the same.
TEST_F(Tasks, TheOpeningListsTheChosenFolderOffTheMainThread) {
  useDestination();
  environment_->database().writer->write(
      [](DatabaseConnection& c) { c.execute("UPDATE backup_destination SET automatic = 0"); });
  {
    AppModel& model = startModel();
    for (int i = 0; i < 3; ++i) {
      clock_->advance(1min);
      model.backUp(AppModel::BackupScope::complete);
      ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
    }
    ASSERT_EQ(model.backupSnapshots().size(), 3u);
    model_.reset();
  }
  environment_->database().writer->write([&](DatabaseConnection& c) {
    c.execute("UPDATE backup_destination SET backup_started_at = ?", clock_->now().addSecs(-1));
  });
  for (const bool checkAtOnce : {false, true}) {
    SCOPED_TRACE(checkAtOnce ? "a check asked for at once" : "left alone");
    AppModel& model = startModel();
    EXPECT_EQ(model.backupFolder(), backups_.path());
    EXPECT_TRUE(model.backupFolderFound());
    EXPECT_TRUE(model.backupSnapshots().empty()) << "the folder was listed on the main thread";
    EXPECT_EQ(model.backupMessage(), std::nullopt) << "told before the backups were read";
    if (checkAtOnce) {
      model.checkEveryFile();
      ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
      ASSERT_TRUE(model.snapshotCheck());
      EXPECT_EQ(model.snapshotCheck()->snapshot, model.backupSnapshots().front().url);
      EXPECT_TRUE(model.snapshotCheck()->whole());
    } else {
      ASSERT_TRUE(processEventsUntil([&] { return model.backupSnapshots().size() == 3u; }));
      // The last backup, complete when it was stopped, finished all the same: nothing is said.
      EXPECT_EQ(model.backupMessage(), std::nullopt);
    }
    model_.reset();
  }
}

// A backup or a check ended by the end of vesk is told at the opening that follows, once, and
// only while the backup folder is there: not again at the next opening, nor when the drive
// comes back after it went.
TEST_F(Tasks, ARunStoppedByTheEndOfVeskIsToldOnceAtTheOpeningThatFollows) {
  useDestination();
  environment_->database().writer->write(
      [](DatabaseConnection& c) { c.execute("UPDATE backup_destination SET automatic = 0"); });
  const QString folder = backups_.path();
  const QString away = folder + ".unplugged";
  struct Case {
    const char* name;
    const char* mark;
    std::optional<QString> told;
  };
  const Case cases[] = {
      {"a check", "check_started_at", "The check was stopped before it finished."},
      {"a backup", "backup_started_at", "The last backup was stopped before it finished. Back Up Now to make one."},
  };
  for (const Case& c : cases)
    for (const bool goneAtOpening : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (goneAtOpening ? ", the drive gone at the opening" : ""));
      clock_->advance(1h);
      environment_->database().writer->write([&](DatabaseConnection& conn) {
        conn.execute(std::string("UPDATE backup_destination SET ") + c.mark + " = ?", clock_->now());
      });
      if (goneAtOpening) {
        ASSERT_TRUE(QDir().rename(folder, away));
      }
      AppModel& model = startListed();
      EXPECT_EQ(model.backupFolderFound(), !goneAtOpening);
      EXPECT_EQ(model.backupMessage(), goneAtOpening ? std::nullopt : c.told);
      if (!goneAtOpening) {
        ASSERT_TRUE(QDir().rename(folder, away));
        model.lookAgainForBackupFolder();
        EXPECT_FALSE(model.backupFolderFound());
      }
      ASSERT_TRUE(QDir().rename(away, folder));
      model.lookAgainForBackupFolder();  // a folder come back is listed off the main thread
      EXPECT_TRUE(processEventsUntil([&] { return model.backupFolderFound(); }));
      EXPECT_EQ(model.backupMessage(), std::nullopt) << "told again when the drive is back";
      model_.reset();
      EXPECT_EQ(startListed().backupMessage(), std::nullopt) << "told again at the next opening";
      model_.reset();
    }
}

// A backup refused for room, then, with room made, one ended by a kill as it copied: the next
// opening tells the stop, not the refusal, which went with the stopped run's start. And the stop
// is no longer told while the next backup runs.
TEST_F(Tasks, ARunStoppedAfterARefusalIsToldAsStoppedAndNotWhileTheNextRuns) {
  useDestination();
  environment_->database().writer->write(
      [](DatabaseConnection& c) { c.execute("UPDATE backup_destination SET automatic = 0"); });
  const QByteArray bytes(64 << 10, 'e');
  addBook(environment_->database(), "persuasion", "Persuasion", 2,
          QString::fromStdString(environment_->objects().put(
              std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size())),
              library::ObjectStore::Kind::originals)));
  // Each copy into the backup folder waits, while `held`, as a slow drive would, and then fails
  // with `fault`.
  std::atomic<bool> held = false, copying = false;
  std::atomic<int> fault = 0;
  const std::string destination = backups_.path().toStdString();
  library::setWriteFault([&](const std::filesystem::path& path) {
    if (!path.string().starts_with(destination)) return 0;
    copying = true;
    while (held) std::this_thread::yield();
    return fault.load();
  });
  backup::setFreeRoom([](const QString&) { return std::optional<std::int64_t>(0); });
  struct Lifted {
    ~Lifted() {
      library::setWriteFault({});
      backup::setFreeRoom({});
    }
  } lifted;

  {
    AppModel& model = startModel();
    model.backUp(AppModel::BackupScope::complete);
    ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
    ASSERT_TRUE(model.lastBackupError());
    EXPECT_TRUE(model.lastBackupError()->contains("more free space")) << model.lastBackupError()->toStdString();

    backup::setFreeRoom({});
    held = true;
    clock_->advance(1min);
    model.backUp(AppModel::BackupScope::complete);
    ASSERT_TRUE(processEventsUntil([&] { return copying.load(); }));
    EXPECT_FALSE(model.lastBackupError());
    // Killed as it copies: the model goes with nothing told, and the run's end reaches nobody.
    model_.reset();
    fault = EIO;
    held = false;
    ASSERT_TRUE(processEventsUntil([&] { return environment_.use_count() == 1; }));
  }

  AppModel& model = startListed();
  EXPECT_EQ(model.lastBackupError(), std::nullopt);
  EXPECT_EQ(model.backupMessage(), "The last backup was stopped before it finished. Back Up Now to make one.");
  held = true;
  copying = false;
  fault = 0;
  clock_->advance(1min);
  model.backUp(AppModel::BackupScope::complete);
  ASSERT_TRUE(processEventsUntil([&] { return copying.load(); }));
  EXPECT_TRUE(model.backupRunning());
  EXPECT_EQ(model.backupMessage(), std::nullopt);
  held = false;
  ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
  EXPECT_TRUE(model.backupDone()) << model.lastBackupError().value_or(QString()).toStdString();
}

// The folder at the chosen path is taken when it is the one chosen: by its identity, or by the
// mark its backups leave in it where the system numbers its drive anew at each mount. A bookmark
// of an earlier version that keeps no identity takes the folder there when it holds this
// library's backups. Choosing the folder again takes the one there now.
TEST_F(Tasks, TheBackupFolderIsKnownByItsIdentityOrItsMark) {
  const QString folder = QDir(backups_.path()).filePath(QStringLiteral("Drive"));
  ASSERT_TRUE(QDir().mkdir(folder));
  const std::string canonical = import::FolderMonitor::canonicalPath(folder.toStdString());
  const QByteArray pathOnly = QByteArrayLiteral("{\"path\":\"") + QByteArray::fromStdString(canonical) + "\"}";
  const QByteArray identified = import::FolderMonitor::bookmark(canonical);
  const QByteArray renumbered = QByteArrayLiteral("{\"path\":\"") + QByteArray::fromStdString(canonical) +
                                "\",\"identity\":\"0:12345\"}";
  const QString libraryID = environment_->database().writer->read([](DatabaseConnection& c) { return backup::FolderBackup::libraryID(c); });
  const QString mark = QDir(folder).filePath(".vesk-destination-" + libraryID);
  environment_->database().writer->write([&](DatabaseConnection& c) {
    c.execute("INSERT INTO backup_destination (id, bookmark, display_path, scope, automatic, keep) "
              "VALUES ('d', ?, ?, 'complete', 0, 12)",
              pathOnly, folder);
  });
  const auto useBookmark = [&](const QByteArray& bookmark) {
    environment_->database().writer->write(
        [&](DatabaseConnection& c) { c.execute("UPDATE backup_destination SET bookmark = ?", bookmark); });
  };
  services_.hooks.chooseDestination = [&](const QString&, const QString&) { return std::optional(folder); };
  AppModel& model = startModel();
  const auto backUpNow = [&] {
    clock_->advance(1s);
    model.loadBackupDestination();
    const std::size_t before = backup::FolderBackup::snapshots(folder).size();
    model.backUp(AppModel::BackupScope::complete);
    EXPECT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
    return backup::FolderBackup::snapshots(folder).size() > before;
  };

  struct Case {
    const char* name;
    QByteArray bookmark;
    std::function<void()> before;
    bool found;
  };
  const Case cases[] = {
      {"an earlier version's bookmark without identity, the folder holding none of this library's backups", pathOnly,
       [] {}, false},
      {"the same, the folder holding one",
       pathOnly,
       [&] { environment_->backups().make(backup::FolderBackup::Scope::complete, folder); },
       true},
      {"an earlier version's bookmark with the folder's identity", identified, [] {}, true},
      {"a drive numbered anew, with the mark its backup left", renumbered, [] {}, true},
      {"the same with the mark of another choice",
       renumbered,
       [&] {
         QFile other(mark);
         ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
         other.write("e");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useBookmark(c.bookmark);
    c.before();
    const auto entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(backUpNow(), c.found);
    EXPECT_EQ(model.backupFolderFound(), c.found);
    if (c.found) {
      EXPECT_TRUE(model.backupDone());
      QFile written(mark);
      ASSERT_TRUE(written.open(QIODevice::ReadOnly));
      EXPECT_EQ(written.readAll(), "d");
    } else {
      EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries)
          << "nothing written into a folder that isn't the one chosen";
      EXPECT_TRUE(model.backupSnapshots().empty());
    }
  }

  // Moved away and another folder made at its path: choosing the path again takes the new one.
  ASSERT_TRUE(QDir().rename(folder, folder + ".old"));
  ASSERT_TRUE(QDir().mkdir(folder));
  useBookmark(identified);
  model.loadBackupDestination();
  EXPECT_FALSE(model.backupFolderFound());
  model.chooseBackupFolder();
  ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
  EXPECT_TRUE(model.backupFolderFound());
  EXPECT_EQ(backup::FolderBackup::snapshots(folder).size(), 1u);
  EXPECT_EQ(model.backupSnapshots().size(), 1u);
}

// A drive that comes or goes is seen at once by what shows the backup folder, not at the
// automatic backup's next turn ten minutes later.
TEST_F(Tasks, ADriveThatComesOrGoesIsSeenAtOnce) {
  useDestination();
  AppModel& model = startModel();
  model.backUp(AppModel::BackupScope::complete);
  ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
  ASSERT_EQ(model.backupSnapshots().size(), 1u);
  const QString folder = *model.backupFolder();
  const SystemEvents::Mount drive{folder, QStringLiteral("8:17"), QStringLiteral("ext4"), QStringLiteral("/dev/sdb1")};

  ASSERT_TRUE(QDir().rename(folder, folder + ".unplugged"));
  ASSERT_TRUE(QDir().mkdir(folder));
  emit environment_->systemEvents().mountRemoved(drive);
  EXPECT_TRUE(processEventsUntil([&] { return !model.backupFolderFound(); }));
  EXPECT_TRUE(model.backupSnapshots().empty());

  ASSERT_TRUE(QDir().rmdir(folder));
  ASSERT_TRUE(QDir().rename(folder + ".unplugged", folder));
  emit environment_->systemEvents().mountAdded(drive);
  EXPECT_TRUE(processEventsUntil([&] { return model.backupFolderFound(); }));
  EXPECT_EQ(model.backupSnapshots().size(), 1u);
}

TEST(BackupDue, OnlyAfterMoreThanTwoHours) {
  const QDateTime now = ManualClock::defaultStart();
  EXPECT_TRUE(AppModel::backupDue(std::nullopt, now));
  EXPECT_FALSE(AppModel::backupDue(now.addSecs(-7200), now));
  EXPECT_TRUE(AppModel::backupDue(now.addSecs(-7201), now));
}

TEST_F(Tasks, ThirteenthBackupPrunesTheOldest) {
  useDestination(12);
  AppModel& model = startModel();
  std::optional<QString> oldest;
  for (int i = 0; i < 13; ++i) {
    model.backUp(AppModel::BackupScope::complete);
    ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
    ASSERT_TRUE(model.backupDone()) << model.lastBackupError().value_or(QString()).toStdString();
    if (!oldest) oldest = model.backupSnapshots().back().url;
    clock_->advance(1s);
  }
  const auto& kept = model.backupSnapshots();
  EXPECT_EQ(kept.size(), 12u);
  EXPECT_TRUE(std::none_of(kept.begin(), kept.end(), [&](const auto& s) { return s.url == *oldest; }));
}

// A backup that lacks a book's original finished: it is no failure, and what it lacks is kept with
// the catalog, told the same way after vesk starts again, until a backup holds it.
TEST_F(Tasks, ABackupWithoutABooksOriginalSaysWhichAndKeepsItAcrossARestart) {
  // "Emma" has a catalog row but no file in the store.
  useDestination();
  AppModel* model = &startModel();
  std::vector<std::size_t> listedWhenDone;
  QObject::connect(model, &AppModel::backupRunningChanged, [&] {
    if (!model->backupRunning()) listedWhenDone.push_back(model->backupSnapshots().size());
  });
  model->backUp(AppModel::BackupScope::complete);
  ASSERT_TRUE(processEventsUntil([&] { return !model->backupRunning(); }));
  EXPECT_EQ(listedWhenDone, std::vector<std::size_t>{1});
  EXPECT_TRUE(model->backupDone());
  const QString text = "The backup finished without the original of 1 book, missing from this computer’s library: "
                       "“Emma”. Add its file again.";
  const QString emma = QString::fromLatin1(QCryptographicHash::hash("emma", QCryptographicHash::Sha256).toHex());
  const auto stored = [&] {
    return environment_->database().writer->read([](DatabaseConnection& c) {
      return c.fetchValues<QString>(
          "SELECT coalesce(last_error, '-') || ' | ' || coalesce(left_out, '-') || ' | ' || coalesce(left_out_entries, '-') "
          "FROM backup_destination");
    });
  };
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a restart" : "as the backup ends");
    if (restarted) {
      model_.reset();
      processEvents();
      model = &startModel();
    }
    ASSERT_TRUE(processEventsUntil([&] { return model->backupLeftOutText().has_value(); }));
    EXPECT_FALSE(model->lastBackupError()) << "a backup that finished didn't fail";
    ASSERT_TRUE(model->backupFolder());
    EXPECT_EQ(model->backupLeftOutText(), text);
    EXPECT_EQ(model->booksLeftOut(), 1);
    // Kept as what was left out, never as the sentence: that is told from what is known then.
    EXPECT_EQ(stored(), std::vector<QString>{"- | - | [\"originals/" + emma + "\"]"});
  }

  // Once the file is back (the book's source is the SHA-256 of "emma"), the note no longer names
  // it, and the next backup holds it.
  const QByteArray bytes("emma");
  environment_->objects().put(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size())),
                              library::ObjectStore::Kind::originals);
  model->lookForOriginals();
  model->checkEveryFile();
  ASSERT_TRUE(processEventsUntil([&] { return !model->backupRunning(); }));
  ASSERT_TRUE(processEventsUntil([&] { return !model->backupLeftOutText(); }));
  EXPECT_EQ(model->booksLeftOut(), 0);
  clock_->advance(1s);
  model->backUp(AppModel::BackupScope::complete);
  ASSERT_TRUE(processEventsUntil([&] { return !model->backupRunning(); }));
  EXPECT_FALSE(model->lastBackupError());
  EXPECT_FALSE(model->backupLeftOut());
  EXPECT_EQ(model->booksLeftOut(), 0);
  EXPECT_EQ(stored(), std::vector<QString>{"- | - | -"});
}

// The destination's disk has room for five originals' worth beside the small files. The first
// attempt finds three taken by a file of the person's and fails; once that file is gone the next
// attempt fits, which it wouldn't beside the first one's leftovers.
TEST_F(Tasks, ABackupThatFillsItsDestinationLeavesRoomForTheNext) {
  constexpr qint64 piece = 64 << 10;
  environment_->database().writer->write([&](DatabaseConnection& c) {
    for (char fill : {'a', 'b', 'c', 'd'}) {
      const std::string bytes(piece, fill);
      const std::string sha = environment_->objects().put(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), library::ObjectStore::Kind::originals);
      c.insert(library::testrows::original(QString::fromStdString(sha), QStringLiteral("%1.epub").arg(fill)));
    }
  });
  useDestination();
  const QString theirs = backups_.filePath("someone else’s.bin");
  {
    QFile file(theirs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3 * piece, 'x'));
  }
  const auto used = [&] {
    qint64 bytes = 0;
    for (QDirIterator it(backups_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
      const QFileInfo file(it.next());
      if (file.suffix() != "json" && file.suffix() != "sqlite") bytes += file.size();
    }
    return bytes;
  };
  const std::string destination = backups_.path().toStdString();
  library::setWriteFault([&](const std::filesystem::path& path) {
    return path.string().starts_with(destination) && used() + piece > 5 * piece ? ENOSPC : 0;
  });
  struct Lifted {
    ~Lifted() { library::setWriteFault({}); }
  } lifted;

  AppModel& model = startModel();
  model.backUp(AppModel::BackupScope::complete);
  ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
  EXPECT_FALSE(model.backupDone());
  ASSERT_TRUE(model.lastBackupError());
  EXPECT_TRUE(model.lastBackupError()->startsWith("The backup didn’t finish: ")) << model.lastBackupError()->toStdString();
  EXPECT_EQ(QDir(backups_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"someone else’s.bin"});

  ASSERT_TRUE(QFile::remove(theirs));
  clock_->advance(1s);
  model.backUp(AppModel::BackupScope::complete);
  ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
  EXPECT_TRUE(model.backupDone()) << model.lastBackupError().value_or(QString()).toStdString();
  ASSERT_EQ(model.backupSnapshots().size(), 1u);
  EXPECT_NO_THROW(backup::FolderBackup::verify(model.backupSnapshots().front().url));
}

// The destination's disk has room for one backup of the library's four originals. A backup
// stopped after it copied them (vesk killed) left its folder; the next Back Up Now removes it
// and fits. Once the disk really is short, the backup copies nothing and says how much more it
// needs; a copy the disk refuses names its book.
TEST_F(Tasks, ABackupStoppedPartWayDoesntBlockTheNextAndAFullDiskSaysWhatItNeeds) {
  constexpr qint64 piece = 64 << 10;
  const auto putBook = [&](const QString& id, const QString& title, char fill) {
    const std::string bytes(piece, fill);
    const std::string sha = environment_->objects().put(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), library::ObjectStore::Kind::originals);
    addBook(environment_->database(), id, title, 10 + fill, QString::fromStdString(sha));
  };
  // "Emma"'s original (the SHA-256 of "emma") is stored too.
  const QByteArray emma("emma");
  environment_->objects().put(std::span(reinterpret_cast<const std::uint8_t*>(emma.data()), std::size_t(emma.size())),
                              library::ObjectStore::Kind::originals);
  putBook("b1", "Persuasion", 'a');
  putBook("b2", "Middlemarch", 'b');
  putBook("b3", "Mansfield Park", 'c');
  useDestination();

  // What the disk holds beside the small files, each file once however many links it has.
  const auto used = [&] {
    std::set<std::pair<dev_t, ino_t>> seen;
    qint64 bytes = 0;
    for (QDirIterator it(backups_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
      const QFileInfo file(it.next());
      struct stat info {};
      if (file.suffix() == "json" || file.suffix() == "sqlite" ||
          ::lstat(QFile::encodeName(file.filePath()).constData(), &info) != 0 || !seen.insert({info.st_dev, info.st_ino}).second)
        continue;
      bytes += file.size();
    }
    return bytes;
  };
  const qint64 capacity = 5 * piece + 4096;
  // Beside it, room for the catalog's copies while they are made (about twice the catalog), which
  // the count above leaves out: the objects of a backup that has made them have none of it.
  const qint64 catalog = environment_->database().writer->read([](DatabaseConnection& c) {
    return *c.fetchValue<qint64>("PRAGMA page_count") * *c.fetchValue<qint64>("PRAGMA page_size");
  });
  const std::string destination = backups_.path().toStdString();
  library::setWriteFault([&](const std::filesystem::path& path) {
    return path.string().starts_with(destination) && used() + piece > capacity ? ENOSPC : 0;
  });
  const auto catalogMade = [&] {
    for (const QFileInfo& folder : QDir(backups_.path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
      if (QFileInfo::exists(folder.filePath() + "/STARTED.json") && QFileInfo::exists(folder.filePath() + "/library.sqlite"))
        return true;
    return false;
  };
  backup::setFreeRoom([&](const QString&) -> std::optional<std::int64_t> {
    return capacity + (catalogMade() ? 0 : 2 * catalog) - used();
  });
  struct Lifted {
    ~Lifted() {
      library::setWriteFault({});
      backup::setFreeRoom({});
    }
  } lifted;

  // As a kill leaves a backup that copied its files: no COMPLETE.json, its marker still there.
  const QString stopped = environment_->backups().make(backup::FolderBackup::Scope::complete, backups_.path()).snapshot.url;
  ASSERT_TRUE(QFile::remove(stopped + "/COMPLETE.json"));
  {
    QFile marker(stopped + "/STARTED.json");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write(QByteArray(R"({"libraryID":")") +
                 environment_->database().writer->read([](DatabaseConnection& c) {
                   return *c.fetchValue<QString>("SELECT value FROM library_meta WHERE key = 'library_id'");
                 }).toUtf8() +
                 "\"}");
  }
  ASSERT_EQ(used(), 3 * piece + emma.size());

  AppModel& model = startModel();
  const auto backUpNow = [&] {
    clock_->advance(1s);
    model.backUp(AppModel::BackupScope::complete);
    return processEventsUntil([&] { return !model.backupRunning(); });
  };
  ASSERT_TRUE(backUpNow());
  EXPECT_TRUE(model.backupDone()) << model.lastBackupError().value_or(QString()).toStdString();
  EXPECT_FALSE(QFileInfo::exists(stopped));
  ASSERT_EQ(model.backupSnapshots().size(), 1u);
  EXPECT_TRUE(model.backupSnapshots().front().complete);

  // A new book, and a file of the person's taking the rest of the room.
  putBook("b4", "Sanditon", 'd');
  {
    QFile theirs(backups_.filePath("someone else’s.bin"));
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write(QByteArray(2 * piece, 'x'));
  }
  ASSERT_TRUE(backUpNow());
  EXPECT_FALSE(model.backupDone());
  ASSERT_TRUE(model.lastBackupError());
  const auto said = QRegularExpression("^The backup didn’t finish: The disk holding “" + QRegularExpression::escape(QDir(backups_.path()).dirName()) +
                                       "” needs about ([0-9.]+) kB more free space for this backup\\. Your library is unchanged\\.$")
                        .match(*model.lastBackupError());
  ASSERT_TRUE(said.hasMatch()) << model.lastBackupError()->toStdString();
  EXPECT_GE(said.captured(1).toDouble(), 65.5);  // the new book's 64 KiB, and a little for the small files
  EXPECT_LT(said.captured(1).toDouble(), 100);
  EXPECT_EQ(model.backupSnapshots().size(), 1u);

  // A disk that doesn't tell its room: the copy it refuses is named by its book.
  backup::setFreeRoom([](const QString&) { return std::nullopt; });
  ASSERT_TRUE(backUpNow());
  EXPECT_EQ(model.lastBackupError(), "The backup didn’t finish: Couldn’t copy “Sanditon” (" +
                                         QString::fromLocal8Bit(std::strerror(ENOSPC)) + "). Your library is unchanged.");
  EXPECT_EQ(model.backupSnapshots().size(), 1u);
}

// A backup into a folder chosen for it alone, with no backup folder chosen, names the books it
// couldn't hold as one into the backup folder does, a book in the Trash too.
TEST_F(Tasks, ABackupSomewhereElseNamesTheBooksItLacks) {
  environment_->database().writer->write([](DatabaseConnection& c) {
    c.execute("UPDATE book SET trashed_at = ? WHERE id = 'emma'", QStringLiteral("2026-02-02 09:00:00.000"));
  });
  AppModel& model = startModel();
  ASSERT_FALSE(model.backupFolder());
  QTemporaryDir elsewhere;
  model.backUp(AppModel::BackupScope::originals, elsewhere.path());
  ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
  EXPECT_TRUE(model.backupDone());
  EXPECT_FALSE(model.lastBackupError());
  ASSERT_TRUE(processEventsUntil([&] { return model.backupLeftOutText().has_value(); }));
  EXPECT_EQ(model.backupLeftOutText(),
            "The backup finished without the original of 1 book, missing from this computer’s library: "
            "“Emma”. Add its file again.");
  EXPECT_EQ(model.booksLeftOut(), 0) << "no backup folder's backup lacks it";
}

TEST(NoLibrary, BackUpWritesNothingAndSaysSo) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name};
  QCoreApplication app(argc, argv);
  AppModel model(LaunchProblem::inUse());
  model.backUp(AppModel::BackupScope::complete);
  EXPECT_FALSE(model.backupRunning());
  EXPECT_FALSE(model.backupDone());
  EXPECT_EQ(model.problemAlert(), QStringLiteral("No library is open, so nothing was backed up."));
}

}  // namespace
}  // namespace vesk::shell::test
