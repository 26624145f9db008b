#include <QFile>
#include <QTest>
#include <QThreadPool>

#include "vesk/backup/folder_backup.h"
#include "vesk/core/work_threads.h"
#include "vesk/database/database_pool.h"
#include "vesk/library/missing_original.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/prototype_library.h"
#include "vesk/shell/shell_test_library.h"

namespace vesk::shell::test {
namespace {

using namespace std::chrono_literals;
using Step = AppModel::RestoreStep;

// A model on a fresh, empty library (a test host's), whose background work runs on threads.
class LibraryModelTest : public ShellLibrary {
 protected:
  void SetUp() override {
    ShellLibrary::SetUp();
    qputenv("VESK_TEST_HOST", "1");
    environment_ = std::get<std::shared_ptr<AppEnvironment>>(launchLibrary({clock_, {.watchSystem = false}, {}}));
  }
  void TearDown() override {
    close(model_, environment_);
    qunsetenv("VESK_TEST_HOST");
    ShellLibrary::TearDown();
  }
  AppModel& startModel() {
    AppModel::Services services;
    services.clock = clock_;
    model_ = std::make_unique<AppModel>(environment_, services);
    return *model_;
  }
  QString storeOriginal(const QByteArray& bytes) {
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const QString sha = QString::fromStdString(environment_->objects().put(span, library::ObjectStore::Kind::originals));
    environment_->database().writer->write([&](DatabaseConnection& c) {
      c.insert(OriginalRecord{sha, bytes.size(), "f.md", "markdown", clock_->now(), {}, {}, {}});
    });
    return sha;
  }

  std::shared_ptr<AppEnvironment> environment_;
  std::unique_ptr<AppModel> model_;
};

TEST_F(LibraryModelTest, CheckEveryFileReportsWhatItFound) {
  const QString gone = storeOriginal("one");
  storeOriginal("two");
  storeOriginal("three");
  AppModel& model = startModel();
  // The check may end before checkEveryFile() returns: what it says while running is recorded as it runs.
  std::optional<QString> messageWhileRunning;
  QObject::connect(&model, &AppModel::backupMessageChanged, [&] {
    if (model.backupRunning()) messageWhileRunning = model.backupMessage();
  });
  model.checkEveryFile();
  EXPECT_EQ(messageWhileRunning, "Checking every file…");
  ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
  EXPECT_EQ(model.backupStatusMessage(), "All 3 originals match their fingerprints.");

  // Time passes between two checks: an original the first read whole was read before the second
  // began, however late the catalog's news of the second reaches the model.
  clock_->advance(std::chrono::minutes(1));
  std::filesystem::remove(environment_->objects().url(library::ObjectStore::Kind::originals, gone.toStdString()));
  model.checkEveryFile();
  ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
  EXPECT_EQ(model.backupStatusMessage(), "1 original is missing. No backup holds it: add its file again.");

  // Under a running backup the check doesn't start, and the backup keeps its flag.
  model.setBackupRunning(true);
  model.setBackupMessage(QString("Backing up…"));
  model.checkEveryFile();
  EXPECT_EQ(model.backupMessage(), "Backing up…");
  EXPECT_TRUE(model.backupRunning());

  model.measureStorage();
  ASSERT_TRUE(processEventsUntil([&] { return !model.storageItems().empty(); }));
  const auto items = model.storageItems();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].second, 3 + 5);
}

