// What vesk says of a book whose file the library lacks while the backups that hold it can't be
// looked through: the drive is away, another folder was chosen, or the backup lost its
// COMPLETE.json. Every sentence names where the copy is and what brings it back, after a restart
// too; none says no backup holds it.

#include "vesk/settings/library_backups_pane.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/platform/system_events.h"
#include "vesk/settings/library_protection_table.h"
#include "vesk/settings/settings_test_library.h"
#include "vesk/shell/app_environment.h"
#include "vesk/shell/backup_holdings.h"
#include "vesk/window/sidebar_status.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

namespace vesk::settings::test {
namespace {

using S = ProtectionState;
using namespace std::chrono_literals;

const QByteArray firstBookBytes = "# One\n\nThe first book.\n";
const QByteArray secondBookBytes = "# Two\n\nThe second book.\n";

class BackupsOutOfReach : public BackupsPaneLibrary {
 protected:
  void backUpNow() {
    const QString before = model_->backupSnapshots().empty() ? QString() : model_->backupSnapshots().front().url;
    model_->backUp(shell::AppModel::BackupScope::complete);
    ASSERT_TRUE(until([&] {
      const auto& listed = model_->backupSnapshots();
      return !model_->backupRunning() && !listed.empty() && listed.front().url != before && listed.front().complete;
    })) << model_->lastBackupError().value_or(QString()).toStdString();
  }
  void changeFolderTo(const QString& folder) {
    destinations = {folder};
    model_->chooseBackupFolder();
    ASSERT_TRUE(until([&] { return !model_->backupRunning() && model_->backupFolder() == folder; }));
  }
  // As a drive unmounted leaves it: its mount point empty, the backups elsewhere.
  static void unplug(const QString& folder) {
    ASSERT_TRUE(QDir().rename(folder, folder + ".away"));
    ASSERT_TRUE(QDir().mkpath(folder));
  }
  static void plugBack(const QString& folder) {
    ASSERT_TRUE(QDir().rmdir(folder));
    ASSERT_TRUE(QDir().rename(folder + ".away", folder));
  }
  // A library of its own in `data`: its two books backed up at 09:00 into `first`, the file of
  // “Two” gone since and the pane telling where its copy is. `sha` is that original's.
  void secondOriginalGoneAfterABackupIn(const QTemporaryDir& data, const QString& first, QString& sha) {
    qputenv("XDG_DATA_HOME", data.filePath("data").toUtf8());
    clock_->setNow(ManualClock::defaultStart());
    openLibrary();
    storeBook("b1", "One", firstBookBytes);
    sha = storeBook("b2", "Two", secondBookBytes);
    ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
    destinations = {first};
    model_->chooseBackupFolder();
    ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
    ASSERT_TRUE(QFile::remove(originalFile(sha)));
    reopen();
    ASSERT_TRUE(until([&] { return cell(0).text == "1 missing: restore it from the backup of 1 Mar 2026"; }))
        << cell(0).text.toStdString();
  }
  // Every view's sentence of the original `sha`, for a failure's message.
  std::string toldOf(const QString& sha) {
    return "inspector: " + model_->originalGoneRemedy(sha).toStdString() + "\ntable: " + cell(0).text.toStdString() +
           " | " + cell(1).text.toStdString() + "\nsidebar: " + sidebar().toStdString() + "\nstatus: " +
           status().toStdString();
  }
  // `say` comes true once the pane is shown again, and again after a restart.
  void expectSaidAgainAndAfterARestart(const std::function<bool()>& say, const QString& sha) {
    for (const bool restarted : {false, true}) {
      SCOPED_TRACE(restarted ? "after a restart" : "shown again");
      if (restarted) restart();
      if (HasFatalFailure()) return;
      reopen();
      EXPECT_TRUE(until(say)) << toldOf(sha);
    }
  }
  // vesk quits and opens again on the same library.
  void restart() {
    pane_.reset();
    std::shared_ptr<shell::AppEnvironment> environment = model_->environment();
    const library::LibraryLocation location = environment->location();
    model_.reset();
    ASSERT_TRUE(until([&] { return environment.use_count() == 1; }));
    environment.reset();
    model_ = std::make_unique<AppModel>(
        shell::LaunchResult(std::make_shared<AppEnvironment>(AppEnvironment::Mode::library, location, nullptr, clock_,
                                                             AppEnvironment::Options{.watchSystem = false})),
        services());
    ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
  }
};

// Two books backed up at 09:00 into “vesk-backups”; the file of “Two” then goes, and the
// library sees it gone. Each case then does what a person does, and every sentence must tell
// where the whole copy is, as soon as the pane is shown again and after a restart.
TEST_F(BackupsOutOfReach, SentencesNameWhereTheCopyIsAndWhatBringsItBack) {
  struct Sentences {
    QString inspector;
    ProtectionCell here, inBackup;
    QString sidebar;
    QString status;  // what the status line says, among other things
  };
  struct Case {
    const char* name;
    // Given the first folder and a second, empty one; answers the folder whose backups hold the copy.
    std::function<void(const QString& first, const QString& second)> act;
    QString warned;  // what changing the folder warned of first, if it was changed
    Sentences after;
    bool carriedInto = false;  // the chosen folder's newest backup holds the copy
  };
  const QString drive = "Its backups are on a drive that isn’t connected; connect the drive holding “vesk-backups”, then ";
  const Case cases[] = {
      {"the drive unmounted after a backup that carried the copy",
       [this](const QString& first, const QString&) {
         clock_->advance(5min);
         backUpNow();
         if (HasFatalFailure()) return;
         // The person looks once more before the drive goes.
         reopen();
         ASSERT_TRUE(until([&] { return cell(0).text == "1 missing: restore it from the backup of 1 Mar 2026 at 09:05"; }))
             << cell(0).text.toStdString();
         unplug(first);
       },
       {},
       {drive + "restore it from the backup of 1 Mar 2026 at 09:05.",
        {S::warning, "1 missing: " + drive.left(1).toLower() + drive.mid(1) + "restore it from the backup of 1 Mar 2026 at 09:05"},
        {S::warning, "Backup folder can’t be found"},
        "Backup folder not found",
        "vesk-backups” can’t be found"}},
      {"the folder changed with the old one connected",
       [this](const QString&, const QString& second) {
         clock_->advance(10min);
         changeFolderTo(second);
       },
       "“vesk-backups” holds the only copy of “Two”.",
       {"Restore it from the backup of 1 Mar 2026.",
        {S::warning, "1 missing: restore it from the backup of 1 Mar 2026"},
        {S::ok, "Included"},
        "Backed up",
        "Restore it from the backup of 1 Mar 2026."},
       true},
      {"the folder changed while the old one's drive was away, the drive back before the change is confirmed",
       [this](const QString& first, const QString& second) {
         unplug(first);
         reopen();
         ASSERT_TRUE(until([&] { return !model_->backupFolderFound(); }));
         whileAsked = [this, first] {
           plugBack(first);
           model_->lookAgainForBackupFolder();  // as the mount's arrival has it
         };
         clock_->advance(10min);
         changeFolderTo(second);
       },
       "“vesk-backups” holds the only copy of “Two”.",
       {"Restore it from the backup of 1 Mar 2026.",
        {S::warning, "1 missing: restore it from the backup of 1 Mar 2026"},
        {S::ok, "Included"},
        "Backed up",
        "Restore it from the backup of 1 Mar 2026."},
       true},
      {"the folder changed with the old one's drive gone",
       [this](const QString& first, const QString& second) {
         unplug(first);
         clock_->advance(10min);
         changeFolderTo(second);
       },
       "“vesk-backups” holds the only copy of “Two”.",
       {drive + "restore it from the backup of 1 Mar 2026 at 09:00.",
        {S::warning, "1 missing: " + drive.left(1).toLower() + drive.mid(1) + "restore it from the backup of 1 Mar 2026 at 09:00"},
        {S::warning, "1 left out: on a drive that isn’t connected"},
        "Backed up without 1 book",
        drive + "restore it from the backup of 1 Mar 2026 at 09:00."}},
      {"the only backup's COMPLETE.json lost",
       [this](const QString&, const QString&) {
         ASSERT_TRUE(QFile::remove(model_->backupSnapshots().front().url + "/COMPLETE.json"));
       },
       {},
       {"A whole copy is in the unfinished backup of 1 Mar 2026 at 09:00: Back Up Now carries it into a complete one.",
        {S::warning, "1 missing: a whole copy is in the unfinished backup of 1 Mar 2026 at 09:00: Back Up Now carries it "
                     "into a complete one"},
        {S::warning, "Not backed up yet; 1 in an unfinished backup"},
        "1 original only in an unfinished backup",
        "A whole copy of “Two” is in the unfinished backup of 1 Mar 2026 at 09:00: Back Up Now carries it into a "
        "complete one."}},
      {"the folder changed, then the new folder's backup that carried the copy lost its COMPLETE.json",
       [this](const QString&, const QString& second) {
         // Short of the automatic backup's ten-minute wake: one after COMPLETE.json is gone would
         // rightly back up the folder that no longer holds a complete backup.
         clock_->advance(5min);
         changeFolderTo(second);
         if (HasFatalFailure()) return;
         ASSERT_TRUE(QFile::remove(model_->backupSnapshots().front().url + "/COMPLETE.json"));
       },
       "“vesk-backups” holds the only copy of “Two”.",
       // The folder left, connected, still holds it in a complete backup: that is the copy named.
       {"Restore it from the backup of 1 Mar 2026 at 09:00 in “vesk-backups”.",
        {S::warning, "1 missing: restore it from the backup of 1 Mar 2026 at 09:00 in “vesk-backups”"},
        {S::warning, "Not backed up yet; 1 in “vesk-backups”"},
        "Backed up in “vesk-backups”",
        "The file of “Two” is missing from this computer’s library; its copy was carried into the backup from an earlier "
        "one. Restore it from the backup of 1 Mar 2026 at 09:00 in “vesk-backups”."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir data, drives;
    const QString first = drives.filePath("vesk-backups"), second = drives.filePath("new-backups");
    ASSERT_TRUE(QDir().mkpath(first) && QDir().mkpath(second));
    QString sha;
    secondOriginalGoneAfterABackupIn(data, first, sha);
    if (HasFatalFailure()) return;
    prompts.clear();

    c.act(first, second);
    if (HasFatalFailure()) return;
    if (!c.warned.isEmpty()) {
      EXPECT_TRUE(prompts.contains(c.warned)) << prompts.join(" | ").toStdString();
    }
    const Sentences& s = c.after;
    const auto sentencesSay = [&] {
      return model_->originalGoneRemedy(sha) == s.inspector && cell(0) == s.here && cell(1) == s.inBackup &&
             sidebar() == s.sidebar && status().contains(s.status) && !status().contains("in no backup") &&
             !status().contains("No backup holds") &&
             status().count("Back Up Now carries") <= 1;
    };
    expectSaidAgainAndAfterARestart(sentencesSay, sha);
    if (HasFatalFailure()) return;
    if (c.carriedInto) {
      const QString newest = model_->backupSnapshots().front().url;
      EXPECT_TRUE(newest.startsWith(second));
      EXPECT_EQ(backup::FolderBackup::sha256(newest + "/objects/originals/" + sha), sha);
    }
    pane_.reset();
    std::shared_ptr<shell::AppEnvironment> environment = model_->environment();
    model_.reset();
    EXPECT_TRUE(until([&] { return environment.use_count() == 1; }));
  }
}

// Two books backed up at 09:00 into “vesk-backups”, the file of “Two” then gone. Each case has
// copies in several folders vesk wrote to, one of them lost or out of reach: every sentence names
// a folder that holds the copy, or one not read since, and none says no backup holds it unless
// every folder was read and none does; the next backup carries the copy from where it is.
TEST_F(BackupsOutOfReach, EveryFolderVeskWroteToIsReadBeforeNoBackupIsSaid) {
  struct Sentences {
    QString inspector;
    QString here;  // the first row's cell on this computer
    QString sidebar;
  };
  struct Case {
    const char* name;
    std::function<void(const QString& first, const QString& second, const QString& third)> act;
    std::optional<QString> warned;  // what changing the folder warned of; empty: no warning at all
    Sentences after;
    std::function<void(const QString& first)> beforeNext;  // then the next backup must carry the copy
    QString connected = {};  // the first row's cell in the pane left open, once beforeNext's drive is mounted
  };
  const auto deleteNewestCopy = [this](const QString& sha) {
    ASSERT_TRUE(QFile::remove(model_->backupSnapshots().front().url + "/objects/originals/" + sha));
  };
  QString sha;
  const Case cases[] = {
      {"two folders, the newer one's copy deleted, the older connected",
       [&](const QString&, const QString& second, const QString&) {
         clock_->advance(10min);
         changeFolderTo(second);
         if (HasFatalFailure()) return;
         deleteNewestCopy(sha);
       },
       "“vesk-backups” holds the only copy of “Two”.",
       {"Restore it from the backup of 1 Mar 2026 at 09:00 in “vesk-backups”.",
        "1 missing: restore it from the backup of 1 Mar 2026 at 09:00 in “vesk-backups”", "Latest backup damaged"},
       [](const QString&) {}},
      {"two folders, the newer one's copy deleted, the older away",
       [&](const QString& first, const QString& second, const QString&) {
         clock_->advance(10min);
         changeFolderTo(second);
         if (HasFatalFailure()) return;
         deleteNewestCopy(sha);
         unplug(first);
       },
       "“vesk-backups” holds the only copy of “Two”.",
       {"Its backups are on a drive that isn’t connected; connect the drive holding “vesk-backups”, then restore it "
        "from the backup of 1 Mar 2026 at 09:00.",
        "1 missing: its backups are on a drive that isn’t connected; connect the drive holding “vesk-backups”, then "
        "restore it from the backup of 1 Mar 2026 at 09:00",
        "Latest backup damaged"},
       [](const QString& first) { plugBack(first); },
       "1 missing: restore it from the backup of 1 Mar 2026 at 09:00 in “vesk-backups”"},
      {"three folders, only the first holds it, the second's folder deleted",
       [&](const QString& first, const QString& second, const QString& third) {
         clock_->advance(10min);
         changeFolderTo(second);
         if (HasFatalFailure()) return;
         deleteNewestCopy(sha);
         clock_->advance(10min);
         changeFolderTo(third);
         if (HasFatalFailure()) return;
         ASSERT_TRUE(QDir(second).removeRecursively());
         (void)first;
       },
       "“vesk-backups” holds the only copy of “Two”.",
       // The third folder's first backup carried it from the first.
       {"Restore it from the backup of 1 Mar 2026.", "1 missing: restore it from the backup of 1 Mar 2026", "Backed up"},
       {}},
      {"two folders holding it, the folder changed to a third",
       [&](const QString&, const QString& second, const QString& third) {
         clock_->advance(10min);
         changeFolderTo(second);
         if (HasFatalFailure()) return;
         prompts.clear();
         clock_->advance(10min);
         changeFolderTo(third);
       },
       "“new-backups” and “vesk-backups” hold the only copies of “Two”.",
       {"Restore it from the backup of 1 Mar 2026.", "1 missing: restore it from the backup of 1 Mar 2026", "Backed up"},
       {}},
      {"the folder changed back to the one holding the copy",
       [&](const QString& first, const QString& second, const QString&) {
         clock_->advance(10min);
         changeFolderTo(second);
         if (HasFatalFailure()) return;
         deleteNewestCopy(sha);
         prompts.clear();
         clock_->advance(10min);
         changeFolderTo(first);
       },
       QString(),
       {"Restore it from the backup of 1 Mar 2026 at 09:20.", "1 missing: restore it from the backup of 1 Mar 2026 at 09:20",
        "Backed up"},
       {}},
      {"a record not written yet, as an upgrade leaves it, with the drive away",
       [&](const QString& first, const QString&, const QString&) {
         database().writer->write([](DatabaseConnection& c) {
           c.execute("DELETE FROM original_holding");
           c.execute("DELETE FROM backup_folder");
           c.execute("INSERT INTO backup_folder (id, bookmark, display_path) SELECT id, bookmark, display_path FROM "
                     "backup_destination");
         });
         unplug(first);
       },
       {},
       {"Its backups are on a drive that isn’t connected; connect the drive holding “vesk-backups” to look for its "
        "copy there.",
        "1 missing: its backups are on a drive that isn’t connected; connect the drive holding “vesk-backups” to look "
        "for its copy there",
        "Backup folder not found"},
       [](const QString& first) { plugBack(first); },
       "1 missing: restore it from the backup of 1 Mar 2026"},
      {"a record not written yet, with the drive away, the folder changed",
       [&](const QString& first, const QString& second, const QString&) {
         database().writer->write([](DatabaseConnection& c) {
           c.execute("DELETE FROM original_holding");
           c.execute("DELETE FROM backup_folder");
           c.execute("INSERT INTO backup_folder (id, bookmark, display_path) SELECT id, bookmark, display_path FROM "
                     "backup_destination");
         });
         unplug(first);
         clock_->advance(10min);
         changeFolderTo(second);
       },
       "“vesk-backups” may hold the only copy of “Two”.",
       {"Its backups are on a drive that isn’t connected; connect the drive holding “vesk-backups” to look for its "
        "copy there.",
        "1 missing: its backups are on a drive that isn’t connected; connect the drive holding “vesk-backups” to look "
        "for its copy there",
        "Backed up without 1 book"},
       [](const QString& first) { plugBack(first); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir data, drives;
    const QString first = drives.filePath("vesk-backups"), second = drives.filePath("new-backups"),
                  third = drives.filePath("third-backups");
    ASSERT_TRUE(QDir().mkpath(first) && QDir().mkpath(second) && QDir().mkpath(third));
    secondOriginalGoneAfterABackupIn(data, first, sha);
    if (HasFatalFailure()) return;
    prompts.clear();

    c.act(first, second, third);
    if (HasFatalFailure()) return;
    if (c.warned && c.warned->isEmpty()) {
      EXPECT_FALSE(prompts.join(" | ").contains("only cop")) << prompts.join(" | ").toStdString();
    } else if (c.warned) {
      EXPECT_TRUE(prompts.contains(*c.warned)) << prompts.join(" | ").toStdString();
    }
    const Sentences& s = c.after;
    const auto sentencesSay = [&] {
      return model_->originalGoneRemedy(sha) == s.inspector && cell(0).text == s.here && sidebar() == s.sidebar &&
             !status().contains("in no backup") && !status().contains("No backup holds") &&
             !cell(1).text.contains("in no backup");
    };
    expectSaidAgainAndAfterARestart(sentencesSay, sha);
    if (HasFatalFailure()) return;
    if (c.beforeNext) {
      c.beforeNext(first);
      // As the mount table's notice has it, with the pane left open.
      emit model_->environment()->systemEvents().mountAdded({first, "8:17", "exfat", "/dev/sdb1"});
      if (!c.connected.isEmpty()) {
        EXPECT_TRUE(until([&] { return cell(0).text == c.connected; })) << cell(0).text.toStdString();
      }
      clock_->advance(5min);
      backUpNow();
      if (HasFatalFailure()) return;
      const QString newest = model_->backupSnapshots().front().url;
      EXPECT_EQ(backup::FolderBackup::sha256(newest + "/objects/originals/" + sha), sha) << newest.toStdString();
    }
    pane_.reset();
    std::shared_ptr<shell::AppEnvironment> environment = model_->environment();
    model_.reset();
    EXPECT_TRUE(until([&] { return environment.use_count() == 1; }));
  }
}

// A one-off backup into a folder of its own, with no backup folder chosen, is where the copy is:
// named while its folder is there and while it is away, never told as no backup.
TEST_F(BackupsOutOfReach, AOneOffBackupIsNamedAsWhereTheCopyIs) {
  clock_->setNow(ManualClock::defaultStart());
  openLibrary();
  storeBook("b1", "One", firstBookBytes);
  const QString sha = storeBook("b2", "Two", secondBookBytes);
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
  QTemporaryDir drives;
  const QString stick = drives.filePath("stick");
  destinations = {stick};
  model_->saveBackupHere();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !revealed.isEmpty(); }));
  // The pane lists no folder's backups: it says where and when this one was made.
  EXPECT_TRUE(until([&] {
    return status().startsWith("Snapshot of 1 Mar 2026, 09:00 saved in “stick” and every file re-read: ");
  })) << status().toStdString();
  ASSERT_TRUE(QFile::remove(originalFile(sha)));
  model_->lookForOriginals();
  EXPECT_TRUE(until([&] { return model_->originalGoneRemedy(sha) == "Restore it from the backup of 1 Mar 2026 at 09:00 in “stick”."; }))
      << model_->originalGoneRemedy(sha).toStdString();
  unplug(stick);
  restart();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(until([&] {
    return model_->originalGoneRemedy(sha) ==
           "Its backups are on a drive that isn’t connected; connect the drive holding “stick”, then restore it from the "
           "backup of 1 Mar 2026 at 09:00.";
  })) << model_->originalGoneRemedy(sha).toStdString();
  EXPECT_NE(sidebar(), "1 original in no backup");
}

// A one-off backup into a folder named as the chosen one (another drive's "vesk-backups") is told
// by its path, so that the two can be told apart.
TEST_F(BackupsOutOfReach, AOneOffBackupBesideAFolderOfTheSameNameIsToldByItsPath) {
  clock_->setNow(ManualClock::defaultStart());
  openLibrary();
  storeBook("b1", "One", firstBookBytes);
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 1; }));
  QTemporaryDir drives;
  const QString chosen = drives.filePath("desk/vesk-backups"), other = drives.filePath("stick/vesk-backups");
  ASSERT_TRUE(QDir().mkpath(chosen) && QDir().mkpath(other));
  changeFolderTo(chosen);
  ASSERT_TRUE(until([&] { return !model_->backupSnapshots().empty(); }));
  destinations = {other};
  model_->saveBackupHere();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !revealed.isEmpty(); }));
  EXPECT_TRUE(until([&] { return status().startsWith("Snapshot of 1 Mar 2026, 09:00 saved in “" + other + "” and every file re-read: "); }))
      << status().toStdString();
}

