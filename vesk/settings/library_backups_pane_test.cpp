#include "vesk/settings/library_backups_pane.h"

#include "vesk/backup/backup_files.h"
#include "vesk/backup/backup_test_library.h"
#include "vesk/backup/catalog_revisions.h"
#include "vesk/library/book_attention.h"
#include "vesk/library/durable_file.h"
#include "vesk/platform/system_events.h"
#include "vesk/settings/backups_pane.h"
#include "vesk/settings/library_protection_table.h"
#include "vesk/settings/library_storage_bar.h"
#include "vesk/settings/settings_test_library.h"
#include "vesk/window/appearance.h"
#include "vesk/window/sidebar_texts.h"

#include <QApplication>
#include <cerrno>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <QDir>
#include <gtest/gtest.h>

namespace vesk::settings::test {
namespace {

using namespace std::chrono_literals;
using backup::FolderBackup;

const library::Calendar utc{QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedKingdom)};

TEST(BackupTexts, LatestKeptAndStatus) {
  const QDateTime day(QDate(2026, 8, 14), QTime(9, 30), QTimeZone::utc());
  const FolderBackup::Snapshot unfinished{"/b/3", day.addDays(3), FolderBackup::Scope::complete, false, 0};
  const FolderBackup::Snapshot newer{"/b/2", day.addDays(2), FolderBackup::Scope::originals, true, 0};
  const FolderBackup::Snapshot older{"/b/1", day, FolderBackup::Scope::complete, true, 0};
  EXPECT_EQ(latestSnapshot({unfinished, newer, older}), newer);
  EXPECT_EQ(latestSnapshot({unfinished}), std::nullopt);
  // The oldest is told apart from the others by as much as it takes: its day, its time, its seconds.
  const auto complete = [&](const QDateTime& at) { return FolderBackup::Snapshot{"/b/" + at.toString(), at, FolderBackup::Scope::complete, true, 0}; };
  const struct {
    std::vector<FolderBackup::Snapshot> snapshots;
    const char* kept;
  } keptCases[] = {
      {{unfinished, newer, older}, "2 snapshots, the oldest 14 Aug 2026"},
      {{older}, "1 snapshot, the oldest 14 Aug 2026"},
      {{complete(day.addSecs(4 * 3600)), complete(day.addSecs(2 * 3600)), older}, "3 snapshots, the oldest 14 Aug 2026 at 09:30"},
      {{complete(day.addDays(1)), complete(day.addSecs(3600)), older}, "3 snapshots, the oldest 14 Aug 2026 at 09:30"},
      {{complete(day.addSecs(12)), older}, "2 snapshots, the oldest 14 Aug 2026 at 09:30:00"},
      // An unfinished backup of the same day is no backup kept.
      {{FolderBackup::Snapshot{"/b/4", day.addSecs(60), FolderBackup::Scope::complete, false, 0}, older},
       "1 snapshot, the oldest 14 Aug 2026"},
  };
  for (const auto& c : keptCases) EXPECT_EQ(keptText(c.snapshots, utc), c.kept);

  const QDateTime now = day.addDays(2).addSecs(3600);
  struct Case {
    BackupStatusFacts facts;
    BackupStatus status;
  };
  const std::nullopt_t none = std::nullopt;
  const shell::SnapshotCheck damaged{"/b/2", 1, 0, none};
  const QString damage = "The latest snapshot can’t be trusted: 1 of its files is missing. Back Up Now to make a new one.";
  const Case cases[] = {
      // A failure stands, and what was found after it is told beside it; what the last finished
      // backup lacked is not this attempt's outcome.
      {{"It failed.", none, damaged, "Lacks one.", "Saved.", false, newer, none}, {"It failed. " + damage + " Saved.", true}},
      {{"The backup didn’t finish: The disk holding “b” needs about 2.7 MB more free space for this backup. Your library "
        "is unchanged.",
        none, none, "The backup finished without the original of 1 book, missing from this computer’s library: “The Waste "
        "Land”. Add its file again.",
        none, false, newer, none},
       {"The backup didn’t finish: The disk holding “b” needs about 2.7 MB more free space for this backup. Your library "
        "is unchanged.",
        true}},
      {{"It failed.", "~/gone", none, none, "All 3 originals match their fingerprints.", false, newer, none},
       {"It failed. All 3 originals match their fingerprints.", true}},
      {{none, none, none, "Lacks one.", "Saved.", false, newer, none}, {"Saved. Lacks one.", true}},
      {{none, none, damaged, none, "All 3 originals match their fingerprints.", false, newer, none},
       {damage + " All 3 originals match their fingerprints.", true}},
      {{none, none, damaged, "Lacks one.", none, false, newer, none}, {damage + " Lacks one.", true}},
      {{none, none, none, none, "Saved.", false, newer, none}, {"Saved.", false}},
      {{none, none, none, none, "1 original is missing.", true, newer, none}, {"1 original is missing.", true}},
      {{none, "~/gone", damaged, "Lacks one.", none, false, newer, none},
       {"The backup folder “~/gone” can’t be found. Connect its drive, or choose another folder.", true}},
      {{none, none, none, none, none, false, none, none}, {"No snapshot yet. Choose a folder outside this computer’s library.", false}},
      // With a folder chosen, it says what makes the first one, or that it is being made.
      {{none, none, none, none, none, false, none, none, true, false}, {"No snapshot yet. Back Up Now to make one.", false}},
      {{none, none, none, none, none, false, none, none, true, true}, {"No snapshot yet: the first one is being made.", false}},
      {{none, none, none, none, none, false, newer, none}, {"Latest snapshot today, 09:30.", false}},
      {{none, none, none, none, none, false, older, none}, {"Latest snapshot Friday.", false}},
      // With no complete backup, an unfinished one holding the only copy says so, and what mends it.
      {{none, none, none, none, none, false, none, "A whole copy of “Two” is in an unfinished backup."},
       {"A whole copy of “Two” is in an unfinished backup.", true}},
  };
  for (const Case& c : cases) EXPECT_EQ(backupStatus(c.facts, now, utc), c.status) << c.status.text.toStdString();
}

class BackupsPaneTest : public BackupsPaneLibrary {
 protected:
  std::vector<ProtectionCell> column(int c) {
    std::vector<ProtectionCell> out;
    for (const auto& row : pane().table()->grid()->rows()) out.push_back(row.cells[c]);
    return out;
  }
  // Two books, the first one's original then taken from the store behind the library's back.
  // The pane looks for the originals as it opens, so it is opened before.
  QString removeOneOfTwoOriginals() {
    openLibrary();
    const QString gone = storeBook("b1", "One", "first book");
    storeBook("b2", "Two", "second book");
    [&] {
      ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
      EXPECT_EQ(column(0)[0], (ProtectionCell{ProtectionState::ok, "All match their fingerprints"}));
      ASSERT_TRUE(QFile::remove(originalFile(gone)));
    }();
    return gone;
  }
  std::vector<QString> books;  // the originals of the books each case starts with
};

TEST_F(BackupsPaneTest, WithoutAFolderItSteersTowardsChoosingOne) {
  openLibrary();
  EXPECT_EQ(pane().primaryButton()->text(), "Choose a Backup Folder…");
  EXPECT_TRUE(pane().primaryButton()->isEnabled());
  EXPECT_EQ(pane().folderText(), "None chosen");
  EXPECT_EQ(pane().folderButton()->text(), "Choose…");
  EXPECT_FALSE(pane().autoSwitch()->isEnabled());
  EXPECT_EQ(pane().latestText(), QString());
  EXPECT_EQ(pane().keptRowText(), QString());
  EXPECT_EQ(pane().statusLine()->text(), "No snapshot yet. Choose a folder outside this computer’s library.");
  EXPECT_EQ(pane().table()->grid()->headers().last(), "Backups");
  // The library's folders are walked off the main thread.
  EXPECT_TRUE(until([&] { return pane().storage()->bar()->segments().size() == 4u; }));

  // A cancelled chooser changes nothing.
  destinations = {QString()};
  pane().primaryButton()->click();
  EXPECT_EQ(model_->backupFolder(), std::nullopt);
  EXPECT_EQ(prompts, QStringList{"Back Up Here"});

  // The Trash shows in the library window, brought in front of Settings.
  opened.clear();
  pane().trashButton()->click();
  EXPECT_EQ(model_->sidebar(), library::SidebarItem::trash());
  EXPECT_EQ(opened, QStringList{"library"});
}

TEST_F(BackupsPaneTest, AChosenFolderIsBackedUpAndShown) {
  openLibrary();
  storeBook("b1", "One", "first book");
  QTemporaryDir destination;
  destinations = {destination.path()};
  pane().folderButton()->click();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
  EXPECT_EQ(model_->backupFolder(), destination.path());
  EXPECT_EQ(pane().folderText(), window::homeAbbreviated(destination.path()));
  EXPECT_EQ(pane().folderButton()->text(), "Change…");
  EXPECT_EQ(pane().primaryButton()->text(), "Back Up Now");
  EXPECT_TRUE(pane().statusLine()->text().startsWith("Snapshot saved and every file re-read: "));
  EXPECT_TRUE(pane().latestText().endsWith(" · every file re-read and matched"));
  EXPECT_TRUE(pane().keptRowText().startsWith("1 snapshot, the oldest ")) << pane().keptRowText().toStdString();
  EXPECT_TRUE(pane().table()->grid()->headers().last().startsWith("Latest backup · "));
  for (const ProtectionCell& cell : column(1)) EXPECT_NE(cell.text, "Not backed up yet");

  // The switch is stored and read back.
  ASSERT_TRUE(pane().autoSwitch()->isEnabled());
  EXPECT_TRUE(pane().autoSwitch()->isChecked());
  pane().autoSwitch()->click();
  EXPECT_FALSE(model_->autoBackup());
  model_->setAutoBackup(true);
  model_->loadBackupDestination();
  EXPECT_FALSE(model_->autoBackup());
  EXPECT_FALSE(pane().autoSwitch()->isChecked());

  // A newer, unfinished backup is passed over.
  const QString kept = pane().latestText();
  clock_->advance(3h);
  const auto unfinished = backUpInto(destination.path());
  ASSERT_TRUE(QFile::remove(unfinished.snapshot.url + "/COMPLETE.json"));
  model_->loadBackupDestination();
  EXPECT_EQ(model_->backupSnapshots().size(), 2u);
  EXPECT_EQ(pane().latestText(), kept);
  EXPECT_TRUE(pane().keptRowText().startsWith("1 snapshot,")) << pane().keptRowText().toStdString();

  // The backup the status line says was saved loses its COMPLETE.json too: it is saved no longer.
  EXPECT_TRUE(pane().statusLine()->text().startsWith("Snapshot saved and every file re-read: "));
  ASSERT_TRUE(QFile::remove(model_->backupSnapshots().back().url + "/COMPLETE.json"));
  model_->loadBackupDestination();
  EXPECT_EQ(pane().statusLine()->text(), "No snapshot yet. Back Up Now to make one.");
}

// With the library's own disk full, Back Up Now makes its backup all the same; only the library's
// record of it can't be written, and that is what is told: the person changed nothing.
TEST_F(BackupsPaneTest, ABackupMadeWithTheLibrarysDiskFullSaysOnlyItsRecordWasntSaved) {
  openLibrary();
  storeBook("b1", "One", "first book");
  QTemporaryDir destination;
  destinations = {destination.path()};
  pane().folderButton()->click();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
  // The catalog can't grow, and the record of a backup needs it to.
  database().writer->write([](DatabaseConnection& c) {
    c.executeScript("CREATE TABLE ballast (bytes BLOB); CREATE TRIGGER needs_room AFTER UPDATE OF last_run ON "
                    "backup_destination BEGIN INSERT INTO ballast VALUES (zeroblob(4194304)); END;");
    const qint64 pages = c.fetchValue<qint64>("PRAGMA page_count").value_or(0);
    c.fetchValue<qint64>("PRAGMA max_page_count = " + std::to_string(pages));
  });
  clock_->advance(5min);
  model_->backUp(shell::AppModel::BackupScope::complete);
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && model_->backupSnapshots().size() == 2; }))
      << model_->lastBackupError().value_or(QString()).toStdString();
  EXPECT_EQ(model_->problemAlert(), "The backup was made, but its record couldn’t be saved: the disk is full.");
  EXPECT_TRUE(status().startsWith("Snapshot saved and every file re-read: ")) << status().toStdString();
  EXPECT_EQ(model_->lastBackupError(), std::nullopt);
}

