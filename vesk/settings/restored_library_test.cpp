// A library restored on a new computer (a fresh profile, the first run's Restore from a Backup ▸
// Merge) goes on as the library it came from: the folder it was restored from is read for what
// the backup lacked, and that library's backups up to the one restored are its own, to keep and
// to let go; what that library makes later is another's.

#include "vesk/backup/backup_files.h"
#include "vesk/backup/backup_test_library.h"
#include "vesk/backup/backups_let_go.h"
#include "vesk/library/durable_file.h"
#include "vesk/settings/restore_sheet.h"
#include "vesk/settings/settings_test_library.h"

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace vesk::settings::test {
namespace {

using S = ProtectionState;
using namespace std::chrono_literals;

// The library on the computer that died: its books and its backups, written as vesk writes them.
struct OldComputer {
  QTemporaryDir dir;
  QString root = [this] {
    QDir().mkpath(dir.filePath("library"));
    return dir.filePath("library");
  }();
  AppDatabase database = AppDatabase::open(root);
  library::ObjectStore store{root.toStdString()};

  QString put(const QByteArray& bytes) {
    return QString::fromStdString(store.put(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size())),
        library::ObjectStore::Kind::originals));
  }
  QString addBook(const QString& id, const QString& title, const QByteArray& bytes) {
    const QString sha = put(bytes);
    database.writer->write([&](DatabaseConnection& c) {
      using namespace library::testrows;
      c.insert(OriginalRecord{sha, bytes.size(), id + ".md", "markdown", at(1), {}, {}, {}});
      c.insert(book(id, title, sha, at(2)));
      c.insert(source(sha, id, at(2)));
    });
    return sha;
  }
  void removeFile(const QString& sha) {
    ASSERT_TRUE(QFile::remove(QString::fromStdString(store.url(library::ObjectStore::Kind::originals, sha.toStdString()).string())));
  }
  QString backUp(Clock& clock, const QString& into) {
    QDir().mkpath(into);
    backup::FolderBackup writer(database, store, clock);
    if (!computer.isEmpty()) writer.setComputerName(computer);
    return writer.make(backup::FolderBackup::Scope::complete, into).snapshot.url;
  }
  QString computer;  // the name its backups give, the test host's where empty
};

class RestoredLibrary : public BackupsPaneLibrary {
 protected:
  void TearDown() override {
    library::setWriteFault({});
    backup::setFreeRoom({});
    BackupsPaneLibrary::TearDown();
  }
  void mergeFrom(const QString& backup) {
    model_->checkBackup(backup);
    ASSERT_TRUE(until([&] { return model_->restoreStep() == AppModel::RestoreStep::review || model_->restoreProblem(); }));
    ASSERT_FALSE(model_->restoreProblem()) << model_->restoreProblem()->toStdString();
    model_->setRestoreHow(AppModel::RestoreHow::merge);
    model_->restore();
    ASSERT_TRUE(until([&] { return model_->restoreStep() == AppModel::RestoreStep::done; }))
        << model_->restoreProblem().value_or(QString()).toStdString();
    model_->closeRestore();
  }
  void checkEveryFile() {
    model_->checkEveryFile();
    ASSERT_TRUE(until([&] { return !model_->backupRunning(); }));
  }
  void backUpNow() {
    const QString newest = model_->backupSnapshots().empty() ? QString() : model_->backupSnapshots().front().url;
    model_->backUp(AppModel::BackupScope::complete);
    ASSERT_TRUE(until([&] {
      return !model_->backupRunning() && !model_->backupSnapshots().empty() && model_->backupSnapshots().front().url != newest;
    })) << model_->lastBackupError().value_or(QString()).toStdString();
  }
  // The first backup the person asks for into a folder holding the backups of the library this
  // one was restored from asks first, backing nothing up; `answer` is given and the backup goes on.
  std::optional<backup::FolderBackup::PlaceQuestion> answerWhenAsked(backup::LibraryIdentity::Answer answer) {
    if (!until([&] { return model_->placeQuestion().has_value(); })) return std::nullopt;
    const backup::FolderBackup::PlaceQuestion asked = *model_->placeQuestion();
    EXPECT_FALSE(model_->backupRunning());
    model_->answerPlaceQuestion(asked.libraryID, answer, true);
    return asked;
  }
  void closeLibrary() {
    pane_.reset();
    std::shared_ptr<AppEnvironment> environment = model_->environment();
    model_.reset();
    EXPECT_TRUE(until([&] { return environment.use_count() == 1; }));
  }
};