// A one-off backup with no backup folder chosen is a backup all the same: neither the table nor
// the sidebar says the library isn't backed up, right after it or after a restart.
TEST_F(BackupsOutOfReach, AOneOffBackupIsNeverToldAsNone) {
  clock_->setNow(ManualClock::defaultStart());
  openLibrary();
  storeBook("b1", "One", firstBookBytes);
  storeBook("b2", "Two", secondBookBytes);
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
  pane();
  QTemporaryDir drives;
  destinations = {drives.filePath("stick")};
  model_->saveBackupHere();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !revealed.isEmpty(); }));
  const ProtectionCell there{ProtectionState::neutral, "No folder chosen; latest backup in “stick”"};
  const auto backups = [&] {
    std::vector<ProtectionCell> cells;
    for (const auto& row : pane().table()->grid()->rows()) cells.push_back(row.cells[1]);
    return cells;
  };
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a restart" : "right after");
    // The pane shown during the backup follows it, and one opened after a restart says the same.
    if (restarted) restart();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(until([&] {
      const std::vector<ProtectionCell> cells = backups();
      return std::all_of(cells.begin(), cells.begin() + 3, [&](const ProtectionCell& c) { return c == there; }) &&
             sidebar() == "Backed up in “stick”";
    })) << backups()[0].text.toStdString() << " | " << sidebar().toStdString();
    EXPECT_EQ(window::statusLines(*model_).at(0).detail, "Latest snapshot today, 09:00");
  }
}