// Shown, the pane reads the destination's row at once and lists the folder's backups, a read that
// grows with the library, on a worker: what that listing found is taken in when it arrives.
TEST_F(BackupsPaneTest, ShowingListsTheBackupsOffTheMainThread) {
  openLibrary();
  storeBook("b1", "One", "first book");
  QTemporaryDir destination;
  destinations = {destination.path()};
  pane().folderButton()->click();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && model_->backupSnapshots().size() == 1u; }));
  clock_->advance(3h);
  backUpInto(destination.path());  // not yet known to the model
  pane().hide();
  QSignalSpy read(model_.get(), &AppModel::backupDestinationRead);
  pane().show();
  EXPECT_EQ(model_->backupSnapshots().size(), 1u);
  ASSERT_TRUE(until([&] { return !read.isEmpty(); }));
  EXPECT_EQ(model_->backupSnapshots().size(), 2u);
  EXPECT_TRUE(pane().keptRowText().startsWith("2 snapshots,")) << pane().keptRowText().toStdString();
}

// The mount table's notice of the backup drive come back lists the folder's backups on a worker:
// until they are taken in, the folder is still told away, never found holding none.
TEST_F(BackupsPaneTest, ADriveComeBackIsListedOffTheMainThread) {
  openLibrary();
  storeBook("b1", "One", "first book");
  QTemporaryDir drives;
  const QString folder = drives.filePath("vesk-backups");
  ASSERT_TRUE(QDir().mkpath(folder));
  destinations = {folder};
  pane().folderButton()->click();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && model_->backupSnapshots().size() == 1u; }));
  SystemEvents& events = model_->environment()->systemEvents();
  const SystemEvents::Mount drive{folder, "8:17", "exfat", "/dev/sdb1"};

  ASSERT_TRUE(QDir().rename(folder, folder + ".away"));
  ASSERT_TRUE(QDir().mkpath(folder));
  emit events.mountRemoved(drive);
  EXPECT_FALSE(model_->backupFolderFound());
  EXPECT_TRUE(model_->backupSnapshots().empty());

  ASSERT_TRUE(QDir().rmdir(folder));
  ASSERT_TRUE(QDir().rename(folder + ".away", folder));
  QSignalSpy read(model_.get(), &AppModel::backupDestinationRead);
  emit events.mountAdded(drive);
  EXPECT_FALSE(model_->backupFolderFound());
  EXPECT_TRUE(model_->backupSnapshots().empty());
  ASSERT_TRUE(until([&] { return !read.isEmpty(); }));
  EXPECT_TRUE(model_->backupFolderFound());
  EXPECT_EQ(model_->backupSnapshots().size(), 1u);
  EXPECT_TRUE(pane().keptRowText().startsWith("1 snapshot,")) << pane().keptRowText().toStdString();
}