const QByteArray restoredOneBytes = "# One\n\nThe first book.\n";
const QByteArray restoredTwoBytes = "# Two\n\nThe second book.\n";

// A backup made while the file of “Two” was missing (as the first backup in a new folder makes one
// with the old drive pulled), restored on a new computer by Merge: “Two” comes back without its
// file. What every sentence then says of it depends on what the folder restored from holds beside
// that backup, which the library, knowing no folder of its own, reads.
TEST_F(RestoredLibrary, SentencesOfABookTheBackupLackedTellWhatTheFolderRestoredFromHolds) {
  struct Sentences {
    QString remedy;  // the inspector's
    ProtectionCell here, inBackup;
    QString sidebar;
    QString status;  // after Check Every File Now
    QString done;    // the restore's done sheet, once the look has read the folder
  };
  struct Case {
    const char* name;
    // Writes the old computer's backups into `folder`; answers the one restored from.
    std::function<QString(OldComputer&, const QString& two, const QString& folder)> backUps;
    Sentences says;
  };
  const auto without = [this](OldComputer& old, const QString& two, const QString& into) {
    old.removeFile(two);
    const QString made = old.backUp(*clock_, into);
    old.put(restoredTwoBytes);
    return made;
  };
  const QString there = "“vesk-backups”";
  const Case cases[] = {
      {"a newer backup beside it holds the file",
       [&](OldComputer& old, const QString& two, const QString& folder) {
         const QString restored = without(old, two, folder);
         clock_->advance(5min);
         old.backUp(*clock_, folder);
         return restored;
       },
       {"Restore it from the backup of 1 Mar 2026 at 09:05 in " + there + ".",
        {S::warning, "1 missing: restore it from the backup of 1 Mar 2026 at 09:05 in " + there},
        {S::warning, "Not backed up yet; 1 in " + there},
        "Not backed up",
        "Restore it from the backup of 1 Mar 2026 at 09:05 in " + there + ".",
        "2 books are back, with their notes and collections. “Two” is back with its notes but without its file. Restore it "
        "from the backup of 1 Mar 2026 at 09:05 in " + there + "."}},
      {"a newer backup of the same minute beside it holds the file",
       [&](OldComputer& old, const QString& two, const QString& folder) {
         const QString restored = without(old, two, folder);
         clock_->advance(30s);
         old.backUp(*clock_, folder);
         return restored;
       },
       {"Restore it from the backup of 1 Mar 2026 at 09:00:30 in " + there + ".",
        {S::warning, "1 missing: restore it from the backup of 1 Mar 2026 at 09:00:30 in " + there},
        {S::warning, "Not backed up yet; 1 in " + there},
        "Not backed up",
        "Restore it from the backup of 1 Mar 2026 at 09:00:30 in " + there + ".",
        "2 books are back, with their notes and collections. “Two” is back with its notes but without its file. Restore it "
        "from the backup of 1 Mar 2026 at 09:00:30 in " + there + "."}},
      {"an older backup beside it holds the file",
       [&](OldComputer& old, const QString& two, const QString& folder) {
         old.backUp(*clock_, folder);
         clock_->advance(5min);
         // Made in a new folder with the old drive away, then moved beside the older one.
         const QString elsewhere = without(old, two, old.dir.filePath("elsewhere"));
         const QString moved = folder + "/" + QFileInfo(elsewhere).fileName();
         EXPECT_TRUE(QDir().rename(elsewhere, moved));
         return moved;
       },
       {"Restore it from the backup of 1 Mar 2026 at 09:00 in " + there + ".",
        {S::warning, "1 missing: restore it from the backup of 1 Mar 2026 at 09:00 in " + there},
        {S::warning, "Not backed up yet; 1 in " + there},
        "Not backed up",
        "Restore it from the backup of 1 Mar 2026 at 09:00 in " + there + ".",
        "2 books are back, with their notes and collections. “Two” is back with its notes but without its file. Restore it "
        "from the backup of 1 Mar 2026 at 09:00 in " + there + "."}},
      {"no backup there holds the file",
       [&](OldComputer& old, const QString& two, const QString& folder) { return without(old, two, folder); },
       {"No backup holds it: add the file again.",
        {S::warning, "1 missing: add its file again"},
        {S::warning, "Not backed up yet; 1 lost: in no backup"},
        "Not backed up",
        "No backup holds it: add its file again.",
        "2 books are back, with their notes and collections. “Two” is back with its notes but without its file. No backup "
        "holds it: add the file again."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock_->setNow(ManualClock::defaultStart());
    OldComputer old;
    old.addBook("b1", "One", restoredOneBytes);
    const QString two = old.addBook("b2", "Two", restoredTwoBytes);
    const QString folder = old.dir.filePath("vesk-backups");
    const QString restoredFrom = c.backUps(old, two, folder);
    ASSERT_FALSE(QFileInfo::exists(restoredFrom + "/objects/originals/" + two));

    clock_->advance(1h);
    openLibrary();
    mergeFrom(restoredFrom);
    ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
    const Sentences& s = c.says;
    const auto done = [&] {
      return restoredText(model_->restoredBooks(), model_->restoredFiles(), AppModel::RestoreHow::merge,
                          model_->restoreLeftBehind(), 0, model_->restoredWithoutFile(),
                          model_->restoredWithoutFileRemedy());
    };
    EXPECT_TRUE(until([&] { return done() == s.done; })) << done().toStdString();
    checkEveryFile();
    reopen();
    const auto sentencesSay = [&] {
      return model_->originalGoneRemedy(two) == s.remedy && cell(0) == s.here && cell(1) == s.inBackup &&
             sidebar() == s.sidebar && status().endsWith(s.status);
    };
    EXPECT_TRUE(until(sentencesSay)) << "inspector: " << model_->originalGoneRemedy(two).toStdString()
                                     << "\ntable: " << cell(0).text.toStdString() << " | " << cell(1).text.toStdString()
                                     << "\nsidebar: " << sidebar().toStdString() << "\nstatus: " << status().toStdString();
    EXPECT_FALSE(c.says.remedy.startsWith("No backup") && status().contains("Restore")) << status().toStdString();
    closeLibrary();
  }
}

// The old computer's backup folder on a drive that can't link (exFAT) with room for one more
// backup beside its two. The library restored from it by Merge on a new computer chooses that
// folder again: the old backups are its own, so each next backup is made, letting the oldest go,
// and nothing then says otherwise.
TEST_F(RestoredLibrary, TheFolderItCameFromKeepsTakingBackupsLettingTheOldestGo) {
  backup::test::RefusedLinks refused;
  OldComputer old;
  qint64 piece = 0;
  for (int i = 0; i < 3; ++i) {
    const QByteArray bytes = "# Book " + QByteArray::number(i) + "\n\n" + QByteArray(64 << 10, char('a' + i)) + "\n";
    old.addBook(QString("b%1").arg(i), QString("Book %1").arg(i), bytes);
    piece += bytes.size();
  }
  const QString folder = old.dir.filePath("vesk-backups");
  std::vector<QString> made;  // oldest first
  made.push_back(old.backUp(*clock_, folder));
  clock_->advance(2h);
  made.push_back(old.backUp(*clock_, folder));

  clock_->advance(1h);
  openLibrary();
  mergeFrom(made.back());
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 3; }));

  // The drive: every file once, whatever links it has; the catalog's copy beside it is let be.
  const auto used = [&] {
    std::set<std::pair<dev_t, ino_t>> seen;
    qint64 bytes = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
      const QFileInfo file(it.next());
      struct stat info {};
      if (file.suffix() == "json" || file.suffix() == "sqlite" ||
          ::lstat(QFile::encodeName(file.filePath()).constData(), &info) != 0 || !seen.insert({info.st_dev, info.st_ino}).second)
        continue;
      bytes += file.size();
    }
    return bytes;
  };
  ASSERT_EQ(used(), 2 * piece);
  const qint64 capacity = 3 * piece + piece / 2;
  const qint64 catalog = database().writer->read([](DatabaseConnection& c) {
    return *c.fetchValue<qint64>("PRAGMA page_count") * *c.fetchValue<qint64>("PRAGMA page_size");
  });
  const std::string onDrive = folder.toStdString();
  library::setWriteFault([&](const std::filesystem::path& path) {
    return path.string().starts_with(onDrive) && used() + (64 << 10) > capacity ? ENOSPC : 0;
  });
  backup::setFreeRoom([&](const QString&) -> std::optional<std::int64_t> { return capacity + 2 * catalog - used(); });

  destinations = {folder};
  const auto listed = [&] {
    std::vector<QString> urls;
    for (const auto& s : model_->backupSnapshots()) {
      EXPECT_TRUE(s.complete) << s.url.toStdString();
      urls.push_back(s.url);
    }
    return urls;
  };
  // Chosen, the folder takes its first backup at once.
  clock_->advance(2h);
  model_->chooseBackupFolder();
  // Only the person knows the old computer died: told once, its backups go as this one's own.
  const auto asked = answerWhenAsked(backup::LibraryIdentity::Answer::tookItsPlace);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->count, 2);
  EXPECT_EQ(asked->newest, backup::FolderBackup::manifest(made[1])->created);
  EXPECT_TRUE(asked->lacking.empty());
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && model_->backupSnapshots().size() == 3; }))
      << model_->lastBackupError().value_or(QString()).toStdString() << " " << model_->backupSnapshots().size() << " "
      << model_->backupMessage().value_or(QString()).toStdString();
  made.push_back(model_->backupSnapshots().front().url);
  EXPECT_EQ(listed(), (std::vector<QString>{made[2], made[1], made[0]}));
  for (int next = 0; next < 2; ++next) {
    SCOPED_TRACE(next);
    clock_->advance(2h);
    backUpNow();
    EXPECT_FALSE(model_->lastBackupError()) << model_->lastBackupError()->toStdString();
    made.push_back(model_->backupSnapshots().front().url);
    EXPECT_EQ(listed(), (std::vector<QString>(made.rbegin(), made.rbegin() + 3)));
    EXPECT_LE(used(), capacity);
  }
  for (const QString& gone : {made[0], made[1]}) EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();

  reopen();
  const auto sentencesTrue = [&] {
    return status().startsWith("Snapshot saved and every file re-read") &&
           cell(0).state == S::ok && cell(0).text.startsWith("All match their fingerprints") &&
           cell(1) == ProtectionCell{S::ok, "Included"} &&
           sidebar() == "Backed up";
  };
  EXPECT_TRUE(until(sentencesTrue)) << "status: " << status().toStdString() << "\ntable: " << cell(0).text.toStdString()
                                    << " | " << cell(1).text.toStdString() << "\nsidebar: " << sidebar().toStdString();
  closeLibrary();
}