// The first backup in a new folder is made without a book whose only copy is on a drive away; a
// check then finds the book's file missing: the status line gives the way to that copy once, in
// the last backup's note.
TEST_F(BackupsOutOfReach, ACheckBesideTheLastBackupsNoteGivesTheRemedyOnce) {
  QTemporaryDir data, drives;
  const QString first = drives.filePath("vesk-backups"), second = drives.filePath("new-backups");
  ASSERT_TRUE(QDir().mkpath(first) && QDir().mkpath(second));
  QString sha;
  secondOriginalGoneAfterABackupIn(data, first, sha);
  if (HasFatalFailure()) return;
  unplug(first);
  reopen();
  ASSERT_TRUE(until([&] { return !model_->backupFolderFound(); }));
  clock_->advance(10min);
  changeFolderTo(second);
  if (HasFatalFailure()) return;
  clock_->advance(1min);
  model_->checkEveryFile();
  ASSERT_TRUE(until([&] { return !model_->backupRunning(); }));
  const QString remedy = "connect the drive holding “vesk-backups”";
  EXPECT_TRUE(until([&] {
    return status().contains("1 original is missing.") && status().contains("The backup finished without") &&
           status().count(remedy, Qt::CaseInsensitive) == 1;
  })) << status().toStdString();
  pane_.reset();
  std::shared_ptr<shell::AppEnvironment> environment = model_->environment();
  model_.reset();
  EXPECT_TRUE(until([&] { return environment.use_count() == 1; }));
}