// The library's folders are walked for the storage figures on a worker: the pane redrawn shows
// them as last measured, and what changed once measured again.
TEST_F(BackupsPaneTest, StorageFiguresAreMeasuredOffTheMainThread) {
  openLibrary();
  storeBook("b1", "One", "first book");
  const auto originals = [&] {
    const auto& segments = pane().storage()->bar()->segments();
    return segments.empty() ? QString() : segments.front().legend;
  };
  ASSERT_TRUE(until([&] { return originals().startsWith("Originals"); })) << originals().toStdString();
  const QString measured = originals();
  const QByteArray bytes(300'000, 'x');
  model_->environment()->objects().put(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size())),
                                       library::ObjectStore::Kind::originals);
  pane().refresh();
  EXPECT_EQ(originals(), measured);
  EXPECT_TRUE(until([&] { return originals() != measured; })) << originals().toStdString();
  EXPECT_TRUE(originals().contains(library::byteCountText(300'000 + 10))) << originals().toStdString();
}

// A backup kept past the count for the only copy of a book the library lacks is named under
// "Kept"; the next backup carries the copy on, and the kept one goes, from the folder and the pane.
TEST_F(BackupsPaneTest, ABackupKeptBeyondTheCountNamesTheBookItAloneHolds) {
  openLibrary();
  const QString gone = storeBook("b1", "One", "first book");
  storeBook("b2", "Two", "second book");
  QTemporaryDir destination;
  destinations = {destination.path()};
  pane().folderButton()->click();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
  const FolderBackup::Snapshot oldest = model_->backupSnapshots().front();
  EXPECT_EQ(pane().keptBeyondRowText(), QString());
  ASSERT_TRUE(QFile::remove(originalFile(gone)));
  // Twelve newer ones by a version that left out what the library lacked.
  const QString rel = "objects/originals/" + gone;
  for (int i = 0; i < 12; ++i) {
    clock_->advance(3h);
    const QString folder = backUpInto(destination.path()).snapshot.url;
    auto manifest = *FolderBackup::manifest(folder);
    std::erase_if(manifest.objects, [&](const auto& entry) { return entry.path == rel; });
    QFile::remove(folder + "/" + rel);
    backup::test::resign(folder, QByteArray::fromStdString(manifest.encode()));
  }
  model_->loadBackupDestination();
  const library::Calendar calendar = library::Calendar::current();
  ASSERT_TRUE(until([&] { return !pane().keptBeyondRowText().isEmpty(); }));
  EXPECT_EQ(pane().keptBeyondRowText(),
            library::dateTimeText(oldest.created, calendar) + " · Kept beyond 12: it holds the only copy of “One”");
  EXPECT_TRUE(pane().keptRowText().startsWith("13 snapshots,")) << pane().keptRowText().toStdString();

  clock_->advance(3h);
  model_->backUp(shell::AppModel::BackupScope::complete);
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && pane().keptBeyondRowText().isEmpty(); }));
  EXPECT_FALSE(QFileInfo::exists(oldest.url));
  EXPECT_EQ(FolderBackup::sha256(model_->backupSnapshots().front().url + "/" + rel), gone);
  EXPECT_TRUE(pane().keptRowText().startsWith("12 snapshots,")) << pane().keptRowText().toStdString();
}

TEST(BackupTexts, KeptBeyondTheCount) {
  const QDateTime day(QDate(2026, 12, 17), QTime(14, 2), QTimeZone::utc());
  const FolderBackup::Snapshot newer{"/b/2", day.addSecs(600), FolderBackup::Scope::complete, true, 0};
  const FolderBackup::Snapshot older{"/b/1", day, FolderBackup::Scope::complete, false, 0};
  const QHash<QString, QString> titles{{"a", "One"}, {"b", "Two"}};
  struct Case {
    std::vector<FolderBackup::Kept> kept;
    QString text;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"/b/1", {"a"}}}, "17 Dec 2026, 14:02 · Kept beyond 12: it holds the only copy of “One”"},
      {{{"/b/1", {"b", "a"}}}, "17 Dec 2026, 14:02 · Kept beyond 12: it holds the only copies of “One” and “Two”"},
      {{{"/b/2", {"a"}}, {"/b/1", {"c"}}},
       "17 Dec 2026, 14:12 · Kept beyond 12: it holds the only copy of “One”\n"
       "17 Dec 2026, 14:02 · Kept beyond 12: it holds the only copy of an original this library lists"},
      {{{"/b/gone", {"a"}}}, ""},  // removed since it was looked at
  };
  for (const Case& c : cases) EXPECT_EQ(keptBeyondText(c.kept, {newer, older}, 12, titles, utc), c.text);
}