// The computer died with two backups on its drive, a book added between them; the new computer's
// first run is given the older one: the review names the newer one and the book only it holds,
// and once the same folder is chosen, its backups never let that newer one go.
TEST_F(RestoredLibrary, AnOlderBackupRestoredNamesTheNewerOneAndLeavesItBe) {
  OldComputer old;
  old.addBook("b1", "One", restoredOneBytes);
  const QString folder = old.dir.filePath("vesk-backups");
  const QString older = old.backUp(*clock_, folder);
  clock_->advance(2h);
  old.addBook("b15", "Note 15", "# Note 15\n\nWritten late.\n");
  const QString newer = old.backUp(*clock_, folder);

  clock_->advance(1h);
  openLibrary();
  model_->checkBackup(older);
  ASSERT_TRUE(until([&] { return model_->restoreStep() == AppModel::RestoreStep::review || model_->restoreProblem(); }));
  RestoreSheet sheet(*model_);
  sheet.show();
  const QString told = "A newer backup here, of " +
                       library::dateTimeText(backup::FolderBackup::manifest(newer)->created, library::Calendar::current()) +
                       ", holds 1 book this one doesn’t: “Note 15”.";
  const QStringList texts = sheet.texts();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.endsWith(told); }))
      << texts.join("\n").toStdString();
  sheet.close();
  model_->setRestoreHow(AppModel::RestoreHow::merge);
  model_->restore();
  ASSERT_TRUE(until([&] { return model_->restoreStep() == AppModel::RestoreStep::done; }));
  model_->closeRestore();

  destinations = {folder};
  clock_->advance(1h);
  model_->chooseBackupFolder();
  // Told that this computer took the old one's place, the newer backup stays all the same: it
  // holds a book this library lacks, named in the question.
  const auto asked = answerWhenAsked(backup::LibraryIdentity::Answer::tookItsPlace);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->lacking, std::vector<QString>{"Note 15"});
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && model_->backupSnapshots().size() == 2; }))
      << model_->lastBackupError().value_or(QString()).toStdString();
  database().writer->write([](DatabaseConnection& c) { c.execute("UPDATE backup_destination SET keep = 1"); });
  model_->loadBackupDestination();
  for (int i = 0; i < 2; ++i) {
    clock_->advance(1h);
    backUpNow();
  }
  EXPECT_TRUE(QFileInfo::exists(newer));
  // The one restored is this library's past, let go as its own.
  EXPECT_FALSE(QFileInfo::exists(older));
  for (const auto& s : model_->backupSnapshots()) EXPECT_NE(s.url, newer);
  closeLibrary();
}