// Two originals told gone are put back by hand, one whole and one changed, while a third goes:
// the look that finds the third reads the two first, takes back the whole one and records the
// changed one damaged, as a check would.
TEST_F(LibraryModelTest, AnOriginalPutBackByHandIsTakenBackOnlyOnceReadWhole) {
  const QString one = storeOriginal("one"), two = storeOriginal("two"), three = storeOriginal("three");
  const auto file = [&](const QString& sha) {
    return QString::fromStdString(environment_->objects().url(library::ObjectStore::Kind::originals, sha.toStdString()).string());
  };
  const auto putBack = [&](const QString& sha, const QByteArray& bytes) {
    QFile f(file(sha));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  ASSERT_TRUE(QFile::remove(file(one)));
  ASSERT_TRUE(QFile::remove(file(two)));
  AppModel& model = startModel();
  ASSERT_TRUE(processEventsUntil([&] { return model.absentOriginals() == QSet<QString>{one, two}; }));

  putBack(one, "one");
  putBack(two, "twx");  // its size, other bytes
  ASSERT_TRUE(QFile::remove(file(three)));
  model.lookForOriginals();
  ASSERT_TRUE(processEventsUntil([&] { return model.absentOriginals().contains(three); }));
  EXPECT_EQ(model.absentOriginals(), (QSet<QString>{three}));
  const auto damaged = environment_->database().writer->read([](DatabaseConnection& c) {
    return c.fetchValues<QString>("SELECT sha256 FROM original WHERE damaged_at IS NOT NULL AND missing_at IS NULL");
  });
  EXPECT_EQ(damaged, std::vector<QString>{two});
}

TEST_F(LibraryModelTest, ABackupMergedIntoAFirstRunLibraryBringsItsBooksBack) {
  // A backup of the prototype's library.
  PrototypeLibrary other(library::Scenario::everyday, clock_->now());
  QTemporaryDir destination;
  {
    AppDatabase database = AppDatabase::open(other.location().root);
    backup::FolderBackup writer(database, library::ObjectStore(other.location().root.toStdString()),
                                *clock_);
    writer.make(backup::FolderBackup::Scope::complete, destination.path());
  }
  const auto snapshots = backup::FolderBackup::snapshots(destination.path());
  ASSERT_EQ(snapshots.size(), 1u);

  AppModel& model = startModel();
  ASSERT_EQ(model.scenario(), library::Scenario::firstRun);
  // The check may end before checkBackup() returns: its first step is recorded as it is taken.
  std::vector<std::optional<Step>> steps;
  QObject::connect(&model, &AppModel::restoreStepChanged, [&] { steps.push_back(model.restoreStep()); });
  model.checkBackup(snapshots.front().url);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), Step::check);
  ASSERT_TRUE(processEventsUntil([&] { return model.restoreStep() == Step::review || model.restoreProblem(); }));
  ASSERT_FALSE(model.restoreProblem()) << model.restoreProblem()->toStdString();
  // Progress comes as queued calls, which a result taken at once can overtake.
  EXPECT_TRUE(processEventsUntil([&] { return model.restorePercent() == 100; })) << model.restorePercent();
  ASSERT_TRUE(model.restorePreview());
  EXPECT_GT(model.restorePreview()->booksToBringBack, 0);

  model.restore();
  ASSERT_TRUE(processEventsUntil([&] { return model.restoreStep() == Step::done || model.restoreProblem(); }));
  ASSERT_FALSE(model.restoreProblem()) << model.restoreProblem()->toStdString();
  EXPECT_GT(model.restoredBooks(), 0);
  EXPECT_EQ(model.scenario(), library::Scenario::everyday);
  ASSERT_TRUE(processEventsUntil([&] { return !model.books().empty(); }));
}