// Books added after the newest backup are in none: the table counts them until a backup holds
// them. Books whose original is gone, or in the Trash, are not counted as added.
TEST_F(BackupsPaneTest, BooksAddedSinceTheBackupAreNotCalledIncluded) {
  openLibrary();
  storeBook("b1", "One", "first book");
  QTemporaryDir destination;
  destinations = {destination.path()};
  pane().folderButton()->click();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
  const ProtectionCell included{ProtectionState::ok, "Included"};
  EXPECT_TRUE(until([&] { return column(1)[0] == included; })) << column(1)[0].text.toStdString();

  for (int i = 2; i <= 6; ++i)
    storeBook(QStringLiteral("b%1").arg(i), QStringLiteral("Book %1").arg(i), QByteArray("book number ") + QByteArray::number(i));
  const ProtectionCell fiveAdded{ProtectionState::warning, "5 added since this backup"};
  EXPECT_TRUE(until([&] { return column(1)[0] == fiveAdded; })) << column(1)[0].text.toStdString();

  // One added book's original goes, another goes to the Trash. The one gone is in no backup: lost.
  database().writer->write([&](DatabaseConnection& c) {
    c.execute("UPDATE original SET missing_at = ? WHERE sha256 = (SELECT current_source FROM book WHERE id = 'b2')",
              clock_->now());
    c.execute("UPDATE book SET trashed_at = ? WHERE id = 'b3'", clock_->now());
  });
  const ProtectionCell threeAdded{ProtectionState::warning, "3 added since this backup; 1 lost: in no backup"};
  EXPECT_TRUE(until([&] { return column(1)[0] == threeAdded; })) << column(1)[0].text.toStdString();

  // A new backup holds them all.
  clock_->advance(1h);
  pane().primaryButton()->click();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && model_->backupSnapshots().size() == 2; }));
  EXPECT_TRUE(until([&] { return column(1)[0] == included; })) << column(1)[0].text.toStdString();
}

// The backup folder's drive unplugged, its mount point left behind: Back Up Now makes nothing and
// says the folder can't be found, and so does the table, whose backups are neither there nor lost.
TEST_F(BackupsPaneTest, AnUnpluggedFolderIsToldAndNeverMadeAgain) {
  openLibrary();
  storeBook("b1", "One", "first book");
  QTemporaryDir mountPoint;
  const QString drive = mountPoint.filePath("vesk backups");
  destinations = {drive};
  pane().folderButton()->click();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
  EXPECT_TRUE(QFileInfo(drive).isDir()) << "choosing a folder makes it";

  ASSERT_TRUE(QDir(drive).removeRecursively());
  clock_->advance(1h);
  pane().primaryButton()->click();
  EXPECT_FALSE(model_->backupRunning());
  EXPECT_FALSE(QFileInfo::exists(drive));
  EXPECT_EQ(pane().statusLine()->text(), "The backup folder “" + window::homeAbbreviated(drive) +
                                             "” can’t be found. Connect its drive, or choose another folder.");
  const ProtectionCell cantBeFound{ProtectionState::warning, "Backup folder can’t be found"};
  const auto cells = column(1);
  for (std::size_t row = 0; row < 4; ++row) EXPECT_EQ(cells[row], cantBeFound) << row;
  EXPECT_EQ(pane().primaryButton()->text(), "Back Up Now");
  EXPECT_TRUE(pane().primaryButton()->isEnabled());
}

TEST_F(BackupsPaneTest, RunningAndFailedBackups) {
  openLibrary();
  storeBook("b1", "One", "first book");
  QTemporaryDir scratch;
  // A destination whose disk fails every write of a file copied there.
  const std::string failing = scratch.path().toStdString();
  library::setWriteFault([&](const std::filesystem::path& path) { return path.string().starts_with(failing) ? EIO : 0; });
  struct Lifted {
    ~Lifted() { library::setWriteFault({}); }
  } lifted;
  destinations = {scratch.path()};
  pane().primaryButton()->click();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && model_->lastBackupError(); }));
  EXPECT_TRUE(pane().statusLine()->text().startsWith("The backup didn’t finish: ")) << pane().statusLine()->text().toStdString();
  EXPECT_EQ(pane().statusLine()->tone(), Tone::rust);
  const QString error = pane().statusLine()->text();
  model_->setLastBackupError(std::nullopt);
  model_->setBackupMessage(QString("Something else."));
  reopen();  // the error was stored with the destination; what came after it is told beside it
  EXPECT_EQ(pane().statusLine()->text(), error + " Something else.");
  EXPECT_EQ(pane().statusLine()->tone(), Tone::rust);

  // While a backup writes: the determinate bar, and the check waits.
  model_->setBackupRunning(true);
  model_->setBackupProgress(0.25);
  EXPECT_EQ(pane().primaryButton()->text(), "Backing Up…");
  EXPECT_FALSE(pane().primaryButton()->isEnabled());
  // The accent is for a button that can act: off, it looks off, light and dark.
  for (const auto kind : {window::AppearanceKind::dark, window::AppearanceKind::light}) {
    window::Appearance::current().set({kind, false});
    const QPalette drawn = pane().primaryButton()->palette();
    const QPalette plain = QApplication::palette();
    EXPECT_EQ(drawn.color(QPalette::Disabled, QPalette::Button), plain.color(QPalette::Disabled, QPalette::Button));
    EXPECT_EQ(drawn.color(QPalette::Disabled, QPalette::ButtonText),
              plain.color(QPalette::Disabled, QPalette::ButtonText));
    EXPECT_EQ(drawn.color(QPalette::Active, QPalette::Button), plain.color(QPalette::Active, QPalette::Highlight));
  }
  EXPECT_TRUE(pane().progressBar()->isVisibleTo(&pane()));
  EXPECT_EQ(pane().progressBar()->width(), 120);
  EXPECT_FALSE(pane().spinner()->isVisibleTo(&pane()));
  EXPECT_FALSE(pane().checkButton()->isEnabled());
  EXPECT_TRUE(pane().restoreButton()->isEnabled());
  EXPECT_TRUE(pane().saveElsewhereButton()->isEnabled());
  model_->setBackupProgress(std::nullopt);  // a check: the spinner
  EXPECT_FALSE(pane().progressBar()->isVisibleTo(&pane()));
  EXPECT_TRUE(pane().spinner()->isVisibleTo(&pane()));
  model_->setBackupRunning(false);
}