// A laptop set up from a living desktop's newest backup: its automatic backups ask nothing and let
// none of the desktop's backups go, however few they keep, until the person has answered; the
// answer, changed later, is what the next backup goes by.
TEST_F(RestoredLibrary, AnAutomaticBackupAsksNothingAndLetsNoneOfTheDesktopsGoBeforeAnAnswer) {
  using Answer = backup::LibraryIdentity::Answer;
  for (const Answer later : {Answer::bothInUse, Answer::tookItsPlace}) {
    SCOPED_TRACE(int(later));
    OldComputer desk;
    desk.addBook("d0", "Desk Book 0", "# Desk Book 0\n\nOn the desk.\n");
    const QString folder = desk.dir.filePath("vesk-backups");
    const QString first = desk.backUp(*clock_, folder);
    clock_->advance(1h);
    const QString last = desk.backUp(*clock_, folder);
    clock_->advance(1h);
    openLibrary();
    mergeFrom(last);
    destinations = {folder};
    model_->chooseBackupFolder();
    // Asked, and left unanswered.
    ASSERT_TRUE(until([&] { return model_->placeQuestion().has_value(); }));
    model_->setPlaceQuestion(std::nullopt);
    database().writer->write([](DatabaseConnection& c) { c.execute("UPDATE backup_destination SET keep = 1"); });
    model_->loadBackupDestination();
    for (int round = 0; round < 2; ++round) {
      clock_->advance(3h);
      model_->autoBackupCheck();
      // The backup of this hour, made.
      ASSERT_TRUE(until([&] {
        return !model_->backupRunning() && !model_->backupSnapshots().empty() &&
               model_->backupSnapshots().front().created.toSecsSinceEpoch() == clock_->now().toSecsSinceEpoch();
      })) << model_->lastBackupError().value_or(QString()).toStdString();
      EXPECT_FALSE(model_->placeQuestion());
      EXPECT_TRUE(QFileInfo::exists(first));
      EXPECT_TRUE(QFileInfo::exists(last));
    }
    ASSERT_EQ(model_->restoredFrom().size(), 1u);
    EXPECT_EQ(model_->restoredFrom().front().answer, Answer::none);
    // Said in Settings ▸ Backups; the next backup asks nothing more.
    model_->answerPlaceQuestion(model_->restoredFrom().front().libraryID, later, false);
    EXPECT_EQ(model_->restoredFrom().front().answer, later);
    clock_->advance(1h);
    backUpNow();
    EXPECT_FALSE(model_->placeQuestion());
    EXPECT_EQ(QFileInfo::exists(first), later == Answer::bothInUse);
    EXPECT_EQ(QFileInfo::exists(last), later == Answer::bothInUse);
    closeLibrary();
  }
}