// A backup without its COMPLETE.json that alone holds a book is carried into a complete one by
// the next backup, and then nothing is told as unfinished.
TEST_F(BackupsOutOfReach, BackUpNowCarriesTheUnfinishedBackupsCopy) {
  clock_->setNow(ManualClock::defaultStart());
  openLibrary();
  storeBook("b1", "One", firstBookBytes);
  const QString sha = storeBook("b2", "Two", secondBookBytes);
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
  QTemporaryDir destination;
  destinations = {destination.path()};
  model_->chooseBackupFolder();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
  ASSERT_TRUE(QFile::remove(originalFile(sha)));
  ASSERT_TRUE(QFile::remove(model_->backupSnapshots().front().url + "/COMPLETE.json"));
  reopen();
  ASSERT_TRUE(until([&] { return sidebar() == "1 original only in an unfinished backup"; })) << sidebar().toStdString();
  clock_->advance(5min);
  backUpNow();
  reopen();
  EXPECT_TRUE(until([&] {
    return sidebar() == "Backed up" && cell(0).text == "1 missing: restore it from the backup of 1 Mar 2026" &&
           model_->originalGoneRemedy(sha) == "Restore it from the backup of 1 Mar 2026.";
  })) << sidebar().toStdString() << " | " << cell(0).text.toStdString() << " | "
      << model_->originalGoneRemedy(sha).toStdString();
}