// A backup made while one original was damaged and another gone on its library's disk carries
// their whole copies, and a catalog that marks them so. Restored into another library, the first
// run's or one with a book of its own, by merge or replace, each original is what this library
// read of it: whole, marked neither damaged nor missing, and told so.
TEST_F(LibraryModelTest, ARestoreRecordsTheOriginalsByWhatItReadNotByTheBackupsMarks) {
  QTemporaryDir other, destination;
  {
    AppDatabase database = AppDatabase::open(other.path());
    const library::ObjectStore store(other.path().toStdString());
    std::vector<QString> shas;
    for (const char* title : {"Damaged", "Missing", "Whole"}) {
      const std::string bytes = std::string("# ") + title + "\n\nA book.";
      shas.push_back(QString::fromStdString(store.put(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), library::ObjectStore::Kind::originals)));
      addBook(database, title, title, int(shas.size()), shas.back());
    }
    backup::FolderBackup writer(database, store, *clock_);
    writer.make(backup::FolderBackup::Scope::complete, destination.path());
    // One byte changed and one file gone, as a check finds them; the next backup carries both.
    const QString damaged = QString::fromStdString(store.url(library::ObjectStore::Kind::originals, shas[0].toStdString()).string());
    QFile::setPermissions(damaged, QFile::ReadOwner | QFile::WriteOwner);
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("*");
    file.close();
    QFile::remove(QString::fromStdString(store.url(library::ObjectStore::Kind::originals, shas[1].toStdString()).string()));
    database.writer->write([&](DatabaseConnection& c) {
      library::recordDamagedOriginal(c, shas[0], clock_->now());
      library::recordMissingOriginal(c, shas[1], clock_->now());
    });
    clock_->advance(1h);
    writer.make(backup::FolderBackup::Scope::complete, destination.path());
  }
  const QString folder = backup::FolderBackup::snapshots(destination.path()).front().url;
  {
    // The backup's catalog carries the marks.
    QTemporaryDir peek;
    ASSERT_TRUE(QFile::copy(folder + "/library.sqlite", peek.filePath("library.sqlite")));
    AppDatabase copy = AppDatabase::open(peek.path());
    EXPECT_EQ(copy.writer->read([](DatabaseConnection& cn) {
      return cn.fetchValues<QString>("SELECT title FROM book JOIN original ON sha256 = current_source "
                                     "WHERE damaged_at IS NOT NULL OR missing_at IS NOT NULL ORDER BY title");
    }),
              (std::vector<QString>{"Damaged", "Missing"}));
  }

  struct Case {
    const char* name;
    bool ownBook;
    AppModel::RestoreHow how;
  };
  const Case cases[] = {
      {"first run, merge", false, AppModel::RestoreHow::merge},
      {"merge", true, AppModel::RestoreHow::merge},
      {"replace", true, AppModel::RestoreHow::replace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    close(model_, environment_);
    environment_ = std::get<std::shared_ptr<AppEnvironment>>(launchLibrary({clock_, {.watchSystem = false}, {}}));
    if (c.ownBook) addBook(environment_->database(), "Own", "Own", 0, storeOriginal("# Own\n\nHere."));
    AppModel& model = startModel();
    ASSERT_EQ(model.scenario(), c.ownBook ? library::Scenario::everyday : library::Scenario::firstRun);
    model.setRestoreHow(c.how);
    model.checkBackup(folder);
    ASSERT_TRUE(processEventsUntil([&] { return model.restoreStep() == Step::review || model.restoreProblem(); }));
    ASSERT_FALSE(model.restoreProblem()) << model.restoreProblem()->toStdString();
    ASSERT_TRUE(model.restorePreview()->backupWhole());
    EXPECT_EQ(model.restorePreview()->booksToBringBack, 3);
    model.restore();
    ASSERT_TRUE(processEventsUntil([&] { return model.restoreStep() == Step::done || model.restoreProblem(); }));
    ASSERT_FALSE(model.restoreProblem()) << model.restoreProblem()->toStdString();
    EXPECT_EQ(model.scenario(), library::Scenario::everyday);
    ASSERT_TRUE(processEventsUntil([&] { return model.books().size() >= 3; }));
    for (const library::Book& book : model.books()) {
      EXPECT_FALSE(book.originalDamaged) << book.title.toStdString();
      EXPECT_FALSE(book.originalMissing) << book.title.toStdString();
    }
    EXPECT_EQ(environment_->database().writer->read([](DatabaseConnection& cn) {
      return cn.fetchValue<qint64>("SELECT COUNT(*) FROM original WHERE damaged_at IS NOT NULL OR missing_at IS NOT NULL");
    }),
              0);
  }
}

TEST_F(LibraryModelTest, AFolderThatIsNoBackupIsRefusedAndClosingDropsALateResult) {
  AppModel& model = startModel();
  QTemporaryDir plain;
  model.checkBackup(plain.path());
  ASSERT_TRUE(processEventsUntil([&] { return model.restoreProblem().has_value(); }));
  EXPECT_EQ(model.restoreProblem(), "This folder isn’t a vesk backup.");
  EXPECT_EQ(model.restoreStep(), Step::check);

  model.checkBackup(plain.path());
  model.closeRestore();
  processEvents();
  QTest::qWait(0);
  EXPECT_FALSE(model.restoreStep());
  EXPECT_FALSE(model.restoreProblem());
}

TEST_F(LibraryModelTest, AClosedCheckIsNeverHeardFromAndAnApplyIsNeverLeftHalfDone) {
  QTemporaryDir destination;
  storeOriginal("one");
  {
    backup::FolderBackup writer(environment_->database(), environment_->objects(), *clock_);
    writer.make(backup::FolderBackup::Scope::complete, destination.path());
  }
  const QString backupA = backup::FolderBackup::snapshots(destination.path()).front().url;
  AppModel& model = startModel();
  QTemporaryDir plain;

  // Backup A checked and closed at once, then folder B, which is no backup.
  model.checkBackup(backupA);
  model.closeRestore();
  model.checkBackup(plain.path());
  ASSERT_TRUE(processEventsUntil([&] { return model.restoreProblem().has_value(); }));
  WorkThreads::runs()->waitForDone();
  processEvents();
  EXPECT_EQ(model.restoreStep(), Step::check);
  EXPECT_FALSE(model.restorePreview());
  EXPECT_EQ(model.restoreProblem(), "This folder isn’t a vesk backup.");

  // A merge under way can't be closed; it ends as it would have.
  model.checkBackup(backupA);
  ASSERT_TRUE(processEventsUntil([&] { return model.restoreStep() == Step::review; }));
  model.restore();
  EXPECT_TRUE(model.restoreApplying());
  model.closeRestore();
  EXPECT_EQ(model.restoreStep(), Step::review);
  ASSERT_TRUE(processEventsUntil([&] { return model.restoreStep() == Step::done; }));
  EXPECT_FALSE(model.restoreApplying());
}