// The desktop, alive, whose backups a laptop that took its place let go: told once who let them go
// and where its books are, its refusal counting what those backups would free said no more.
TEST_F(RestoredLibrary, ALibraryWhoseBackupsAnotherLetGoIsToldOnce) {
  QTemporaryDir drive;
  const QString folder = drive.filePath("vesk-backups");
  QDir().mkpath(folder);
  openLibrary();
  destinations = {folder};
  model_->chooseBackupFolder();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
  const QString ownID = database().writer->read([](DatabaseConnection& c) { return backup::FolderBackup::libraryID(c); });
  const backup::BackupsLetGo letGo{ownID, model_->backupSnapshots().front().created, "lib-L", "travel-laptop"};
  backup::BackupsLetGo::note(folder, letGo);
  model_->setLastBackupError(QStringLiteral("The disk holding “vesk-backups” needs about 1 MB more free space for this "
                                            "backup, counting the 13.2 MB that letting its older backups go would free"));
  int readings = 0;
  QObject::connect(model_.get(), &AppModel::backupDestinationRead, [&] { ++readings; });
  const QString told = "Your backups in “vesk-backups” up to " +
                       library::dateTimeText(letGo.through, library::Calendar::current()) +
                       " were let go by the library on “travel-laptop”, set up from them as this computer’s "
                       "replacement: its backups hold your books up to then.";
  for (int look = 0; look < 2; ++look) {
    SCOPED_TRACE(look);
    model_->setBackupMessage(std::nullopt);
    const int before = readings;
    model_->readBackupDestination();
    ASSERT_TRUE(until([&] { return readings > before; }));
    EXPECT_EQ(model_->backupMessage().value_or(QString()), look == 0 ? told : QString());
    EXPECT_FALSE(model_->lastBackupError());
  }
  closeLibrary();
}