// Change Folder starts the first backup in the new folder at once: the warning says what that
// backup takes along, and from where, as the folders holding the copy of “Two” can be reached;
// where it takes the copy from none, Cancel is its default button. The library backed up into
// “d5” first, then into “vesk-backups”, the folder then left.
TEST_F(BackupsOutOfReach, TheChangeWarningSaysWhatChangeFolderDoes) {
  struct Case {
    const char* name;
    bool bothHold;      // “d5” holds the copy too (else “Two” came after its backup)
    bool currentAway;   // the drive of “vesk-backups” is away when the folder is changed
    bool otherAway;     // the drive of “d5” is away then
    QString carriedFrom;  // the folder the first backup carries the copy from; empty: none
  };
  const Case cases[] = {
      {"only the folder left holds it, connected", false, false, false, "vesk-backups"},
      {"only the folder left holds it, its drive away", false, true, false, ""},
      {"both hold it, both connected", true, false, false, "vesk-backups"},
      {"both hold it, the other's drive away", true, false, true, "vesk-backups"},
      {"both hold it, the folder left's drive away", true, true, false, "d5"},
      {"both hold it, both drives away", true, true, true, ""},
  };
  const QString file = "Its file isn’t whole in this computer’s library. ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir data, drives;
    const QString other = drives.filePath("d5"), first = drives.filePath("vesk-backups"),
                  second = drives.filePath("new-backups");
    ASSERT_TRUE(QDir().mkpath(other) && QDir().mkpath(first) && QDir().mkpath(second));
    qputenv("XDG_DATA_HOME", data.filePath("data").toUtf8());
    clock_->setNow(ManualClock::defaultStart());
    openLibrary();
    storeBook("b1", "One", firstBookBytes);
    QString sha;
    if (c.bothHold) sha = storeBook("b2", "Two", secondBookBytes);
    ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == (c.bothHold ? 2u : 1u); }));
    destinations = {other};
    model_->chooseBackupFolder();
    ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
    if (!c.bothHold) sha = storeBook("b2", "Two", secondBookBytes);
    ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
    clock_->advance(5min);
    changeFolderTo(first);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(until([&] { return !model_->backupSnapshots().empty() && model_->backupSnapshots().front().url.startsWith(first); }));
    ASSERT_TRUE(QFile::remove(originalFile(sha)));
    reopen();
    ASSERT_TRUE(until([&] { return cell(0).text.startsWith("1 missing"); })) << cell(0).text.toStdString();
    if (c.currentAway) unplug(first);
    if (c.otherAway) unplug(other);
    reopen();
    ASSERT_TRUE(until([&] { return model_->backupFolderFound() != c.currentAway; }));
    if (c.currentAway && !c.otherAway && c.bothHold) {
      ASSERT_TRUE(until([&] { return model_->originalGoneRemedy(sha).contains("“d5”"); }))
          << model_->originalGoneRemedy(sha).toStdString();
    }

    confirmations.clear();
    clock_->advance(10min);
    changeFolderTo(second);
    if (HasFatalFailure()) return;
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations.front().message, c.bothHold ? "“vesk-backups” and “d5” hold the only copies of “Two”."
                                                        : "“vesk-backups” holds the only copy of “Two”.");
    EXPECT_EQ(confirmations.front().informative,
              file + (c.carriedFrom.isEmpty()
                          ? "Change Folder starts the first backup in the new folder now, without it. Connect the drive "
                            "holding “vesk-backups” first to carry it over; otherwise connect it later and Back Up Now, "
                            "and keep that drive until then."
                          : "Change Folder starts the first backup in the new folder, which carries it over from “" +
                                c.carriedFrom + "”: keep that folder until it has."));
    EXPECT_EQ(confirmations.front().accept, "Change Folder");
    EXPECT_EQ(confirmations.front().cancelIsDefault, c.carriedFrom.isEmpty());
    // What it says is what the first backup does.
    const QString newest = model_->backupSnapshots().front().url;
    EXPECT_TRUE(newest.startsWith(second));
    EXPECT_EQ(QFile::exists(newest + "/objects/originals/" + sha), !c.carriedFrom.isEmpty());
    pane_.reset();
    std::shared_ptr<shell::AppEnvironment> environment = model_->environment();
    model_.reset();
    EXPECT_TRUE(until([&] { return environment.use_count() == 1; }));
  }
}