TEST_F(BackupsPaneTest, TheCheckNamesMissingAndDamagedOriginals) {
  openLibrary();
  const QString gone = storeBook("b1", "One", "first book");
  const QString altered = storeBook("b2", "Two", "second book");
  storeBook("b3", "Three", "third book");
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 3; }));
  ASSERT_TRUE(QFile::remove(originalFile(gone)));
  QFile file(originalFile(altered));
  file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("not the second book");
  file.close();

  // The check may finish before click() returns: the button is judged while the model says it runs.
  std::optional<bool> enabledWhileRunning;
  QString primaryWhileRunning;
  QObject::connect(model_.get(), &shell::AppModel::backupRunningChanged, &pane(), [&] {
    if (!model_->backupRunning()) return;
    enabledWhileRunning = pane().checkButton()->isEnabled();
    primaryWhileRunning = pane().primaryButton()->text();
  });
  pane().checkButton()->click();
  ASSERT_TRUE(until([&] { return !model_->backupRunning(); }));
  EXPECT_EQ(enabledWhileRunning, false);
  EXPECT_EQ(primaryWhileRunning, "Choose a Backup Folder…") << "a check is no backup";
  EXPECT_FALSE(model_->checkingFiles());
  // Both arrive with the catalog's next snapshot.
  const QString expected = "1 missing and 1 doesn’t match its fingerprint (“Two”): add their files again";
  EXPECT_TRUE(until([&] { return column(0)[0].text == expected; })) << column(0)[0].text.toStdString();
  EXPECT_EQ(column(0)[0].state, ProtectionState::warning);
  EXPECT_EQ(pane().statusLine()->text(),
            "1 original doesn’t match its fingerprint: “Two”. 1 original is missing. No backup holds them: add their "
            "files again.");
  EXPECT_EQ(pane().statusLine()->tone(), Tone::rust);
  // The damaged original is kept as such, not as missing.
  const auto row = database().writer->read([&](DatabaseConnection& c) {
    return c.fetchOne<OriginalRecord>("SELECT * FROM original WHERE sha256 = ?", altered);
  });
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->missingAt);
  EXPECT_TRUE(row->damagedAt);
}

// The originals' row tells a check's time only while every original has been read whole since
// it: a book added after the check wasn't, so the time goes until the next check reads it.
TEST_F(BackupsPaneTest, TheCheckTimeIsToldOnlyForOriginalsReadSinceIt) {
  openLibrary();
  storeBook("b1", "One", "first book");
  storeBook("b2", "Two", "second book");
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
  pane().checkButton()->click();
  ASSERT_TRUE(until([&] { return !model_->backupRunning(); }));
  const QString checked = "All match their fingerprints · checked today, 09:00";
  EXPECT_TRUE(until([&] { return column(0)[0].text == checked; })) << column(0)[0].text.toStdString();
  storeBook("b3", "Three", "third book");
  EXPECT_TRUE(until([&] { return column(0)[0].text == "All match their fingerprints"; })) << column(0)[0].text.toStdString();
  pane().checkButton()->click();
  ASSERT_TRUE(until([&] { return !model_->backupRunning(); }));
  EXPECT_TRUE(until([&] { return column(0)[0].text == checked; })) << column(0)[0].text.toStdString();
}

// An original gone from the store while the library was closed: the look the model takes at
// opening (taken here again, as a test host's library opens new each time) finds it gone, before
// any check or backup reads it.
TEST_F(BackupsPaneTest, AnOriginalGoneWhileClosedShowsMissingAtOpening) {
  const QString gone = removeOneOfTwoOriginals();
  if (HasFatalFailure()) return;
  model_->lookForOriginals();
  EXPECT_TRUE(until([&] { return column(0)[0].state == ProtectionState::warning; })) << column(0)[0].text.toStdString();
  EXPECT_EQ(column(0)[0], (ProtectionCell{ProtectionState::warning, "1 missing: add its file again"}));
  EXPECT_EQ(model_->absentOriginals(), QSet<QString>{gone});
  // The library says which book: it needs attention, and says why.
  EXPECT_TRUE(until([&] { return model_->attentionCount() == 1; }));
  const library::Book* book = model_->findBook("b1");
  ASSERT_TRUE(book);
  EXPECT_TRUE(book->originalMissing);
  EXPECT_EQ(library::attentionReason(*book), "Original file missing");
  EXPECT_FALSE(model_->findBook("b2")->originalMissing);
}

// An original gone from the store while the library is open, and never checked: the table says
// all match until something finds it gone. A backup that leaves it out does, so the table counts
// it missing, and lost: no backup holds it.
TEST_F(BackupsPaneTest, AnOriginalABackupFoundGoneCountsAsMissing) {
  const QString gone = removeOneOfTwoOriginals();
  if (HasFatalFailure()) return;

  QTemporaryDir destination;
  destinations = {destination.path()};
  pane().folderButton()->click();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
  EXPECT_TRUE(until([&] { return column(0)[0].text != "All match their fingerprints"; }));
  const ProtectionCell missing{ProtectionState::warning, "1 missing: add its file again"};
  EXPECT_TRUE(until([&] { return column(0)[0] == missing; })) << column(0)[0].text.toStdString();
  // Once the catalog records it missing, it is no book added since the backup either.
  const ProtectionCell lost{ProtectionState::warning, "1 lost: in no backup"};
  EXPECT_TRUE(until([&] { return column(1)[0] == lost; })) << column(1)[0].text.toStdString();
}