// A laptop set up from the desktop's backup and backing up into the same folder as the desktop,
// in turn: the desktop's later backups, and its prune, leave the laptop's be, and each row of the
// laptop's pane speaks of the laptop's own latest backup, which holds the book it added.
TEST_F(RestoredLibrary, TwoComputersFromOneBackupEachTellOfTheirOwnLatestBackup) {
  OldComputer desk;
  desk.addBook("d0", "Desk Book 0", "# Desk Book 0\n\nOn the desk.\n");
  const QString folder = desk.dir.filePath("vesk-backups");
  const QString first = desk.backUp(*clock_, folder);

  clock_->advance(1h);
  openLibrary();
  mergeFrom(first);
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 1; }));
  storeBook("l1", "Laptop Book", "# Laptop Book\n\nOn the laptop.\n");
  destinations = {folder};
  clock_->advance(1h);
  model_->chooseBackupFolder();
  ASSERT_TRUE(answerWhenAsked(backup::LibraryIdentity::Answer::bothInUse));
  ASSERT_TRUE(until([&] {
    return !model_->backupRunning() && !model_->backupSnapshots().empty() && model_->backupSnapshots().front().url != first;
  })) << model_->lastBackupError().value_or(QString()).toStdString();
  const QString laptops = model_->backupSnapshots().front().url;
  // Backed up by hand from now on: the hours the desktop's backups take pass with no backup here.
  database().writer->write([](DatabaseConnection& c) { c.execute("UPDATE backup_destination SET automatic = 0"); });
  model_->loadBackupDestination();

  // The desktop goes on: a book and a note each time, each backup pruned to the newest.
  for (int i = 1; i <= 3; ++i) {
    clock_->advance(1h);
    desk.addBook(QString("d%1").arg(i), QString("Desk Book %1").arg(i), "# Desk " + QByteArray::number(i) + "\n");
    desk.database.writer->write([&](DatabaseConnection& c) {
      c.insert(library::testrows::savedItem(QString("S%1").arg(i), QString("d0"), clock_->now()));
      c.insert(library::testrows::note(QString("N%1").arg(i), QString("S%1").arg(i), "desk", "desk", clock_->now()));
    });
    backup::FolderBackup writer(desk.database, desk.store, *clock_);
    writer.make(backup::FolderBackup::Scope::complete, folder, {}, {}, 1);
    writer.prune(folder, 1);
  }
  EXPECT_TRUE(QFileInfo::exists(laptops));

  // Read again, as at the next opening.
  model_->loadBackupDestination();
  reopen();
  const auto backupCell = [&](std::size_t row) { return pane().table()->grid()->rows()[row].cells[1]; };
  // The laptop's own, that one or one its automatic backups made since.
  const QString laptopID = database().writer->read([](DatabaseConnection& c) { return backup::FolderBackup::libraryID(c); });
  const auto ownLatest = [&] {
    if (model_->backupSnapshots().empty()) return false;
    const auto manifest = backup::FolderBackup::manifest(model_->backupSnapshots().front().url);
    return manifest && manifest->libraryID == laptopID;
  };
  const auto paneTrue = [&] {
    return ownLatest() &&
           backupCell(0) == ProtectionCell{S::ok, "Included"} && backupCell(1) == ProtectionCell{S::ok, "Included"} &&
           sidebar() == "Backed up";
  };
  EXPECT_TRUE(until(paneTrue)) << "latest: "
                               << (model_->backupSnapshots().empty() ? std::string()
                                                                     : model_->backupSnapshots().front().url.toStdString())
                               << "\ntable: " << backupCell(0).text.toStdString() << " | "
                               << backupCell(1).text.toStdString() << "\nsidebar: " << sidebar().toStdString();
  closeLibrary();
}