// The library backed up into a first folder, then into “vesk-backups” on “DRIVE”, chosen since;
// the file of “Two” then gone. Where the first folder has another name, or none was used, a name
// tells the folder; where both are named “vesk-backups”, each sentence names the one it means by
// its path: the export's alert, and the remedy once both drives are away.
TEST_F(BackupsOutOfReach, TwoFoldersNamedAlikeAreToldByTheirPaths) {
  struct Case {
    const char* name;
    QString first;  // under the drives; empty: no folder before the one chosen
    bool byPath;    // the folders are told by their paths
  };
  const Case cases[] = {
      {"one folder", "", false},
      {"two folders named apart", "OTHER/d5", false},
      {"two folders named alike", "OTHER/vesk-backups", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir data, drives;
    const QString chosen = drives.filePath("DRIVE/vesk-backups");
    const QString first = c.first.isEmpty() ? QString() : drives.filePath(c.first);
    ASSERT_TRUE(QDir().mkpath(chosen));
    ASSERT_TRUE(first.isEmpty() || QDir().mkpath(first));
    qputenv("XDG_DATA_HOME", data.filePath("data").toUtf8());
    clock_->setNow(ManualClock::defaultStart());
    openLibrary();
    storeBook("b1", "One", firstBookBytes);
    const QString sha = storeBook("b2", "Two", secondBookBytes);
    ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
    if (!first.isEmpty()) {
      changeFolderTo(first);
      if (HasFatalFailure()) return;
      clock_->advance(5min);
    }
    changeFolderTo(chosen);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(until([&] { return !model_->backupSnapshots().empty() && model_->backupSnapshots().front().url.startsWith(chosen); }));
    ASSERT_TRUE(QFile::remove(originalFile(sha)));
    reopen();
    ASSERT_TRUE(until([&] { return cell(0).text.startsWith("1 missing: restore it from"); })) << cell(0).text.toStdString();

    // Said away from the pane, the backup restored from is named with its folder where several are known.
    QTemporaryDir out;
    destinations = {out.path()};
    model_->exportOriginals({"b2"});
    ASSERT_TRUE(until([&] { return model_->exportsRunning().empty(); }));
    const QString chosenName = c.byPath ? chosen : "vesk-backups";
    EXPECT_EQ(model_->problemAlert(), "Exported 0 of 1 original. “Two” wasn’t exported: its file isn’t on this computer. "
                                      "Restore it from the backup of 1 Mar 2026" +
                                          (first.isEmpty() ? QString() : " in “" + chosenName + "”") + ".");

    // With both drives away, the folders to connect are told apart.
    if (!first.isEmpty()) {
      unplug(chosen);
      unplug(first);
      reopen();
      ASSERT_TRUE(until([&] {
        return !model_->backupFolderFound() && model_->originalGoneRemedy(sha).contains("connect the drive");
      })) << model_->originalGoneRemedy(sha).toStdString();
      const QString remedy = model_->originalGoneRemedy(sha);
      EXPECT_EQ(remedy.contains("“vesk-backups”"), !c.byPath) << remedy.toStdString();
      EXPECT_EQ(remedy.contains("“" + chosen + "”") || remedy.contains("“" + first + "”"), c.byPath)
          << remedy.toStdString();
    }
    pane_.reset();
    std::shared_ptr<shell::AppEnvironment> environment = model_->environment();
    model_.reset();
    EXPECT_TRUE(until([&] { return environment.use_count() == 1; }));
  }
}

// Killed right after Change…, before the new folder's first backup: the folder left holds the
// library's complete backups, and the sidebar's foot tells its newest, after the restart too.
TEST_F(BackupsOutOfReach, AFolderChangedBeforeItsFirstBackupLeavesTheOldOnesBackupTold) {
  clock_->setNow(ManualClock::defaultStart());
  openLibrary();
  storeBook("b1", "One", firstBookBytes);
  storeBook("b2", "Two", secondBookBytes);
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
  QTemporaryDir drives;
  const QString first = drives.filePath("vesk-backups"), second = drives.filePath("new-backups");
  ASSERT_TRUE(QDir().mkpath(first) && QDir().mkpath(second));
  destinations = {first};
  model_->chooseBackupFolder();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
  clock_->advance(5min);
  backUpNow();
  if (HasFatalFailure()) return;
  // What Change… writes before the new folder's first backup begins.
  database().writer->write([&](DatabaseConnection& c) {
    const auto id = c.fetchValue<QString>("SELECT id FROM backup_destination");
    const auto mark = c.fetchValue<QByteArray>("SELECT bookmark FROM backup_destination");
    shell::BackupHoldings::remember(c, {*id, *mark, first, std::nullopt});
    c.execute("UPDATE backup_destination SET id = 'NEW', bookmark = ?, display_path = ?",
              import::FolderMonitor::bookmark(import::FolderMonitor::canonicalPath(second.toStdString())), second);
  });
  restart();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(until([&] {
    return window::statusLines(*model_).at(0) ==
           window::StatusLine{library::CopyStatus::library, "Backed up in “vesk-backups”", "Latest snapshot today, 09:05"};
  })) << sidebar().toStdString() << " · " << window::statusLines(*model_).at(0).detail.toStdString();
}

// Two books backed up at 09:00 into “vesk-backups” on the drive mounted at “DRIVE”, the file of
// “Two” then gone. The drive comes back at another path, as a desktop may mount it, and the folder
// is chosen there: it is the folder it was, so changing to it warns of nothing, its record goes
// with it, and every sentence names it found. A folder that isn't it still warns.
TEST_F(BackupsOutOfReach, TheSameDriveMountedAtAnotherPathIsTheFolderItWas) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    // Given the folder of drives, answers the folder chosen.
    std::function<QString(const QString& drives)> act;
    bool same;  // the folder chosen is the one left
  };
  const auto mountAt = [](const QString& drives, const QString& to) {
    EXPECT_TRUE(QDir().rename(drives + "/DRIVE", drives + "/" + to));
  };
  const Case cases[] = {
      {"mounted again at another path",
       [&](const QString& drives) {
         mountAt(drives, "DRIVE1");
         return drives + "/DRIVE1/vesk-backups";
       },
       true},
      {"mounted again at another path, the old mount point left empty",
       [&](const QString& drives) {
         mountAt(drives, "DRIVE1");
         EXPECT_TRUE(QDir().mkpath(drives + "/DRIVE"));
         return drives + "/DRIVE1/vesk-backups";
       },
       true},
      {"mounted again at another path, its folders numbered anew as a FAT drive's are",
       [&](const QString& drives) {
         fs::copy((drives + "/DRIVE").toStdString(), (drives + "/DRIVE1").toStdString(), fs::copy_options::recursive);
         EXPECT_TRUE(QDir(drives + "/DRIVE").removeRecursively());
         return drives + "/DRIVE1/vesk-backups";
       },
       true},
      {"mounted again at another path, the folder's mark lost: known by its identity and backups",
       [&](const QString& drives) {
         mountAt(drives, "DRIVE1");
         for (const QString& mark : QDir(drives + "/DRIVE1/vesk-backups").entryList({".vesk-destination-*"}, QDir::Hidden | QDir::Files))
           EXPECT_TRUE(QFile::remove(drives + "/DRIVE1/vesk-backups/" + mark));
         return drives + "/DRIVE1/vesk-backups";
       },
       true},
      {"a folder of the same name on another drive",
       [&](const QString& drives) {
         EXPECT_TRUE(QDir().mkpath(drives + "/OTHER/vesk-backups"));
         return drives + "/OTHER/vesk-backups";
       },
       false},
      {"another folder on the same drive",
       [&](const QString& drives) {
         EXPECT_TRUE(QDir().mkpath(drives + "/DRIVE/new-backups"));
         return drives + "/DRIVE/new-backups";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir data, drives;
    const QString first = drives.filePath("DRIVE/vesk-backups");
    ASSERT_TRUE(QDir().mkpath(first));
    QString sha;
    secondOriginalGoneAfterABackupIn(data, first, sha);
    if (HasFatalFailure()) return;
    const auto chosenID = [&] {
      return *database().writer->read(
          [](DatabaseConnection& c) { return c.fetchValue<QString>("SELECT id FROM backup_destination"); });
    };
    const QString firstID = chosenID();

    const bool failedBefore = HasFailure();
    const QString chosen = c.act(drives.path());
    if (HasFailure() && !failedBefore) return;
    confirmations.clear();
    clock_->advance(10min);
    changeFolderTo(chosen);
    if (HasFatalFailure()) return;
    if (c.same) {
      EXPECT_TRUE(confirmations.empty()) << confirmations.front().message.toStdString();
    } else {
      ASSERT_EQ(confirmations.size(), 1u);
      EXPECT_EQ(confirmations.front().message, "“vesk-backups” holds the only copy of “Two”.");
    }
    // The folder's record is the one it had, pointing where it is now; another folder has its own.
    const auto records = database().writer->read([](DatabaseConnection& c) {
      return c.fetchValues<QString>("SELECT display_path FROM backup_folder ORDER BY display_path");
    });
    EXPECT_EQ(chosenID() == firstID, c.same);
    std::vector<QString> expected{chosen};
    if (!c.same) expected.push_back(first);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(records, expected);
    // The folder chosen holds its backup of 09:00 too: the day's newest is named by its time.
    const QString backup = c.same ? "the backup of 1 Mar 2026 at 09:10" : "the backup of 1 Mar 2026";
    const auto sentencesSay = [&] {
      return model_->backupFolderFound() && model_->originalGoneRemedy(sha) == "Restore it from " + backup + "." &&
             cell(0) == ProtectionCell{S::warning, "1 missing: restore it from " + backup} &&
             cell(1) == ProtectionCell{S::ok, "Included"} && sidebar() == "Backed up" &&
             !status().contains("can’t be found") && !status().contains("connect the drive");
    };
    expectSaidAgainAndAfterARestart(sentencesSay, sha);
    if (HasFatalFailure()) return;
    // The next backup goes to the folder chosen, beside the ones it held.
    clock_->advance(5min);
    backUpNow();
    if (HasFatalFailure()) return;
    const auto& listed = model_->backupSnapshots();
    EXPECT_TRUE(listed.front().url.startsWith(chosen + "/")) << listed.front().url.toStdString();
    EXPECT_EQ(backup::FolderBackup::sha256(listed.front().url + "/objects/originals/" + sha), sha);
    EXPECT_EQ(listed.size(), c.same ? 3u : 2u);
    pane_.reset();
    std::shared_ptr<shell::AppEnvironment> environment = model_->environment();
    model_.reset();
    EXPECT_TRUE(until([&] { return environment.use_count() == 1; }));
  }
}

}  // namespace
}  // namespace vesk::settings::test