// Every sentence, mark and colour the table, the latest snapshot's row, the status line and the
// sidebar's backup line show about safety, each in a library made true for it: books added, lost
// before and after a backup, a backup's file deleted or changed and then checked, a new backup
// after that, a backup folder gone, an unfinished backup beside a whole one.
TEST_F(BackupsPaneTest, EverySafetySentenceFollowsTheLibrary) {
  using S = ProtectionState;
  struct Case {
    const char* name;
    std::function<void(const QString& destination)> build;
    ProtectionCell originalsHere, originalsInBackup, historyInBackup;
    QString latestRow;   // its end; empty: no row
    QString status;      // its start
    Tone statusTone;
    QString sidebar;     // the title
    QString statusEnd = {};  // its end, when given
  };
  const ProtectionCell allMatch{S::ok, "All match their fingerprints"};
  // Once a check has re-read every original whole.
  const ProtectionCell allChecked{S::ok, "All match their fingerprints · checked today, 09:00"};
  const ProtectionCell included{S::ok, "Included"};
  const ProtectionCell notYet{S::warning, "Not backed up yet"};
  const ProtectionCell cantBeFound{S::warning, "Backup folder can’t be found"};
  const QString whole = " · every file re-read and matched";
  const auto firstBackup = [this](const QString& destination) {
    destinations = {destination};
    pane().folderButton()->click();
    ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
  };
  const auto backUpAgain = [this]() {
    const auto before = model_->backupSnapshots().size();
    clock_->advance(1h);
    pane().primaryButton()->click();
    ASSERT_TRUE(until([&] { return !model_->backupRunning() && model_->backupSnapshots().size() > before; }));
  };
  const auto check = [this]() {
    pane().checkButton()->click();
    ASSERT_TRUE(until([&] { return !model_->backupRunning(); }));
  };
  const auto latestFile = [this](const QString& sha) {
    return latestSnapshot(model_->backupSnapshots())->url + "/objects/originals/" + sha;
  };
  // Started again as after a quit: a new model on the library knows only what the catalog keeps.
  const auto restart = [this]() {
    pane_.reset();
    std::shared_ptr<shell::AppEnvironment> environment = model_->environment();
    model_.reset();
    QCoreApplication::processEvents();
    model_ = std::make_unique<shell::AppModel>(shell::LaunchResult(environment), services());
    pane();
  };
  // One's original gone after the first backup (A), so that the second (B) leaves it out and A is
  // the one place it can be had again; answers A.
  const auto leftOutOfTheSecond = [&](const QString& d) {
    firstBackup(d);
    const QString first = latestSnapshot(model_->backupSnapshots())->url;
    QFile::remove(originalFile(books[0]));
    model_->lookForOriginals();
    backUpAgain();
    // As a version that didn't carry on what the library lacked made it.
    const QString second = latestSnapshot(model_->backupSnapshots())->url;
    auto manifest = *backup::FolderBackup::manifest(second);
    std::erase_if(manifest.objects, [&](const auto& entry) { return entry.sha256 == books[0]; });
    QFile::remove(second + "/objects/originals/" + books[0]);
    backup::test::resign(second, QByteArray::fromStdString(manifest.encode()));
    restart();
    return first;
  };
  // The restore sheet's check of `folder`, which finds a file of it missing, then closed.
  const auto checkedByTheRestoreSheet = [this](const QString& folder) {
    model_->checkBackup(folder);
    ASSERT_TRUE(until([&] { return model_->restoreStep() == shell::AppModel::RestoreStep::review || model_->restoreProblem(); }));
    model_->closeRestore();
  };
  const ProtectionCell lostHere{S::warning, "1 missing: add its file again"};
  const ProtectionCell lostInBackup{S::warning, "1 lost: in no backup"};
  const QString addOne = "“One”. Add its file again.";
  const Case cases[] = {
      {"backed up, nothing since",
       [&](const QString& d) { firstBackup(d); },
       allMatch, included, included, whole, "Snapshot saved and every file re-read: ", Tone::secondary, "Backed up"},
      {"a book added after the backup",
       [&](const QString& d) {
         firstBackup(d);
         storeBook("b3", "Three", "third book");
       },
       allMatch, {S::warning, "1 added since this backup"}, included, whole,
       "Snapshot saved", Tone::secondary, "Backed up"},
      {"an original gone after the backup that holds it",
       [&](const QString& d) {
         firstBackup(d);
         QFile::remove(originalFile(books[0]));
         model_->lookForOriginals();
       },
       {S::warning, "1 missing: restore it from the backup of 1 Mar 2026"}, included, included, whole, "Snapshot saved",
       Tone::secondary, "Backed up"},
      {"a book added after the backup, its original then gone",
       [&](const QString& d) {
         firstBackup(d);
         const QString late = storeBook("b3", "Three", "third book");
         QFile::remove(originalFile(late));
         check();
       },
       {S::warning, "1 missing: add its file again"}, {S::warning, "1 lost: in no backup"}, included, whole,
       "1 original is missing. No backup holds it: add its file again.",
       Tone::rust, "1 original in no backup"},
      {"an original gone before any backup",
       [&](const QString& d) {
         QFile::remove(originalFile(books[0]));
         model_->lookForOriginals();
         firstBackup(d);
       },
       {S::warning, "1 missing: add its file again"}, {S::warning, "1 lost: in no backup"}, included, whole,
       "Snapshot saved", Tone::rust, "1 original in no backup",
       "The backup finished without the original of 1 book, missing from this computer’s library: “One”. Add its file again."},
      {"a file deleted from the latest backup, then checked",
       [&](const QString& d) {
         firstBackup(d);
         QFile::remove(latestFile(books[1]));
         check();
       },
       allChecked, {S::warning, "Can’t be trusted: 1 file missing"}, {S::warning, "Can’t be trusted: 1 file missing"},
       " · 1 file missing",
       "The latest snapshot can’t be trusted: 1 of its files is missing. Back Up Now to make a new one. All 2 originals",
       Tone::rust, "Latest backup damaged"},
      {"a file changed in the latest backup, checked, with an earlier left-out note",
       [&](const QString& d) {
         const QString gone = storeBook("b3", "Three", "third book");
         QFile::remove(originalFile(gone));
         firstBackup(d);
         QFile f(latestFile(books[1]));
         f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write("not the book");
         f.close();
         check();
       },
       {S::warning, "1 missing: add its file again"}, {S::warning, "Can’t be trusted: 1 file changed"},
       {S::warning, "Can’t be trusted: 1 file changed"}, " · 1 file changed",
       "The latest snapshot can’t be trusted: 1 of its files doesn’t match its fingerprint. Back Up Now to make a new one. "
       "1 original is missing. The backup finished without the original of 1 book",
       Tone::rust, "Latest backup damaged", "“Three”. Add its file again."},
      {"a damaged backup followed by a new one",
       [&](const QString& d) {
         firstBackup(d);
         QFile::remove(latestFile(books[1]));
         check();
         backUpAgain();
       },
       allChecked, included, included, whole, "Snapshot saved",
       Tone::secondary, "Backed up"},
      {"the backup folder gone",
       [&](const QString& d) {
         firstBackup(d);
         QDir(d).removeRecursively();
         model_->loadBackupDestination();
       },
       allMatch, cantBeFound, cantBeFound, "", "The backup folder “", Tone::rust, "Backup folder not found"},
      {"an unfinished backup newer than a whole one",
       [&](const QString& d) {
         firstBackup(d);
         const QString newest = latestSnapshot(model_->backupSnapshots())->url;
         const QString copy = d + "/" + QString(backup::FolderBackup::folderPrefix) + "29990101-000000-unfinished";
         QDir().mkpath(copy);
         QFile::copy(newest + "/manifest.json", copy + "/manifest.json");
         model_->loadBackupDestination();
       },
       allMatch, included, included, whole, "Snapshot saved", Tone::secondary, "Backed up"},
      {"an original gone after a backup that holds it, then carried on by the next",
       [&](const QString& d) {
         firstBackup(d);
         QFile::remove(originalFile(books[0]));
         model_->lookForOriginals();
         backUpAgain();
       },
       // The file is missing here, not from the backup: it holds the copy it carried on.
       {S::warning, "1 missing: restore it from the backup of 1 Mar 2026 at 11:00"}, included,
       included, whole, "Snapshot saved", Tone::rust, "Backed up",
       "The file of “One” is missing from this computer’s library; its copy was carried into the backup from an "
       "earlier one. Restore it from the backup of 1 Mar 2026 at 11:00."},
      {"an original gone after a backup a check then found damaged, left out of the next",
       [&](const QString& d) {
         firstBackup(d);
         QFile::remove(latestFile(books[0]));
         check();
         QFile::remove(originalFile(books[0]));
         model_->lookForOriginals();
         backUpAgain();
       },
       {S::warning, "1 missing: add its file again"}, {S::warning, "1 lost: in no backup"}, included, whole,
       "Snapshot saved", Tone::rust, "1 original in no backup", "“One”. Add its file again."},
      {"left out of the next backup, the earlier one's copy then deleted and checked",
       [&](const QString& d) {
         const QString first = leftOutOfTheSecond(d);
         QFile::remove(first + "/objects/originals/" + books[0]);
         check();
       },
       lostHere, lostInBackup, included, whole,
       // The note beside the check's finding gives the remedy: it is said once.
       "1 original is missing. The latest snapshot is whole. The backup finished without the original of 1 book",
       Tone::rust, "1 original in no backup", addOne},
      {"left out of the next backup, the earlier one's copy then deleted, checked, started again",
       [&](const QString& d) {
         const QString first = leftOutOfTheSecond(d);
         QFile::remove(first + "/objects/originals/" + books[0]);
         check();
         restart();
       },
       lostHere, lostInBackup, included, whole,
       "The backup finished without the original of 1 book, missing from this computer’s library: “One”. Add its file "
       "again.",
       Tone::rust, "1 original in no backup"},
      {"left out of the next backup, the earlier one's copy then deleted, checked by the restore sheet",
       [&](const QString& d) {
         const QString first = leftOutOfTheSecond(d);
         QFile::remove(first + "/objects/originals/" + books[0]);
         checkedByTheRestoreSheet(first);
       },
       lostHere, lostInBackup, included, whole, "The backup finished without the original of 1 book", Tone::rust,
       "1 original in no backup", addOne},
      // The earlier backup lost another book's file: its whole copy of this one is still merged back.
      {"left out of the next backup, the earlier one missing another file to the restore sheet, started again",
       [&](const QString& d) {
         const QString first = leftOutOfTheSecond(d);
         QFile::remove(first + "/objects/originals/" + books[1]);
         checkedByTheRestoreSheet(first);
         restart();
       },
       {S::warning, "1 missing: restore it from the backup of 1 Mar 2026 at 15:00"}, {S::warning, "1 left out: in an earlier backup"},
       included, whole,
       "The backup finished without the original of 1 book, missing from this computer’s library: “One”. Restore it "
       "from the backup of 1 Mar 2026 at 15:00.",
       Tone::rust, "Backed up without 1 book"},
      {"left out of the next backup, its file then back",
       [&](const QString& d) {
         leftOutOfTheSecond(d);
         const QByteArray bytes("first book");
         model_->environment()->objects().put(
             std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size())),
             library::ObjectStore::Kind::originals);
         check();
       },
       {S::ok, "All match their fingerprints · checked today, 17:00"}, {S::warning, "1 added since this backup"}, included,
       whole, "All 2 originals match their fingerprints, and the latest snapshot is whole.", Tone::secondary, "Backed up",
       "All 2 originals match their fingerprints, and the latest snapshot is whole."},
      {"a failed backup, then a check",
       [&](const QString& d) {
         firstBackup(d);
         storeBook("b3", "Three", "third book");
         backup::setFreeRoom([](const QString&) { return std::optional<std::int64_t>(0); });
         clock_->advance(1h);
         pane().primaryButton()->click();
         ASSERT_TRUE(until([&] { return !model_->backupRunning() && model_->lastBackupError(); }));
         backup::setFreeRoom({});
         check();
       },
       {S::ok, "All match their fingerprints · checked today, 18:00"}, {S::warning, "1 added since this backup"}, included,
       whole, "The backup didn’t finish: ", Tone::rust, "Backup failed",
       "Your library is unchanged. All 3 originals match their fingerprints, and the latest snapshot is whole."},
      {"a backup ended by a kill",
       [&](const QString& d) {
         firstBackup(d);
         clock_->advance(1h);
         model_->backUp(shell::AppModel::BackupScope::complete);
         ASSERT_TRUE(until([&] { return !model_->backupRunning(); }));
         // The mark a later start writes, left behind as a kill would leave it.
         model_->environment()->database().writer->write([&](DatabaseConnection& c) {
           c.execute("UPDATE backup_destination SET backup_started_at = ?", model_->now().addSecs(60));
         });
         restart();
       },
       allMatch, included, included, whole, "The last backup was stopped before it finished. Back Up Now to make one.",
       Tone::rust, "Backed up"},
      {"a check ended by a kill",
       [&](const QString& d) {
         firstBackup(d);
         model_->checkEveryFile();
         ASSERT_TRUE(until([&] { return !model_->backupRunning(); }));
         // The mark a start writes, left behind as a kill would leave it.
         model_->environment()->database().writer->write([&](DatabaseConnection& c) {
           c.execute("UPDATE backup_destination SET check_started_at = ?", model_->now());
         });
         restart();
       },
       {S::ok, "All match their fingerprints · checked today, 19:00"}, included, included, whole,
       "The check was stopped before it finished.", Tone::rust, "Backed up"},
      {"a backup ended by a kill once it was complete",
       [&](const QString& d) {
         firstBackup(d);
         clock_->advance(1h);
         model_->backUp(shell::AppModel::BackupScope::complete);
         ASSERT_TRUE(until([&] { return !model_->backupRunning(); }));
         // The mark its start wrote, left as a kill after its COMPLETE.json would leave it.
         const QDateTime created = latestSnapshot(model_->backupSnapshots())->created;
         model_->environment()->database().writer->write([&](DatabaseConnection& c) {
           c.execute("UPDATE backup_destination SET backup_started_at = ?", created.addMSecs(-400));
         });
         restart();
       },
       allMatch, included, included, whole, "Latest snapshot today", Tone::secondary, "Backed up"},
      {"a damaged latest backup and a stopped one after it",
       [&](const QString& d) {
         firstBackup(d);
         QFile::remove(latestFile(books[1]));
         check();
         clock_->advance(1h);
         model_->environment()->database().writer->write([&](DatabaseConnection& c) {
           c.execute("UPDATE backup_destination SET backup_started_at = ?", model_->now());
         });
         restart();
       },
       {S::ok, "All match their fingerprints · checked today, 20:00"}, {S::warning, "Can’t be trusted: 1 file missing"}, {S::warning, "Can’t be trusted: 1 file missing"},
       " · 1 file missing",
       "The latest snapshot can’t be trusted: 1 of its files is missing. Back Up Now to make a new one. The last backup "
       "was stopped before it finished.",
       Tone::rust, "Latest backup damaged", "Back Up Now to make a new one. The last backup was stopped before it finished."},
      {"carried on by the next backup, whose copy is then deleted",
       [&](const QString& d) {
         firstBackup(d);
         QFile::remove(originalFile(books[0]));
         model_->lookForOriginals();
         backUpAgain();
         QFile::remove(latestFile(books[0]));
         // Shown again: what it names is looked at as it is now.
         pane().hide();
         pane().show();
       },
       // The latest backup is told as damaged as soon as the look finds its copy gone, as a check would.
       {S::warning, "1 missing: restore it from the backup of 1 Mar 2026 at 21:00"},
       {S::warning, "Can’t be trusted: 1 file missing"}, {S::warning, "Can’t be trusted: 1 file missing"},
       " · 1 file missing", "The latest snapshot can’t be trusted: 1 of its files is missing. Back Up Now to make a new "
       "one. The file of “One” is missing", Tone::rust, "Latest backup damaged",
       "Restore it from the backup of 1 Mar 2026 at 21:00."},
      {"an original gone after the backup that holds it, then left out of the next",
       [&](const QString& d) { leftOutOfTheSecond(d); },
       {S::warning, "1 missing: restore it from the backup of 1 Mar 2026 at 22:00"}, {S::warning, "1 left out: in an earlier backup"},
       included, whole, "The backup finished without the original of 1 book", Tone::rust, "Backed up without 1 book",
       "“One”. Restore it from the backup of 1 Mar 2026 at 22:00."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir data;  // a library of its own
    qputenv("XDG_DATA_HOME", data.filePath("data").toUtf8());
    openLibrary();
    books = {storeBook("b1", "One", "first book"), storeBook("b2", "Two", "second book")};
    ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
    QTemporaryDir destination;
    c.build(destination.path());
    if (HasFatalFailure()) return;
    const auto settled = [&] {
      return !model_->backupRunning() && column(0)[0] == c.originalsHere && column(1)[0] == c.originalsInBackup &&
             column(1)[1] == c.historyInBackup;
    };
    EXPECT_TRUE(until(settled)) << column(0)[0].text.toStdString() << " | " << column(1)[0].text.toStdString() << " | "
                                << column(1)[1].text.toStdString();
    EXPECT_TRUE(c.latestRow.isEmpty() ? pane().latestText().isEmpty() : pane().latestText().endsWith(c.latestRow))
        << pane().latestText().toStdString();
    EXPECT_TRUE(pane().statusLine()->text().startsWith(c.status)) << pane().statusLine()->text().toStdString();
    EXPECT_TRUE(pane().statusLine()->text().endsWith(c.statusEnd)) << pane().statusLine()->text().toStdString();
    EXPECT_EQ(pane().statusLine()->tone(), c.statusTone) << pane().statusLine()->text().toStdString();
    window::BackupFacts facts{model_->backupRunning(), model_->lastBackupError(), model_->backupFolder(), {},
                              model_->booksLeftOut(), model_->checkingFiles(), model_->latestSnapshotDamage().has_value(),
                              model_->originalsInNoBackup().value_or(0),
                              !model_->backupFolder() || QFileInfo::exists(*model_->backupFolder())};
    for (const auto& s : model_->backupSnapshots()) facts.snapshots.push_back({s.created, s.complete});
    EXPECT_EQ(window::backupStatusLine(facts, model_->now()).title, c.sidebar);
    // The inspector of a book whose original is gone offers what the table offers.
    for (const library::Book& book : model_->libraryBooks())
      if (book.originalMissing && c.originalsHere.text.startsWith("1 missing: ")) {
        QString remedy = c.originalsHere.text.mid(QString("1 missing: ").size());
        remedy = remedy == "add its file again" ? "No backup holds it: add the file again." : remedy.left(1).toUpper() + remedy.mid(1) + ".";
        EXPECT_EQ(model_->originalGoneRemedy(book.sourceSHA256), remedy);
      }
    pane_.reset();
    std::shared_ptr<shell::AppEnvironment> environment = model_->environment();
    model_.reset();
    EXPECT_TRUE(until([&] { return environment.use_count() == 1; }));
  }
}