// Restore or Merge a Backup… with the folder chosen where several libraries back up into it: the
// review starts at this library's own newest, or where it has none there at the newest of all
// with the choice of library asked for, and each library's newest is one choice away, named by
// its computer and its newest backup's moment (seconds where two share a minute).
TEST_F(RestoredLibrary, AFolderOfSeveralLibrariesOffersEachOnesNewestInTheReview) {
  struct Case {
    const char* name;
    bool own;     // this library backed up there too
    int others;   // other libraries backing up there
    const char* startsAt;  // whose backup the review starts at
    std::vector<const char*> offered;  // the choice, newest first; none for one library
    int choose;   // the entry chosen; -1 for none
    const char* thenAt;  // whose backup is reviewed after
  };
  const char* own = "This library, on “laptop”: newest backup 1 Mar 2026, 10:00";
  const Case cases[] = {
      {"only this library's", true, 0, "laptop", {}, -1, "laptop"},
      {"this library's beside a newer one's", true, 1, "laptop",
       {"The library on “desk-1”: newest backup 1 Mar 2026, 11:00", own}, 0, "desk-1"},
      {"this library's beside two in one minute", true, 2, "laptop",
       {"The library on “desk-2”: newest backup 1 Mar 2026, 11:00:20",
        "The library on “desk-1”: newest backup 1 Mar 2026, 11:00:00", own},
       1, "desk-1"},
      {"this library's chosen again", true, 2, "laptop",
       {"The library on “desk-2”: newest backup 1 Mar 2026, 11:00:20",
        "The library on “desk-1”: newest backup 1 Mar 2026, 11:00:00", own},
       2, "laptop"},
      {"a fresh library, one other there", false, 1, "desk-1", {}, -1, "desk-1"},
      {"a fresh library, two others there", false, 2, "desk-2",
       {"The library on “desk-2”: newest backup 1 Mar 2026, 11:00:20",
        "The library on “desk-1”: newest backup 1 Mar 2026, 11:00:00"},
       1, "desk-1"},
      {"a fresh library, three others there", false, 3, "desk-2",
       {"The library on “desk-2”: newest backup 1 Mar 2026, 11:00:20",
        "The library on “desk-1”: newest backup 1 Mar 2026, 11:00:00",
        "The library on “desk-3”: newest backup 1 Mar 2026, 10:30"},
       2, "desk-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock_->setNow(ManualClock::defaultStart());
    QTemporaryDir shared;
    const QString folder = shared.filePath("vesk-backups");
    QDir().mkpath(folder);
    // A library of its own for each case.
    qputenv("XDG_DATA_HOME", shared.filePath("data").toUtf8());
    openLibrary();
    storeBook("l1", "Laptop Book", "# Laptop Book\n\nOn the laptop.\n");
    std::vector<std::unique_ptr<OldComputer>> desks;
    for (int i = 1; i <= c.others; ++i) {
      desks.push_back(std::make_unique<OldComputer>());
      desks.back()->computer = QString("desk-%1").arg(i);
      desks.back()->addBook(QString("d%1").arg(i), QString("Desk Book %1").arg(i), "# Desk " + QByteArray::number(i) + "\n");
    }
    std::map<QString, QString> newest;  // by computer
    const auto backUpDesk = [&](int i, std::chrono::seconds since) {
      clock_->setNow(ManualClock::defaultStart().addSecs(since.count()));
      newest[desks[std::size_t(i - 1)]->computer] = desks[std::size_t(i - 1)]->backUp(*clock_, folder);
    };
    if (c.others >= 1) backUpDesk(1, 20min);  // an older one of desk-1's
    if (c.own) {
      clock_->setNow(ManualClock::defaultStart().addSecs(3600));
      const auto& environment = *model_->environment();
      backup::FolderBackup writer(environment.database(), environment.objects(), *clock_);
      writer.setComputerName("laptop");
      newest["laptop"] = writer.make(backup::FolderBackup::Scope::complete, folder).snapshot.url;
    }
    if (c.others >= 3) backUpDesk(3, 90min);
    if (c.others >= 1) backUpDesk(1, 2h);
    if (c.others >= 2) backUpDesk(2, 2h + 20s);

    directories = {folder};
    model_->checkThisBackup();
    const auto reviewed = [&](const char* computer) {
      return until([&] { return model_->restoreStep() == AppModel::RestoreStep::review && model_->restoreFolder() == newest[computer]; });
    };
    ASSERT_TRUE(reviewed(c.startsAt)) << model_->restoreFolder().value_or(QString()).toStdString();
    {
      RestoreSheet sheet(*model_);
      sheet.show();
      QStringList offered;
      if (QComboBox* choice = sheet.libraryChoice())
        for (int i = 0; i < choice->count(); ++i) offered << choice->itemText(i);
      QStringList expected;
      for (const char* o : c.offered) expected << QString(o);
      EXPECT_EQ(offered, expected);
      const QStringList texts = sheet.texts();
      const bool asked = texts.contains("This folder holds the backups of " + QString::number(c.others) +
                                        " libraries, none of them this one’s. Choose which computer’s library to restore:");
      // Asked outright only where none of them is this library's, and the choice then holds the focus.
      EXPECT_EQ(asked, !c.own && c.others > 1) << texts.join("\n").toStdString();
      if (asked) {
        EXPECT_EQ(sheet.focusWidget(), sheet.libraryChoice());
      }
      if (c.choose >= 0) {
        ASSERT_TRUE(sheet.libraryChoice());
        EXPECT_EQ(sheet.libraryChoice()->currentText(), expected.at(c.own ? expected.size() - 1 : 0));
        emit sheet.libraryChoice()->activated(c.choose);
        ASSERT_TRUE(reviewed(c.thenAt)) << model_->restoreFolder().value_or(QString()).toStdString() << " | "
                                        << model_->restoreProblem().value_or(QString()).toStdString() << " | "
                                        << int(model_->restoreStep().value_or(AppModel::RestoreStep::choose));
        EXPECT_EQ(model_->restorePreview()->host, c.thenAt);
        EXPECT_EQ(sheet.libraryChoice()->currentText(), expected.at(c.choose));
        // Back from the check, the review stays on the choice it was reached by.
        if (std::string(c.thenAt) != c.startsAt) {
          EXPECT_EQ(sheet.focusWidget(), sheet.libraryChoice());
        }
      }
    }
    model_->closeRestore();
    closeLibrary();
  }
  qputenv("XDG_DATA_HOME", data_.filePath("data").toUtf8());
}

}  // namespace
}  // namespace vesk::settings::test