// The drive holding the backups pulled after the review: the restore says so, and what to do,
// for the way chosen, never that the folder isn't a backup; the library is as it was.
TEST_F(LibraryModelTest, ADrivePulledBeforeTheRestoreIsNamedWithWhatToDo) {
  storeOriginal("one");
  QTemporaryDir drive;
  const QString folder = drive.filePath("vesk-backups");
  const struct {
    const char* name;
    AppModel::RestoreHow how;
    QString said;
  } cases[] = {
      {"merge", AppModel::RestoreHow::merge,
       "The restore didn’t finish: the drive holding “vesk-backups” went away while the backup was read. Your "
       "library is as it was: connect the drive, then merge again."},
      {"replace", AppModel::RestoreHow::replace,
       "The restore didn’t finish: the drive holding “vesk-backups” went away while the backup was read. Your "
       "library is as it was: connect the drive, then replace the library again."},
  };
  AppModel& model = startModel();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir().mkpath(folder));
    backup::FolderBackup(environment_->database(), environment_->objects(), *clock_)
        .make(backup::FolderBackup::Scope::complete, folder);
    model.checkBackup(backup::FolderBackup::snapshots(folder).front().url);
    ASSERT_TRUE(processEventsUntil([&] { return model.restoreStep() == Step::review || model.restoreProblem(); }));
    ASSERT_FALSE(model.restoreProblem()) << model.restoreProblem()->toStdString();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    model.setRestoreHow(c.how);
    model.restore();
    ASSERT_TRUE(processEventsUntil([&] { return !model.restoreApplying() && model.restoreProblem(); }));
    EXPECT_EQ(model.restoreProblem(), c.said);
    EXPECT_EQ(model.restoreStep(), Step::review);
    model.closeRestore();
  }
  // Chosen again while it is away, the check says the same of the drive.
  model.checkBackup(folder + "/vesk-backup-2026-12-25 22.13.05");
  ASSERT_TRUE(processEventsUntil([&] { return model.restoreProblem().has_value(); }));
  EXPECT_EQ(model.restoreProblem(),
            "The drive holding “vesk-backups” went away while the backup was read: connect it, then try again.");
}

// Closing the library, as a quit does, while a restore copies the backup's objects stops it before
// its transaction: the library stays as it was, and the next opening removes what it stored.
TEST_F(LibraryModelTest, ARestoreStoppedByTheCloseLeavesNothingPastTheNextOpening) {
  QTemporaryDir other, destination;
  {
    AppDatabase database = AppDatabase::open(other.path());
    const library::ObjectStore store(other.path().toStdString());
    for (int i = 0; i < 400; ++i) {
      const std::string bytes = "# Book " + std::to_string(i) + "\n" + std::string(2000, 'x');
      const QString sha = QString::fromStdString(store.put(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), library::ObjectStore::Kind::originals));
      addBook(database, QStringLiteral("B%1").arg(i), QStringLiteral("Book %1").arg(i), i, sha);
    }
    backup::FolderBackup(database, store, *clock_).make(backup::FolderBackup::Scope::complete, destination.path());
  }
  const QString root = environment_->location().root;
  const QDir originals(root + QStringLiteral("/originals"));
  const auto stored = [&] { return originals.entryList(QDir::Files).size(); };
  AppModel& model = startModel();
  model.checkBackup(backup::FolderBackup::snapshots(destination.path()).front().url);
  ASSERT_TRUE(processEventsUntil([&] { return model.restoreStep() == Step::review || model.restoreProblem(); }));
  ASSERT_FALSE(model.restoreProblem()) << model.restoreProblem()->toStdString();
  model.restore();
  ASSERT_TRUE(processEventsUntil([&] { return stored() > 0; }));
  bool closed = false;
  model.closeLibrary([&] { closed = true; });
  ASSERT_TRUE(processEventsUntil([&] { return closed; }));
  EXPECT_LT(stored(), 400);
  model_.reset();
  ASSERT_TRUE(processEventsUntil([&] { return environment_.use_count() == 1; }));
  environment_.reset();

  qunsetenv("VESK_TEST_HOST");
  environment_ = std::get<std::shared_ptr<AppEnvironment>>(launchLibrary({clock_, {.watchSystem = false}, {root}}));
  qputenv("VESK_TEST_HOST", "1");
  EXPECT_EQ(environment_->database().writer->read(
                [](DatabaseConnection& c) { return c.fetchValue<qint64>("SELECT COUNT(*) FROM book"); }),
            0);
  EXPECT_EQ(stored(), 0);
}