TEST_F(BackupsPaneTest, EarlierVersionsListTheNewestTwenty) {
  openLibrary();
  const auto& environment = *model_->environment();
  backup::CatalogRevisions revisions(environment.database(), backup::CatalogRevisions::folderIn(environment.location().root),
                                     *clock_, 100);
  while (model_->earlierVersions().size() < 25) {
    clock_->advance(2h);
    revisions.take(QStringLiteral("Hourly & more"), clock_->now());
  }
  pane().refresh();
  EXPECT_EQ(pane().versionsButton()->text(), "Earlier Versions of the Library · 25");
  QMenu menu;
  pane().fillVersions(&menu);
  ASSERT_EQ(menu.actions().size(), 20);
  const auto newest = model_->earlierVersions().front();
  EXPECT_TRUE(menu.actions().front()->text().endsWith(" books · Hourly && more")) << menu.actions().front()->text().toStdString();
  menu.actions().front()->trigger();
  EXPECT_EQ(revealed, QStringList{newest.url});
}

TEST_F(BackupsPaneTest, SamplePaneSimulatesItsBackup) {
  openPrototype();
  BackupsPane pane(context());
  pane.show();
  EXPECT_EQ(pane.primaryButton()->text(), "Back Up Now");
  EXPECT_EQ(pane.statusLine()->text(), "Latest snapshot today 13:40.");
  EXPECT_TRUE(pane.autoSwitch()->isChecked());

  // Inert buttons change nothing on screen or in the model.
  const auto backupState = [&] { return std::tuple(model_->backupRunning(), model_->backupDone(), model_->restoreStep()); };
  const auto before = backupState();
  for (QPushButton* b : pane.inertButtons()) b->click();
  EXPECT_EQ(backupState(), before);

  model_->setBackupScope(AppModel::BackupScope::originals);
  pane.primaryButton()->click();
  EXPECT_EQ(pane.primaryButton()->text(), "Backing Up…");
  EXPECT_FALSE(pane.primaryButton()->isEnabled());
  EXPECT_TRUE(pane.spinner()->isVisibleTo(&pane));
  EXPECT_EQ(pane.statusLine()->text(), "Copying 3 changed records and checking them…");
  clock_->advance(1799ms);
  QCoreApplication::processEvents();
  EXPECT_TRUE(model_->backupRunning());
  clock_->advance(1ms);
  ASSERT_TRUE(until([&] { return !model_->backupRunning(); }));
  EXPECT_EQ(pane.primaryButton()->text(), "Back Up Now");
  EXPECT_FALSE(pane.spinner()->isVisibleTo(&pane));
  EXPECT_EQ(pane.statusLine()->text(), "Snapshot saved and every file re-read. Everything is in your latest backup.");

  pane.autoSwitch()->click();
  EXPECT_FALSE(model_->autoBackup());
  pane.trashButton()->click();
  EXPECT_EQ(model_->sidebar(), library::SidebarItem::trash());
  const auto rects = pane.storage()->segmentRects();
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_GE(rects[3].width(), 3.0);
  EXPECT_LT(rects[3].right(), pane.storage()->width());
}

}  // namespace
}  // namespace vesk::settings::test