// Backup A holds "Emma" and "Persuasion"; Emma's original goes, backup B leaves it out, and
// Persuasion's copy goes from A. A merge from A still brings Emma back whole and names
// Persuasion as not coming back; a replace from A is refused by title.
TEST_F(LibraryModelTest, AMergeFromABackupThatLostAFileBringsBackAnotherBooksWholeCopy) {
  QTemporaryDir destination;
  const auto storeBook = [&](const QString& id, const QString& title, const QByteArray& bytes) {
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const QString sha = QString::fromStdString(environment_->objects().put(span, library::ObjectStore::Kind::originals));
    addBook(environment_->database(), id, title, 0, sha);
    return sha;
  };
  const QByteArray emmaBytes = "# Emma\n\nA novel.";
  const QString emma = storeBook("E", "Emma", emmaBytes);
  const QString persuasion = storeBook("P", "Persuasion", "# Persuasion\n\nAnother.");
  backup::FolderBackup writer(environment_->database(), environment_->objects(), *clock_);
  const QString backupA = writer.make(backup::FolderBackup::Scope::complete, destination.path()).snapshot.url;
  const auto emmaFile = environment_->objects().url(library::ObjectStore::Kind::originals, emma.toStdString());
  std::filesystem::remove(emmaFile);
  clock_->advance(std::chrono::hours(1));
  writer.make(backup::FolderBackup::Scope::complete, destination.path());
  QFile::remove(backupA + "/objects/originals/" + persuasion);

  AppModel& model = startModel();
  model.setRestoreHow(AppModel::RestoreHow::replace);
  model.checkBackup(backupA);
  ASSERT_TRUE(processEventsUntil([&] { return model.restoreStep() == Step::review || model.restoreProblem(); }));
  ASSERT_FALSE(model.restoreProblem()) << model.restoreProblem()->toStdString();
  ASSERT_TRUE(model.restorePreview());
  EXPECT_EQ(model.restorePreview()->missingHere, std::vector<QString>{"Emma"});
  // “Persuasion” is here whole: it stops a replace, but a merge needs nothing of it.
  EXPECT_EQ(model.restorePreview()->notBack, (std::vector<backup::RestoreService::NotBack>{{"Persuasion", true, true}}));
  EXPECT_EQ(model.restoreHow(), AppModel::RestoreHow::merge) << "a backup that lost files can only be merged";
  EXPECT_TRUE(model.damagedBackups().contains(backupA));

  model.setRestoreHow(AppModel::RestoreHow::replace);
  model.restore();
  EXPECT_FALSE(model.restoreApplying());
  EXPECT_EQ(model.restoreProblem(), "This backup can’t replace the library: the copy of “Persuasion” in it is missing. "
                                    "A merge brings back what it holds whole.");

  model.setRestoreHow(AppModel::RestoreHow::merge);
  model.restore();
  ASSERT_TRUE(processEventsUntil([&] { return model.restoreStep() == Step::done || !model.restoreApplying(); }));
  ASSERT_EQ(model.restoreStep(), Step::done) << model.restoreProblem().value_or("").toStdString();
  EXPECT_EQ(model.restoredFiles(), std::vector<QString>{"Emma"});
  EXPECT_EQ(model.restoreLeftBehind(), "") << "a book here, whole, needs nothing from the backup";
  QFile back(QString::fromStdString(emmaFile.string()));
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  EXPECT_EQ(back.readAll(), emmaBytes);
}

TEST_F(LibraryModelTest, WithoutALibraryNothingIsPretended) {
  AppModel model(LaunchProblem::inUse());
  model.setRestoreStep(Step::choose);
  model.checkThisBackup();
  EXPECT_EQ(model.restoreStep(), Step::choose) << "no simulated check outside the prototype";
  EXPECT_EQ(model.restoreProblem(), "The backup can’t be checked: no library is open.");
  model.restore();
  EXPECT_EQ(model.restoreStep(), Step::choose);
  EXPECT_TRUE(model.storageItems().empty());
  EXPECT_EQ(model.changesSinceBackup(clock_->now()), 0);
}

TEST_F(LibraryModelTest, ProgressReports) {
  AppModel& model = startModel();
  model.reportRestoreProgress(3, 7);
  EXPECT_EQ(model.restorePercent(), 42);
  model.reportRestoreProgress(0, 0);
  EXPECT_EQ(model.restorePercent(), 100);
}

}  // namespace
}  // namespace vesk::shell::test
