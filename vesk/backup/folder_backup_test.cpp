#include "vesk/backup/folder_backup.h"

#include "base/sha256.h"
#include "vesk/backup/backup_files.h"
#include "vesk/backup/backup_test_library.h"
#include "vesk/backup/catalog_copy.h"
#include "vesk/backup/no_room.h"
#include "vesk/backup/restore_service.h"
#include "vesk/database/database_error.h"
#include "vesk/library/durable_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <QSysInfo>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace vesk::backup {
namespace {
using namespace test;
using library::testrows::at;
using Problem = FolderBackup::Problem;
using PK = Problem::Kind;

std::optional<Problem> problemOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Problem& problem) {
    return problem;
  }
  return std::nullopt;
}

ino_t inode(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

struct Backups : ::testing::Test {
  TestLibrary library;
  QString destination = library.dir.filePath("backups");
  FolderBackup backups{library.db(), library.store, library.clock};

  // Chosen, as a destination is before its first backup.
  Backups() { QDir().mkpath(destination); }

  FolderBackup::Made make(FolderBackup::Scope scope = FolderBackup::Scope::complete) {
    return backups.make(scope, destination);
  }
};

TEST_F(Backups, AFullLibraryBacksUpIntoAFolderThatVerifies) {
  library.fill();
  std::vector<std::pair<qint64, qint64>> progress;
  const FolderBackup::Made made =
      backups.make(FolderBackup::Scope::complete, destination, [&](qint64 done, qint64 all) { progress.emplace_back(done, all); });
  const QString folder = made.snapshot.url;

  EXPECT_TRUE(QRegularExpression("/vesk-backup-2025-03-01 09\\.30\\.00-[0-9a-f]{6}$").match(folder).hasMatch()) << folder.toStdString();
  EXPECT_TRUE(made.leftOut.empty());
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
            QStringList({"COMPLETE.json", "library.sqlite", "manifest.json", "objects"}));
  EXPECT_EQ(QDir(folder + "/objects").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
            QStringList({"firmware", "originals", "packs"}));

  const QByteArray manifestBytes = readAll(folder + "/manifest.json");
  const auto manifest = FolderBackup::Manifest::decode(std::span(manifestBytes.constData(), std::size_t(manifestBytes.size())));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->libraryID, "lib-A");
  EXPECT_EQ(manifest->created, at(1, 9, 30));
  EXPECT_EQ(manifest->version, 1);
  ASSERT_EQ(manifest->objects.size(), 6u);  // three originals (the removed book's too), two packs, one image
  EXPECT_TRUE(manifest->objects.back().path.startsWith("objects/firmware/"));
  // Sorted keys, one member a line.
  QStringList keys;
  for (const QString& line : QString::fromUtf8(manifestBytes).split('\n'))
    if (line.startsWith("  \"")) keys << line.trimmed().section('"', 1, 1);
  // The computer it was made on, where it has a name.
  const bool named = !QSysInfo::machineHostName().isEmpty();
  EXPECT_EQ(keys, named ? QStringList({"catalog", "created", "format", "host", "libraryID", "objects", "scope", "version"})
                        : QStringList({"catalog", "created", "format", "libraryID", "objects", "scope", "version"}));
  EXPECT_EQ(manifest->host, QSysInfo::machineHostName());
  EXPECT_EQ(readAll(folder + "/COMPLETE.json"),
            QByteArray(R"({"complete":true,"manifestSha256":")") + sha256Hex(manifestBytes.toStdString()).c_str() + "\"}");

  qint64 bytes = manifest->catalog.size;
  for (const auto& entry : manifest->objects) bytes += entry.size;
  EXPECT_EQ(made.snapshot, (FolderBackup::Snapshot{folder, at(1, 9, 30), FolderBackup::Scope::complete, true, bytes}));
  ASSERT_EQ(progress.size(), 6u);
  EXPECT_EQ(progress.back(), std::make_pair(bytes - manifest->catalog.size, bytes - manifest->catalog.size));

  // The catalog copy: whole but for what belongs to this computer, in rollback-journal mode.
  {
    DatabaseConnection copy(folder + "/library.sqlite", DatabaseConnection::Access::readOnly, 0);
    EXPECT_EQ(copy.fetchValue<QString>("PRAGMA journal_mode"), "delete");
    for (const char* table : {"reader_removal", "monitored_candidate", "monitored_file", "monitored_folder"})
      EXPECT_EQ(copy.fetchValue<qint64>("SELECT COUNT(*) FROM " + std::string(table)), 0) << table;
    EXPECT_EQ(copy.fetchValue<qint64>("SELECT COUNT(*) FROM edition"), 2);
    EXPECT_EQ(copy.fetchValue<qint64>("SELECT COUNT(*) FROM reader"), 1);
  }

  std::vector<std::pair<qint64, qint64>> checked;
  EXPECT_EQ(FolderBackup::verify(folder, [&](qint64 i, qint64 n) { checked.emplace_back(i, n); }), *manifest);
  ASSERT_EQ(checked.size(), 7u);
  EXPECT_EQ(checked.front(), std::make_pair(qint64(1), qint64(7)));
  EXPECT_EQ(checked.back(), std::make_pair(qint64(7), qint64(7)));
  EXPECT_EQ(FolderBackup::snapshots(destination), std::vector{made.snapshot});
}

TEST_F(Backups, ScopeOriginalsHoldsOnlyOriginalsButTheWholeCatalog) {
  library.fill();
  const QString folder = make(FolderBackup::Scope::originals).snapshot.url;
  EXPECT_EQ(QDir(folder + "/objects").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"originals"});
  DatabaseConnection copy(folder + "/library.sqlite", DatabaseConnection::Access::readOnly, 0);
  EXPECT_EQ(copy.fetchValue<qint64>("SELECT COUNT(*) FROM edition"), 2);
  EXPECT_EQ(copy.fetchValue<qint64>("SELECT COUNT(*) FROM firmware_backup"), 1);
  EXPECT_EQ(FolderBackup::verify(folder).scope, FolderBackup::Scope::originals);
}

// A destination that isn't there is a drive that is gone from its mount point: making it would
// put the backup on the disk under the mount point. Nothing is made, and the folder is named.
TEST_F(Backups, ADestinationThatIsGoneIsNeverMadeAgain) {
  library.fill();
  make();
  struct Case {
    const char* name;
    QString folder;
    std::function<void()> arrange;
  };
  const QString underGoneDrive = library.dir.filePath("drive/vesk");
  const QString file = library.dir.filePath("a file");
  const Case cases[] = {
      {"removed after a backup", destination, [&] { ASSERT_TRUE(QDir(destination).removeRecursively()); }},
      {"its drive's folder gone too", underGoneDrive, [] {}},
      {"a file in its place", file, [&] { writeFile(file, "not a folder"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    library.clock.setNow(library.clock.now().addSecs(60));
    const auto problem = problemOf([&] { backups.make(FolderBackup::Scope::complete, c.folder); });
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, Problem(PK::folderGone, c.folder));
    EXPECT_EQ(problem->text(), "The backup folder “" + c.folder + "” can’t be found. Connect its drive, or choose another folder.");
    EXPECT_TRUE(FolderBackup::snapshots(c.folder).empty());
  }
  EXPECT_FALSE(QFileInfo::exists(destination));
  EXPECT_FALSE(QFileInfo::exists(library.dir.filePath("drive")));
  EXPECT_EQ(readAll(file), "not a folder");
}

TEST_F(Backups, AnEmptyLibraryAndObjectsTheStoreLacks) {
  int calls = 0;
  const FolderBackup::Made empty = backups.make(FolderBackup::Scope::complete, destination, [&](qint64, qint64) { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(FolderBackup::verify(empty.snapshot.url).objects.empty());

  // A missing original is left out and named; two firmware rows of one image make one file.
  library.fill();
  const QString missing = library.put(ObjectStore::Kind::originals, "book 0");
  QFile::remove(library.path("originals/" + missing));
  library.db().writer->write([](DatabaseConnection& c) {
    c.execute("INSERT INTO firmware_backup SELECT 'F2', reader_id, chip, mac, model_guess, flash_size, coverage, sha256, "
              "captured_at, verified_at, provenance FROM firmware_backup WHERE id = 'F1'");
  });
  library.clock.setNow(at(2));
  const FolderBackup::Made made = make();
  EXPECT_EQ(made.leftOut, std::vector<QString>{"originals/" + missing});
  const auto manifest = FolderBackup::verify(made.snapshot.url);
  EXPECT_EQ(manifest.objects.size(), 5u);

  // Once the library knows it is missing, it is still named.
  library.db().writer->write([&](DatabaseConnection& c) {
    c.execute("UPDATE original SET missing_at = ? WHERE sha256 = ?", QStringLiteral("2025-03-02 00:00:00.000"), missing);
  });
  library.clock.setNow(at(3));
  EXPECT_EQ(make().leftOut, std::vector<QString>{"originals/" + missing});

  // Back in the store, it is backed up whatever the catalog last found.
  library.put(ObjectStore::Kind::originals, "book 0");
  library.clock.setNow(at(4));
  const FolderBackup::Made back = make();
  EXPECT_TRUE(back.leftOut.empty());
  EXPECT_EQ(FolderBackup::verify(back.snapshot.url).objects.size(), 6u);
}

TEST_F(Backups, ASecondBackupLinksWhatThePreviousHoldsUnchanged) {
  library.fill();
  const QString first = make().snapshot.url;
  const auto manifest = FolderBackup::verify(first);
  // One object of the first backup is altered, keeping its size: the second copies it afresh.
  const QString altered = manifest.objects.front().path;
  QByteArray tampered = readAll(first + "/" + altered);
  tampered[0] = char(tampered[0] ^ 1);
  QFile::setPermissions(first + "/" + altered, QFile::ReadOwner | QFile::WriteOwner);
  writeFile(first + "/" + altered, tampered);

  library.clock.setNow(at(1, 10));
  const QString second = make().snapshot.url;
  for (const auto& entry : manifest.objects) {
    SCOPED_TRACE(entry.path.toStdString());
    EXPECT_EQ(inode(first + "/" + entry.path) == inode(second + "/" + entry.path), entry.path != altered);
  }
  EXPECT_EQ(readAll(first + "/" + altered), tampered);
  EXPECT_NO_THROW(FolderBackup::verify(second));
  EXPECT_EQ(FolderBackup::snapshots(destination).front().url, second);
}

// The library's own copy of an original whose bytes changed (a disk fault) is no fault of the
// backup: it is left out and named as damaged, and the rest is backed up. One the previous backup
// holds whole, whatever its size now, is linked from there instead.
TEST_F(Backups, AnOriginalWhoseBytesChangedHereIsLeftOutOrTakenWholeFromThePreviousBackup) {
  struct Case {
    const char* name;
    bool truncate;
    bool heldBefore;
  };
  const Case cases[] = {{"changed, in no backup", false, false},
                        {"truncated, in no backup", true, false},
                        {"changed, held by the previous backup", false, true},
                        {"truncated, held by the previous backup", true, true}};
  int minute = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLibrary fresh;
    fresh.fill();
    FolderBackup writer(fresh.db(), fresh.store, fresh.clock);
    const QString into = fresh.dir.filePath("backups");
    QDir().mkpath(into);
    const QString sha = fresh.db().writer->read(
        [](DatabaseConnection& db) { return *db.fetchValue<QString>("SELECT sha256 FROM original ORDER BY sha256 LIMIT 1"); });
    const QString rel = "objects/originals/" + sha;
    std::optional<QString> earlier;
    if (c.heldBefore) earlier = writer.make(FolderBackup::Scope::complete, into).snapshot.url;

    const QString file = fresh.path("originals/" + sha);
    QByteArray bytes = readAll(file);
    if (c.truncate) bytes.chop(bytes.size() / 2);
    else bytes[0] = char(bytes[0] ^ 1);
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    writeFile(file, bytes);

    fresh.clock.setNow(at(1, 10, ++minute));
    const FolderBackup::Made made = writer.make(FolderBackup::Scope::complete, into);
    const FolderBackup::Manifest manifest = FolderBackup::verify(made.snapshot.url);
    const bool listed = std::any_of(manifest.objects.begin(), manifest.objects.end(),
                                    [&](const auto& entry) { return entry.path == rel; });
    EXPECT_TRUE(made.leftOut.empty());
    // A short file is not one changed here: it may still be being copied back.
    const std::vector<QString> readHere = c.heldBefore ? std::vector<QString>{} : std::vector<QString>{"originals/" + sha};
    EXPECT_EQ(made.damaged, c.truncate ? std::vector<QString>{} : readHere);
    EXPECT_EQ(made.incomplete, c.truncate ? readHere : std::vector<QString>{});
    EXPECT_EQ(listed, c.heldBefore);
    if (earlier) EXPECT_EQ(inode(*earlier + "/" + rel), inode(made.snapshot.url + "/" + rel));
    else EXPECT_FALSE(QFileInfo::exists(made.snapshot.url + "/" + rel));
    EXPECT_GT(manifest.objects.size(), 1u) << "the rest is backed up";
  }
}

// An original gone from the library, or damaged there with no whole copy in the previous backup,
// is linked from the newest earlier backup of this library that holds it whole, or copied from it
// where the drive refuses links: it is still told as left out or damaged here, and the new backup
// verifies with it.
TEST_F(Backups, AnOriginalTheLibraryLacksWholeIsCarriedFromTheNewestBackupHoldingIt) {
  struct Case {
    const char* name;
    bool damaged;  // else missing
  };
  for (const bool links : {true, false})
  for (const Case c : {Case{"missing here", false}, Case{"damaged here, the previous backup's copy gone", true}}) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(links ? "a drive that links" : "a drive that refuses every link");
    std::optional<RefusedLinks> refused;
    if (!links) refused.emplace();
    TestLibrary fresh;
    fresh.fill();
    FolderBackup writer(fresh.db(), fresh.store, fresh.clock);
    const QString into = fresh.dir.filePath("backups");
    QDir().mkpath(into);
    const QString sha = fresh.db().writer->read(
        [](DatabaseConnection& db) { return *db.fetchValue<QString>("SELECT sha256 FROM original ORDER BY sha256 LIMIT 1"); });
    const QString rel = "objects/originals/" + sha;
    const QString oldest = writer.make(FolderBackup::Scope::complete, into).snapshot.url;
    fresh.clock.setNow(at(1, 11));
    const QString changedSince = writer.make(FolderBackup::Scope::complete, into).snapshot.url;
    fresh.clock.setNow(at(1, 12));
    const QString previous = writer.make(FolderBackup::Scope::complete, into).snapshot.url;
    // The middle one's copy is another's now: the newest whole one is the oldest's.
    QFile::remove(changedSince + "/" + rel);
    writeFile(changedSince + "/" + rel, "not the book");
    const QString file = fresh.path("originals/" + sha);
    if (c.damaged) {
      QFile::remove(previous + "/" + rel);
      QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
      writeFile(file, "not the book either");
    } else {
      QFile::remove(file);
    }

    fresh.clock.setNow(at(1, 13));
    const FolderBackup::Made made = writer.make(FolderBackup::Scope::complete, into);
    const std::vector<QString> named{"originals/" + sha};
    EXPECT_EQ(made.leftOut, c.damaged ? std::vector<QString>{} : named);
    EXPECT_EQ(made.damaged, c.damaged ? named : std::vector<QString>{});
    EXPECT_EQ(made.carried, named);
    const FolderBackup::Manifest manifest = FolderBackup::verify(made.snapshot.url);
    EXPECT_TRUE(std::any_of(manifest.objects.begin(), manifest.objects.end(),
                            [&](const auto& entry) { return entry.path == rel && entry.sha256 == sha; }));
    if (links) EXPECT_EQ(inode(made.snapshot.url + "/" + rel), inode(oldest + "/" + rel));
    else EXPECT_EQ(readAll(made.snapshot.url + "/" + rel), readAll(oldest + "/" + rel));
  }
}

// A carry that can't be copied (no room, a read error) fails the backup by the book's name: a
// backup without it would be told as one that holds it.
TEST_F(Backups, ACarryThatCantBeCopiedFailsTheBackupByItsBook) {
  library.fill();
  RefusedLinks refused;
  const QString sha = library.db().writer->read(
      [](DatabaseConnection& db) { return *db.fetchValue<QString>("SELECT current_source FROM book WHERE id = 'B1'"); });
  const QString earlier = make().snapshot.url;
  QFile::remove(library.path("originals/" + sha));
  library::setWriteFault([&](const std::filesystem::path& path) { return path.string().ends_with(sha.toStdString()) ? ENOSPC : 0; });
  library.clock.setNow(at(1, 10));
  try {
    make();
    ADD_FAILURE() << "a backup without the carried copy went through";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.description(), QStringLiteral("Couldn’t carry “book 1” on from an earlier backup (") +
                                         QString::fromLocal8Bit(std::strerror(ENOSPC)) + u')');
  }
  library::setWriteFault({});
  EXPECT_EQ(FolderBackup::snapshots(destination).size(), 1u);
  EXPECT_NO_THROW(FolderBackup::verify(earlier));
}

// The first backup in a new folder carries from the folder chosen before; where that folder's drive
// goes during the carry, the backup is made without the book, left out as where the drive was
// pulled before: the drive is told as gone, not the backup as failed.
TEST_F(Backups, ACarryWhoseSourceDriveGoesMeanwhileLeavesTheBookOut) {
  library.fill();
  RefusedLinks refused;
  const QString sha = library.db().writer->read(
      [](DatabaseConnection& db) { return *db.fetchValue<QString>("SELECT current_source FROM book WHERE id = 'B1'"); });
  const QString before = library.dir.filePath("before"), pulled = library.dir.filePath("pulled");
  QDir().mkpath(before);
  const QString earlier = backups.make(FolderBackup::Scope::complete, before).snapshot.url;
  QFile::remove(library.path("originals/" + sha));
  library::setWriteFault([&](const std::filesystem::path& path) {
    if (!path.string().ends_with(sha.toStdString())) return 0;
    // Its drive goes while the copy is read.
    QDir().rename(before, pulled);
    return ENOTCONN;
  });
  library.clock.setNow(at(1, 10));
  const FolderBackup::Made made =
      backups.make(FolderBackup::Scope::complete, destination, {}, {}, 12, {earlier});
  library::setWriteFault({});
  EXPECT_EQ(made.leftOut, std::vector<QString>{"originals/" + sha});
  EXPECT_TRUE(made.carried.empty());
  const FolderBackup::Manifest manifest = FolderBackup::verify(made.snapshot.url);
  EXPECT_TRUE(std::none_of(manifest.objects.begin(), manifest.objects.end(),
                           [&](const auto& entry) { return entry.sha256 == sha; }));
}

// Takes an original out of a backup as a version that left out what the library lacked did.
void leaveOut(const QString& folder, const QString& rel) {
  auto manifest = *FolderBackup::manifest(folder);
  std::erase_if(manifest.objects, [&](const auto& entry) { return entry.path == rel; });
  QFile::remove(folder + "/" + rel);
  resign(folder, QByteArray::fromStdString(manifest.encode()));
}

// Pruning is the last guard, whatever the writer did: a backup holding the only whole copy (by
// its manifest and fingerprint) of an original the catalog lists and the library lacks is kept
// past the count, complete or not, until a newer backup holds it whole; the next backup carries
// the copy on from it, so that it can go. A copy held whole elsewhere, or of a book gone from the
// catalog, keeps nothing.
TEST_F(Backups, PruningKeepsABackupHoldingTheOnlyCopyOfAnOriginal) {
  enum class Newer { leftOut, changed, whole };  // what the newer backups hold of it
  struct Case {
    const char* name;
    bool complete;  // the oldest backup, the one holding the copy
    Newer newer;
    bool inCatalog;
    bool kept;
  };
  const Case cases[] = {
      {"a complete backup holding the only copy", true, Newer::leftOut, true, true},
      {"an unfinished one holding the only copy", false, Newer::leftOut, true, true},
      {"newer backups list it, but changed", true, Newer::changed, true, true},
      {"a copy held whole in newer backups too", true, Newer::whole, true, false},
      {"an unfinished one, the copy held whole elsewhere", false, Newer::whole, true, false},
      {"the book gone from the catalog", true, Newer::leftOut, false, false},
  };
  for (const bool links : {true, false})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(links ? "a drive that links" : "a drive that refuses every link");
    std::optional<RefusedLinks> refused;
    if (!links) refused.emplace();
    TestLibrary fresh;
    fresh.fill();
    FolderBackup writer(fresh.db(), fresh.store, fresh.clock);
    const QString into = fresh.dir.filePath("backups");
    QDir().mkpath(into);
    // The book in the Trash: the catalog lists it, and it can leave the catalog without a trace.
    const QString sha = fresh.db().writer->read(
        [](DatabaseConnection& db) { return *db.fetchValue<QString>("SELECT current_source FROM book WHERE id = 'B2'"); });
    const QString rel = "objects/originals/" + sha;
    const QString oldest = writer.make(FolderBackup::Scope::complete, into).snapshot.url;
    QFile::remove(fresh.path("originals/" + sha));
    std::vector<QString> newer;
    for (int i = 0; i < 2; ++i) {
      fresh.clock.setNow(at(1, 10 + i));
      newer.push_back(writer.make(FolderBackup::Scope::complete, into).snapshot.url);
      if (c.newer == Newer::leftOut) leaveOut(newer.back(), rel);
      if (c.newer == Newer::changed) {
        QFile::remove(newer.back() + "/" + rel);
        writeFile(newer.back() + "/" + rel, "not the book");
      }
    }
    if (!c.complete) {
      ASSERT_TRUE(QFile::remove(oldest + "/COMPLETE.json"));
    }
    if (!c.inCatalog) {
      fresh.db().writer->write([&](DatabaseConnection& db) {
        db.execute("DELETE FROM book_source WHERE book_id = 'B2'");
        db.execute("DELETE FROM book WHERE id = 'B2'");
        db.execute("DELETE FROM original WHERE sha256 = ?", sha);
      });
    }

    std::vector<FolderBackup::Kept> expected;
    if (c.kept) expected.push_back({oldest, {sha}});
    EXPECT_EQ(writer.keptBeyond(into, 2), expected);
    EXPECT_TRUE(QFileInfo::exists(oldest)) << "only told";
    EXPECT_EQ(writer.prune(into, 2), expected);
    EXPECT_EQ(QFileInfo::exists(oldest), c.kept);
    for (const QString& folder : newer) EXPECT_TRUE(QFileInfo::exists(folder));
    if (!c.kept) continue;

    // The next backup takes the copy from it, unfinished or not, and then it goes.
    fresh.clock.setNow(at(1, 12));
    const FolderBackup::Made made = writer.make(FolderBackup::Scope::complete, into);
    EXPECT_EQ(made.carried, std::vector<QString>{"originals/" + sha});
    EXPECT_EQ(FolderBackup::sha256(made.snapshot.url + "/" + rel), sha);
    EXPECT_TRUE(writer.prune(into, 2).empty());
    EXPECT_FALSE(QFileInfo::exists(oldest));
    EXPECT_NO_THROW(FolderBackup::verify(made.snapshot.url));
  }
}

// The disk fills as the second backup copies what the first doesn't hold: the failed backup's
// folder goes, its links into the first backup with it, and nothing else in the destination.
TEST_F(Backups, ABackupThatFindsItsDestinationFullTakesAwayOnlyWhatItWrote) {
  library.fill();
  const QString earlier = make().snapshot.url;
  writeFile(destination + "/notes.txt", "the person's own file");
  library.addBooks(2, 10);
  int copies = 0;
  library::setWriteFault([&](const std::filesystem::path& path) {
    return path.string().starts_with(destination.toStdString()) && ++copies == 2 ? ENOSPC : 0;
  });
  library.clock.setNow(at(1, 10));
  try {
    make();
    ADD_FAILURE() << "the backup went through a full disk";
  } catch (const Failure& failure) {
    // Named by its book, not by its fingerprint.
    EXPECT_TRUE(QRegularExpression("^Couldn’t copy “book 1[01]” \\(").match(failure.description()).hasMatch())
        << failure.what();
    EXPECT_TRUE(failure.description().contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << failure.what();
  }
  library::setWriteFault({});
  EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
            QStringList({"notes.txt", QFileInfo(earlier).fileName()}));
  EXPECT_NO_THROW(FolderBackup::verify(earlier));
  EXPECT_EQ(readAll(destination + "/notes.txt"), "the person's own file");
}

// A re-read that goes on past a bad file tells every one, a file gone apart from one changed.
TEST_F(Backups, InspectTellsMissingAndChangedFilesApart) {
  library.fill();
  struct Case {
    const char* name;
    bool deleteOne, changeOne;
  };
  const Case cases[] = {
      {"whole", false, false},
      {"one file deleted", true, false},
      {"one file changed", false, true},
      {"one deleted and one changed", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir().mkpath(destination + "/" + c.name));
    const QString folder = backups.make(FolderBackup::Scope::complete, destination + "/" + c.name).snapshot.url;
    const FolderBackup::Manifest manifest = FolderBackup::verify(folder);
    ASSERT_GE(manifest.objects.size(), 2u);
    const QString gone = manifest.objects[0].path, changed = manifest.objects[1].path;
    if (c.deleteOne) {
      ASSERT_TRUE(QFile::remove(folder + "/" + gone));
    }
    if (c.changeOne) {
      QByteArray bytes = readAll(folder + "/" + changed);
      bytes[0] = char(bytes[0] ^ 1);  // the same size: only its fingerprint tells
      QFile::remove(folder + "/" + changed);
      writeFile(folder + "/" + changed, bytes);
    }
    const auto [read, damage] = FolderBackup::inspect(folder);
    EXPECT_EQ(read, manifest);
    EXPECT_EQ(damage.missing, c.deleteOne ? std::vector{gone} : std::vector<QString>{});
    EXPECT_EQ(damage.changed, c.changeOne ? std::vector{changed} : std::vector<QString>{});
    EXPECT_EQ(damage.whole(), !c.deleteOne && !c.changeOne);
  }
}

TEST_F(Backups, TamperedFoldersAreRefusedWithTheirProblem) {
  library.fill();
  const QString base = make().snapshot.url;
  const FolderBackup::Manifest manifest = FolderBackup::verify(base);
  const QString object = manifest.objects.front().path;

  auto resigned = [&](std::function<void(FolderBackup::Manifest&)> change) {
    return [change, base = base, manifest = manifest](const QString& folder) {
      FolderBackup::Manifest changed = manifest;
      change(changed);
      resign(folder, QByteArray::fromStdString(changed.encode()));
    };
  };
  auto replaceObject = [object = object](std::function<void(const QByteArray&)> by) {
    return [=](const QString& folder) {
      const QString path = folder + "/" + object;
      QFile::remove(path);
      by(QFile::encodeName(path));
    };
  };
  struct Case {
    const char* name;
    std::function<void(const QString&)> tamper;
    std::optional<Problem> expected;
  };
  const Case cases[] = {
      {"a changed byte", [&](const QString& f) {
         QByteArray bytes = readAll(f + "/" + object);
         bytes[0] = char(bytes[0] ^ 1);
         QFile::remove(f + "/" + object);
         writeFile(f + "/" + object, bytes);
       }, Problem(PK::damaged, object)},
      {"a missing object", [&](const QString& f) { QFile::remove(f + "/" + object); }, Problem(PK::missing, object)},
      {"a missing catalog", [](const QString& f) { QFile::remove(f + "/library.sqlite"); },
       Problem(PK::missing, "library.sqlite")},
      {"a truncated catalog", [](const QString& f) {
         QFile file(f + "/library.sqlite");
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         file.resize(1024);
       }, Problem(PK::damaged, "library.sqlite")},
      {"an object replaced by a symlink", replaceObject([&](const QByteArray& p) {
         ASSERT_EQ(::symlink(QFile::encodeName(library.path("originals/" + manifest.objects.front().sha256)).constData(), p.constData()), 0);
       }), Problem(PK::damaged, object)},
      {"an object replaced by a FIFO", replaceObject([](const QByteArray& p) { ASSERT_EQ(::mkfifo(p.constData(), 0644), 0); }),
       Problem(PK::damaged, object)},
      {"objects a symlink", [&](const QString& f) {
         QDir(f + "/objects").removeRecursively();
         ASSERT_EQ(::symlink(QFile::encodeName(library.root).constData(), QFile::encodeName(f + "/objects").constData()), 0);
       }, Problem(PK::damaged, object)},
      {"an entry ../x", resigned([](FolderBackup::Manifest& m) { m.objects.front().path = "../x"; }), Problem(PK::notABackup)},
      {"an entry notes.txt", resigned([](FolderBackup::Manifest& m) { m.objects.front().path = "notes.txt"; }),
       Problem(PK::notABackup)},
      {"a catalog elsewhere", resigned([](FolderBackup::Manifest& m) { m.catalog.path = "objects/../library.sqlite"; }),
       Problem(PK::notABackup)},
      {"a path naming another fingerprint", resigned([](FolderBackup::Manifest& m) {
         m.objects.front().path = "objects/originals/" + m.objects[1].sha256;
       }), Problem(PK::notABackup)},
      {"a repeated path", resigned([](FolderBackup::Manifest& m) { m.objects.push_back(m.objects.front()); }),
       Problem(PK::notABackup)},
      {"a negative size", resigned([](FolderBackup::Manifest& m) { m.objects.front().size = -1; }), Problem(PK::notABackup)},
      {"another size", resigned([](FolderBackup::Manifest& m) { m.objects.front().size += 1; }), Problem(PK::damaged, object)},
      {"another format", resigned([](FolderBackup::Manifest& m) { m.format = "other"; }), Problem(PK::notABackup)},
      {"no manifest", [](const QString& f) { QFile::remove(f + "/manifest.json"); }, Problem(PK::notABackup)},
      {"an oversized manifest", [](const QString& f) {
         QFile::remove(f + "/manifest.json");
         writeFile(f + "/manifest.json", QByteArray(65 << 20, ' '));
       }, Problem(PK::notABackup)},
      {"no marker", [](const QString& f) { QFile::remove(f + "/COMPLETE.json"); }, Problem(PK::unfinished)},
      {"a manifest changed after the marker", [&](const QString& f) {
         FolderBackup::Manifest changed = manifest;
         changed.libraryID = "other";
         QFile::remove(f + "/manifest.json");
         writeFile(f + "/manifest.json", QByteArray::fromStdString(changed.encode()));
       }, Problem(PK::unfinished)},
      {"version 2", resigned([](FolderBackup::Manifest& m) { m.version = 2; }), std::nullopt},
      {"an unlisted extra file", [](const QString& f) { writeFile(f + "/notes.txt", "hello"); }, std::nullopt},
  };
  // A preview refuses each the same way, but for a lost or changed object, which it tells in its
  // review so that the backup's other files can still be merged back; either way it leaves the
  // library and the temporary folder as they were.
  QTemporaryDir temporary;
  const QByteArray previousTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", temporary.path().toUtf8());
  const RestoreService restore(library.db(), library.store,
                               CatalogRevisions(library.db(), CatalogRevisions::folderIn(library.root), library.clock),
                               library.clock);
  auto storeListing = [&] {
    QStringList names;
    for (const char* kind : {"originals", "packs", "firmware", "incoming"})
      for (const QFileInfo& info : QDir(library.path(kind)).entryInfoList(QDir::Files | QDir::Hidden))
        names << QString(kind) + "/" + info.fileName() + " " + QString::number(info.size());
    return names;
  };
  const QStringList storeBefore = storeListing();
  const QByteArray catalogBefore = readAll(library.path("library.sqlite"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = library.dir.filePath("tampered");
    QDir(folder).removeRecursively();
    ASSERT_EQ(std::system(("cp -a '" + base.toStdString() + "' '" + folder.toStdString() + "'").c_str()), 0);
    c.tamper(folder);
    const std::optional<Problem> problem = problemOf([&] { FolderBackup::verify(folder); });
    EXPECT_EQ(problem, c.expected) << (problem ? problem->text().toStdString() : "verified");
    if (c.expected && c.expected->path() == object) {
      std::optional<RestoreService::Preview> preview;
      EXPECT_EQ(problemOf([&] { preview = restore.preview(folder).second; }), std::nullopt);
      ASSERT_TRUE(preview);
      const auto& told = c.expected->kind() == PK::missing ? preview->damage.missing : preview->damage.changed;
      EXPECT_EQ(std::count(told.begin(), told.end(), object), 1);
    } else {
      EXPECT_EQ(problemOf([&] { restore.preview(folder); }), c.expected);
    }
    EXPECT_EQ(storeListing(), storeBefore);
    EXPECT_EQ(readAll(library.path("library.sqlite")), catalogBefore);
    EXPECT_TRUE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  }
  qputenv("TMPDIR", previousTmp);
  EXPECT_EQ(Problem(PK::damaged, object).text(),
            "A file in this backup doesn’t match its fingerprint: " + object + ".");
  EXPECT_EQ(Problem(PK::missing, object).text(), "A file in this backup is missing: " + object + ".");
}

// A backup folder made by hand: a manifest with a date and a library, with or without the marker.
QString fakeBackup(const QString& destination, const QString& name, const QDateTime& created, bool complete,
                   const QString& libraryID = "lib-A") {
  FolderBackup::Manifest manifest;
  manifest.libraryID = libraryID;
  manifest.created = created;
  manifest.catalog = {"library.sqlite", QString(64, '0'), 10};
  const QString folder = destination + "/" + name;
  writeFile(folder + "/manifest.json", QByteArray::fromStdString(manifest.encode()));
  if (complete) writeFile(folder + "/COMPLETE.json", "{}");
  return folder;
}

TEST_F(Backups, PruneKeepsThisLibrarysNewestCompleteBackups) {
  library.fill();
  // Newest first: complete, unfinished, complete, complete, unfinished.
  const QString a = fakeBackup(destination, "vesk-backup-a", at(9), true);
  const QString b = fakeBackup(destination, "vesk-backup-b", at(8), false);
  const QString c = fakeBackup(destination, "vesk-backup-c", at(7), true);
  const QString d = fakeBackup(destination, "vesk-backup-d", at(6), true);
  const QString e = fakeBackup(destination, "vesk-backup-e", at(5), false);
  // Not this library's, not a backup's name, and a link to one of ours.
  const QString other = fakeBackup(destination, "vesk-backup-other", at(1), true, "lib-B");
  const QString stranger = fakeBackup(destination, "my-backup", at(1), true);
  ASSERT_EQ(::symlink(QFile::encodeName(c).constData(), QFile::encodeName(destination + "/vesk-backup-link").constData()), 0);

  const auto listed = FolderBackup::snapshots(destination);
  ASSERT_EQ(listed.size(), 6u);
  EXPECT_EQ(listed[1], (FolderBackup::Snapshot{b, at(8), FolderBackup::Scope::complete, false, 10}));

  backups.prune(destination, 2);
  for (const auto& [folder, stays] : std::vector<std::pair<QString, bool>>{
           {a, true}, {b, false}, {c, true}, {d, false}, {e, false}, {other, true}, {stranger, true}})
    EXPECT_EQ(QFileInfo::exists(folder), stays) << folder.toStdString();
  EXPECT_TRUE(QFileInfo(destination + "/vesk-backup-link").isSymLink());

  // Only unfinished ones: nothing goes.
  const QString lonely = library.dir.filePath("lonely");
  fakeBackup(lonely, "vesk-backup-x", at(3), false);
  backups.prune(lonely, 1);
  EXPECT_EQ(FolderBackup::snapshots(lonely).size(), 1u);
}

TEST_F(Backups, LibrariesSharingADestinationEachKeepTheirOwn) {
  // Two libraries as they are opened, each with the id it was given.
  TestLibrary other;
  library.addBooks(1);
  other.addBooks(2);
  FolderBackup theirs{other.db(), other.store, other.clock};
  for (int round = 0; round < 3; ++round) {
    library.clock.setNow(at(2 + round));
    other.clock.setNow(at(2 + round, 12));
    make();
    backups.prune(destination, 2);
    theirs.make(FolderBackup::Scope::complete, destination);
    theirs.prune(destination, 2);
  }
  std::map<QString, int> perLibrary;
  for (const auto& snapshot : FolderBackup::snapshots(destination))
    ++perLibrary[FolderBackup::verify(snapshot.url).libraryID];
  ASSERT_EQ(perLibrary.size(), 2u);
  for (const auto& [id, count] : perLibrary) EXPECT_EQ(count, 2) << id.toStdString();
}

TEST_F(Backups, PruningRemovesThisLibrarysBackupsStoppedBeforeTheirManifest) {
  library.fill("lib-A");
  // Stopped after its objects, before its manifest, by a version that wrote no marker: its
  // catalog copy tells whose it is.
  const QString unmarked = make().snapshot.url;
  for (const char* name : {"/manifest.json", "/COMPLETE.json"}) QFile::remove(unmarked + name);
  ASSERT_FALSE(QFileInfo::exists(unmarked + "/STARTED.json")) << "a finished backup keeps no marker";
  // Stopped as it copied the catalog.
  const QString begun = destination + "/vesk-backup-2025-03-09 10.00.00-bbbbbb";
  writeFile(begun + "/STARTED.json", R"({"libraryID":"lib-A"})");
  writeFile(begun + "/library.sqlite", "cut short");
  const QString theirs = destination + "/vesk-backup-2025-03-09 10.00.00-cccccc";
  writeFile(theirs + "/STARTED.json", R"({"libraryID":"lib-B"})");
  const QString nobodys = destination + "/vesk-backup-2025-03-09 10.00.00-dddddd";
  QDir().mkpath(nobodys);

  library.clock.setNow(library.clock.now().addSecs(60));
  const QString kept = make().snapshot.url;
  backups.prune(destination, 1);
  for (const auto& [folder, stays] : std::vector<std::pair<QString, bool>>{
           {unmarked, false}, {begun, false}, {theirs, true}, {nobodys, true}, {kept, true}})
    EXPECT_EQ(QFileInfo::exists(folder), stays) << folder.toStdString();
}

// A backup stopped part-way (the computer went off, vesk was killed) keeps its folder; the next
// backup of the same library removes it before it starts, and nothing a running backup writes,
// nothing complete and nothing of another library's.
TEST_F(Backups, ABackupFirstRemovesThisLibrarysStoppedOnes) {
  library.fill("lib-A");
  const QString complete = make().snapshot.url;
  library.clock.setNow(at(1, 10));
  const QString afterManifest = make().snapshot.url;
  library.clock.setNow(at(1, 11));
  const QString beforeManifest = make().snapshot.url;
  // As a kill leaves them: the marker still there, no COMPLETE.json, with or without the manifest.
  for (const QString& folder : {afterManifest, beforeManifest}) {
    ASSERT_TRUE(QFile::remove(folder + "/COMPLETE.json"));
    writeFile(folder + "/STARTED.json", R"({"libraryID":"lib-A"})");
  }
  ASSERT_TRUE(QFile::remove(beforeManifest + "/manifest.json"));
  // One that a backup still writes holds its marker locked.
  const QString running = destination + "/vesk-backup-2025-03-01 12.00.00-aaaaaa";
  writeFile(running + "/STARTED.json", R"({"libraryID":"lib-A"})");
  const FileDescriptor held(::open(QFile::encodeName(running + "/STARTED.json").constData(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
  const QString theirs = destination + "/vesk-backup-2025-03-01 12.00.00-bbbbbb";
  writeFile(theirs + "/STARTED.json", R"({"libraryID":"lib-B"})");

  library.clock.setNow(at(1, 12));
  const QString next = make().snapshot.url;
  for (const auto& [folder, stays] : std::vector<std::pair<QString, bool>>{{complete, true},
                                                                           {afterManifest, false},
                                                                           {beforeManifest, false},
                                                                           {running, true},
                                                                           {theirs, true},
                                                                           {next, true}})
    EXPECT_EQ(QFileInfo::exists(folder), stays) << folder.toStdString();

  // Pruning passes over the running one as well, however old.
  backups.prune(destination, 1);
  EXPECT_TRUE(QFileInfo::exists(running + "/STARTED.json"));
  EXPECT_FALSE(QFileInfo::exists(complete));

  // A backup that starts while another runs leaves that one's folder alone: both complete.
  library.clock.setNow(at(1, 13));
  std::optional<FolderBackup::Made> inner;
  const FolderBackup::Made outer =
      backups.make(FolderBackup::Scope::complete, destination, [&](qint64, qint64) {
        if (!inner) inner = make();
      });
  ASSERT_TRUE(inner);
  EXPECT_NO_THROW(FolderBackup::verify(outer.snapshot.url));
  EXPECT_NO_THROW(FolderBackup::verify(inner->snapshot.url));
}

// The catalog as it takes room: its pages.
qint64 catalogBytes(AppDatabase& database) {
  return database.writer->read([](DatabaseConnection& c) {
    return *c.fetchValue<qint64>("PRAGMA page_count") * *c.fetchValue<qint64>("PRAGMA page_size");
  });
}

// The figure in "needs about <n> MB more", in MB.
std::optional<double> megabytesShort(const QString& text) {
  const auto match = QRegularExpression("needs about ([0-9.]+) (k|M)B more free space").match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toDouble() / (match.captured(2) == "k" ? 1000 : 1);
}

// The room a backup needs is known before it writes anything, its catalog copy included (the whole
// copy and the compacted one take about twice the catalog while the compaction runs; the whole
// one goes before the objects come): what the previous backup holds is linked and takes none.
// Without it the backup writes nothing and says how much more it needs, as much as it needs.
TEST_F(Backups, WithoutRoomForItABackupWritesNothingAndSaysHowMuchMore) {
  library.fill();
  library.db().writer->write([&](DatabaseConnection& c) {
    const QString sha = library.put(ObjectStore::Kind::originals, std::string(2 << 20, 'x'));
    c.insert(library::testrows::original(sha, "large.epub"));
  });
  const qint64 catalog = catalogBytes(library.db());
  std::optional<qint64> room = 1'000'000;
  setFreeRoom([&](const QString&) { return room; });
  struct Lifted {
    ~Lifted() { setFreeRoom({}); }
  } lifted;

  const auto refusal = [&]() -> QString {
    try {
      make();
    } catch (const Failure& failure) {
      return failure.description();
    }
    return "it was made";
  };
  {
    const QString said = refusal();
    EXPECT_TRUE(QRegularExpression("^The disk holding “backups” needs about [0-9.]+ MB more free space for this backup$")
                    .match(said)
                    .hasMatch())
        << said.toStdString();
    // 2 MiB and six small objects, a block each, the three small files and the catalog; 1 MB free.
    EXPECT_NEAR(megabytesShort(said).value_or(0), ((2 << 20) + 9 * 4096 + catalog - 1e6) / 1e6, 0.06)
        << said.toStdString();
  }
  EXPECT_TRUE(QDir(destination).isEmpty());
  {
    // Room for that, and no more, will do.
    const std::optional<qint64> asked = room;
    room = (2 << 20) + 9 * 4096 + catalog + (40 << 10);
    const FolderBackup::Made fits = make();
    EXPECT_NO_THROW(FolderBackup::verify(fits.snapshot.url));
    QDir(fits.snapshot.url).removeRecursively();
    room = asked;
  }

  room = std::nullopt;  // a disk that doesn't tell: the backup goes ahead
  EXPECT_NO_THROW(FolderBackup::verify(make().snapshot.url));
  library.clock.setNow(at(1, 10));
  // Nothing changed: everything is linked, but the catalog is copied, and room for the objects
  // alone is not enough.
  room = 64 << 10;
  {
    const QString said = refusal();
    EXPECT_NEAR(megabytesShort(said).value_or(0), (2.0 * catalog - (64 << 10)) / 1e6, 0.06) << said.toStdString();
  }
  EXPECT_EQ(FolderBackup::snapshots(destination).size(), 1u);
  // Far less room than the backup's size will do.
  room = 2 * catalog + (64 << 10);
  const FolderBackup::Made second = make();
  EXPECT_GT(second.snapshot.bytes, 2 << 20);
  EXPECT_NO_THROW(FolderBackup::verify(second.snapshot.url));
}

// On a drive that refuses links every backup is a whole copy: the room check counts every object,
// a carried original at its copy's size too, and a backup that won't fit says so before it
// writes, and why. A drive that links is named as a way out only where the backup would fit on
// one: not when what is new alone is more than the free room.
TEST_F(Backups, OnADriveThatCantLinkTheRoomCheckCountsEveryCopy) {
  enum class Since { nothing, carried, newBook };
  struct Case {
    const char* name;
    Since since;
    double takes;  // MB, beside the catalog: 2 MiB and six small objects, a block each, and the three small files
    bool linkedFits;
  };
  const Case cases[] = {
      {"nothing changed", Since::nothing, 2.134, true},
      {"the large original carried", Since::carried, 2.134, true},
      {"a new book larger than the free room", Since::newBook, 3.334, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLibrary fresh;
    fresh.fill();
    QString large;
    fresh.db().writer->write([&](DatabaseConnection& c) {
      large = fresh.put(ObjectStore::Kind::originals, std::string(2 << 20, 'x'));
      c.insert(library::testrows::original(large, "large.epub"));
    });
    FolderBackup writer(fresh.db(), fresh.store, fresh.clock);
    const QString into = fresh.dir.filePath("backups");
    QDir().mkpath(into);
    RefusedLinks refused;
    const QString first = writer.make(FolderBackup::Scope::complete, into).snapshot.url;
    if (c.since == Since::carried) QFile::remove(fresh.path("originals/" + large));
    if (c.since == Since::newBook)
      fresh.db().writer->write([&](DatabaseConnection& db) {
        db.insert(library::testrows::original(fresh.put(ObjectStore::Kind::originals, std::string(1200'000, 'y')), "new.epub"));
      });
    const qint64 catalog = catalogBytes(fresh.db());
    // Enough for a backup that links what the first holds; not for another copy of 2 MiB.
    std::optional<qint64> room = catalog + 1'000'000;
    setFreeRoom([&](const QString&) { return room; });
    struct Lifted {
      ~Lifted() { setFreeRoom({}); }
    } lifted;
    fresh.clock.setNow(at(1, 10));
    try {
      writer.make(FolderBackup::Scope::complete, into);
      ADD_FAILURE() << "2 MiB copied into 1 MB";
    } catch (const Failure& failure) {
      const auto match =
          QRegularExpression("^The disk holding “backups” needs about ([0-9.]+) MB more free space for this backup, which "
                             "takes ([0-9.]+) MB\\. That drive can’t link files, so it keeps a whole copy for each backup(: "
                             "on a drive formatted for Linux, it would fit)?$")
              .match(failure.description());
      ASSERT_TRUE(match.hasMatch()) << failure.what();
      const double takes = c.takes + double(catalog) / 1e6;
      EXPECT_NEAR(match.captured(1).toDouble(), takes - room.value() / 1e6, 0.06) << failure.what();
      EXPECT_NEAR(match.captured(2).toDouble(), takes, 0.06) << failure.what();
      EXPECT_EQ(match.hasCaptured(3), c.linkedFits) << failure.what();
    }
    EXPECT_EQ(QDir(into).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QFileInfo(first).fileName()});
    room = 2 * catalog + 4'000'000;
    const FolderBackup::Made made = writer.make(FolderBackup::Scope::complete, into);
    EXPECT_NO_THROW(FolderBackup::verify(made.snapshot.url));
    EXPECT_EQ(made.carried.size(), c.since == Since::carried ? 1u : 0u);
    // Learnt once per backup, in the new folder, not tried for every file.
    EXPECT_EQ(refused.tried, 3);
  }
}

// A drive that can't link, counted as a disk counts: each file once, however many names it has, at
// the blocks it takes, or with `unit` set, as a drive allocating in units of it counts (every file
// and folder in whole units) and, with `overhead`, a unit more for each file, as a FUSE drive's own
// bookkeeping might take unseen. A copy it has no room for fails as a full disk does.
struct SmallDrive {
  QString root;
  QString library;  // the library's object store, where a copy's size is looked up
  std::optional<qint64> capacity;  // none: it doesn't tell
  qint64 unit = 0;
  bool overhead = false;

  explicit SmallDrive(const QString& folder, const QString& store = {}, qint64 allocation = 0)
      : root(folder), library(store), unit(allocation) {
    setFreeRoom([this](const QString&) -> std::optional<std::int64_t> {
      if (!capacity) return std::nullopt;
      return *capacity - used();
    });
    if (unit) setAllocationUnit([this](const QString&) { return unit; });
    library::setWriteFault([this](const std::filesystem::path& path) {
      return capacity && path.string().starts_with(root.toStdString()) && used() + std::max<qint64>(incoming(path), 1) > *capacity
                 ? ENOSPC
                 : 0;
    });
  }
  ~SmallDrive() {
    setFreeRoom({});
    setAllocationUnit({});
    library::setWriteFault({});
  }
  SmallDrive(const SmallDrive&) = delete;
  SmallDrive& operator=(const SmallDrive&) = delete;

  qint64 units(qint64 bytes) const { return (bytes + unit - 1) / unit * unit; }

  qint64 used(const QString& under = {}) const {
    std::set<std::pair<dev_t, ino_t>> seen;
    qint64 bytes = 0;
    for (QDirIterator it(under.isEmpty() ? root : under, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
      struct stat info {};
      if (::lstat(QFile::encodeName(it.next()).constData(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        bytes += unit;
      } else if (seen.insert({info.st_dev, info.st_ino}).second) {
        bytes += unit ? units(info.st_size) + (overhead ? unit : 0) : qint64(info.st_blocks) * 512;
      }
    }
    return bytes + (under.isEmpty() ? 0 : unit);
  }

  // What a copy into the drive will take, by the object it copies.
  qint64 incoming(const std::filesystem::path& path) const {
    if (!unit) return 0;
    for (const char* kind : {"originals", "packs", "firmware"}) {
      const QFileInfo object(QDir(library).filePath(QString(kind) + "/" + QString::fromStdString(path.filename().string())));
      if (object.exists()) return units(object.size()) + (overhead ? unit : 0);
    }
    return 0;
  }
};

// Books of 1 MiB each, so that a backup is mostly its copies.
void addLargeBooks(TestLibrary& library, int count) {
  library.db().writer->write([&](DatabaseConnection& c) {
    for (int i = 0; i < count; ++i)
      c.insert(library::testrows::original(library.put(ObjectStore::Kind::originals, std::string(1 << 20, char('a' + i))),
                                           QStringLiteral("large %1.epub").arg(i)));
  });
}

// A full drive that can't link makes room for the next backup by letting go what the prune after
// it would (past the count, then the oldest), as much as it needs and no more: each backup is
// made, whether the drive holds three or the prune that should have thinned it was stopped.
TEST_F(Backups, AFullDriveThatCantLinkLetsItsOldestBackupsGoForTheNext) {
  struct Case {
    const char* name;
    int holds;     // whole copies the drive has room for, and a little
    int before;    // backups made before, their prune stopped
    int backups;   // then made, each pruned to 12
    int kept;      // complete backups left, the newest ones
    qint64 unit;   // the drive's allocation unit; 0: as the test's disk counts
  };
  const Case cases[] = {
      {"a drive that holds three, thirteen backups", 3, 0, 13, 3, 0},
      {"a drive of 128 KB units that holds three, thirteen backups", 3, 0, 13, 3, 128 << 10},
      {"thirteen left by a stopped prune, no room for a fourteenth", 13, 13, 1, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLibrary fresh;
    fresh.fill();
    addLargeBooks(fresh, 3);
    FolderBackup writer(fresh.db(), fresh.store, fresh.clock);
    const QString into = fresh.dir.filePath("backups");
    QDir().mkpath(into);
    RefusedLinks refused;
    SmallDrive drive(into, fresh.root, c.unit);
    const auto next = [&] { fresh.clock.setNow(fresh.clock.now().addSecs(3600)); };
    // One whole copy as the drive takes it, and room for the copy and compaction of the catalog.
    const qint64 one = [&] {
      const QString first = writer.make(FolderBackup::Scope::complete, into).snapshot.url;
      const qint64 bytes = drive.used();
      QDir(first).removeRecursively();
      return bytes;
    }();
    drive.capacity = c.holds * one + (c.unit ? 2 * drive.units(catalogBytes(fresh.db())) + 2 * c.unit
                                             : 2 * catalogBytes(fresh.db()) + (256 << 10));
    std::vector<QString> made;
    for (int i = 0; i < c.before; ++i, next()) made.push_back(writer.make(FolderBackup::Scope::complete, into).snapshot.url);
    for (int i = 0; i < c.backups; ++i, next()) {
      SCOPED_TRACE(i);
      try {
        made.push_back(writer.make(FolderBackup::Scope::complete, into, {}, {}, 12).snapshot.url);
      } catch (const Failure& failure) {
        ADD_FAILURE() << failure.what();
        break;
      }
      writer.prune(into, 12);
      // The newest stay; the oldest went, never more than the count asks or the room needs.
      std::vector<QString> listed;
      for (const auto& snapshot : FolderBackup::snapshots(into)) {
        EXPECT_TRUE(snapshot.complete);
        listed.push_back(snapshot.url);
      }
      const std::size_t stays = std::min<std::size_t>({made.size(), std::size_t(c.holds), 12});
      EXPECT_EQ(listed, std::vector<QString>(made.rbegin(), made.rbegin() + std::ptrdiff_t(stays)));
      EXPECT_LE(drive.used(), *drive.capacity);
    }
    EXPECT_EQ(FolderBackup::snapshots(into).size(), std::size_t(c.kept));
    for (const auto& snapshot : FolderBackup::snapshots(into)) EXPECT_NO_THROW(FolderBackup::verify(snapshot.url));
  }
}

// The free bytes a refusal gives: "needs about <n> more", and "counting the <n> that letting its
// older backups go would free".
std::optional<double> freedCounted(const QString& text) {
  const auto match = QRegularExpression("counting the ([0-9.]+) (k|M)B that letting").match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toDouble() * (match.captured(2) == "k" ? 1e3 : 1e6);
}

// On a drive that allocates in large units (128 KB on most exFAT drives, up to 32 MB), every file
// and folder takes whole units: the room check counts a backup so, never less than it takes, and
// what letting an older backup go frees is counted so too, in the sentence and when room is made.
TEST_F(Backups, RoomIsCountedInTheDrivesAllocationUnits) {
  for (const qint64 unit : {qint64(4) << 10, qint64(128) << 10, qint64(4) << 20}) {
    SCOPED_TRACE(unit);
    TestLibrary fresh;
    fresh.fill();
    addLargeBooks(fresh, 2);
    FolderBackup writer(fresh.db(), fresh.store, fresh.clock);
    const QString into = fresh.dir.filePath("backups");
    QDir().mkpath(into);
    RefusedLinks refused;
    SmallDrive drive(into, fresh.root, unit);
    const auto next = [&] { fresh.clock.setNow(fresh.clock.now().addSecs(3600)); };
    const auto refusal = [&]() -> QString {
      try {
        writer.make(FolderBackup::Scope::complete, into, {}, {}, 12);
      } catch (const Failure& failure) {
        return failure.description();
      }
      return "it was made";
    };
    // One backup as the drive takes it.
    const qint64 one = [&] {
      const QString first = writer.make(FolderBackup::Scope::complete, into).snapshot.url;
      const qint64 bytes = drive.used();
      QDir(first).removeRecursively();
      return bytes;
    }();
    const qint64 catalog = drive.units(catalogBytes(fresh.db()));

    // Room for one as the drive takes it, but not for its marker while it is made: refused before
    // anything is written, the shortfall never less than the truth.
    drive.capacity = one;
    {
      const QString said = refusal();
      const std::optional<double> more = megabytesShort(said);
      ASSERT_TRUE(more) << said.toStdString();
      EXPECT_GE(*more * 1e6 + 0.06e6, double(unit)) << said.toStdString();
      EXPECT_LE(*more * 1e6, double(catalog + 4 * unit) + 0.06e6) << said.toStdString();
    }
    EXPECT_TRUE(QDir(into).isEmpty());

    // Room for two: the second fits beside the first, and the third lets the first go.
    drive.capacity = 2 * one + 2 * catalog + 2 * unit;
    const QString first = writer.make(FolderBackup::Scope::complete, into, {}, {}, 12).snapshot.url;
    next();
    const QString second = writer.make(FolderBackup::Scope::complete, into, {}, {}, 12).snapshot.url;
    next();
    const qint64 firstTakes = drive.used(first);
    // A new book on a full drive: letting the first go is not enough, and the refusal counts what
    // it would free as the drive does.
    fresh.db().writer->write([&](DatabaseConnection& db) {
      db.insert(library::testrows::original(fresh.put(ObjectStore::Kind::originals, std::string(1 << 20, 'z')), "new.epub"));
    });
    drive.capacity = drive.used();
    {
      const QString said = refusal();
      const std::optional<double> freed = freedCounted(said);
      ASSERT_TRUE(freed) << said.toStdString();
      EXPECT_NEAR(*freed, double(firstTakes), std::max(0.06e6, 0.001 * double(firstTakes))) << said.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(first));
    drive.capacity = drive.used() + drive.units(1 << 20) + 2 * catalog + 2 * unit;
    const FolderBackup::Made third = writer.make(FolderBackup::Scope::complete, into, {}, {}, 12);
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_NO_THROW(FolderBackup::verify(third.snapshot.url));
    EXPECT_LE(drive.used(), *drive.capacity);
  }
}

// What letting older backups go would free is counted in the amount needed, and is told beside it,
// never beside what the backup takes.
TEST(NoRoomForBackup, TellsTheFreedRoomBesideTheAmountNeeded) {
  struct Case {
    BackupRoom room;
    const char* said;
  };
  const Case cases[] = {
      {{2'700'000, 4'400'000, 0, true, false}, "The disk holding “b” needs about 2.7 MB more free space for this backup"},
      {{2'700'000, 4'400'000, 798'700, true, false},
       "The disk holding “b” needs about 2.7 MB more free space for this backup, counting the 798.7 kB that letting its "
       "older backups go would free"},
      {{2'700'000, 4'400'000, 0, false, false},
       "The disk holding “b” needs about 2.7 MB more free space for this backup, which takes 4.4 MB. That drive can’t "
       "link files, so it keeps a whole copy for each backup"},
      {{2'700'000, 4'400'000, 798'700, false, true},
       "The disk holding “b” needs about 2.7 MB more free space, counting the 798.7 kB that letting its older backups go "
       "would free, for this backup, which takes 4.4 MB. That drive can’t link files, so it keeps a whole copy for each "
       "backup: on a drive formatted for Linux, it would fit"},
  };
  for (const Case& c : cases) EXPECT_EQ(noRoomForBackup("b", c.room).description(), QString::fromUtf8(c.said));
}

// The count can still fall short of what a drive takes (a FUSE drive's own bookkeeping): where a
// copy runs out of room after the check passed, the next backup that may go goes and the backup
// starts again; where none may go (a drive that holds only one), it is refused with the figures
// the drive proved, and the newest backup stays whole.
TEST_F(Backups, ACopyThatRunsOutOfRoomLetsTheNextBackupGoAndTriesAgain) {
  struct Case {
    const char* name;
    int holds;  // backups the drive holds by the count
    bool made;
  };
  const Case cases[] = {
      {"the oldest may go", 2, true},
      {"a drive that holds only one", 1, false},
  };
  constexpr qint64 unit = 128 << 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLibrary fresh;
    fresh.fill();
    addLargeBooks(fresh, 3);
    FolderBackup writer(fresh.db(), fresh.store, fresh.clock);
    const QString into = fresh.dir.filePath("backups");
    QDir().mkpath(into);
    RefusedLinks refused;
    SmallDrive drive(into, fresh.root, unit);
    const auto next = [&] { fresh.clock.setNow(fresh.clock.now().addSecs(3600)); };
    std::vector<QString> made;
    for (int i = 0; i < c.holds; ++i, next())
      made.push_back(writer.make(FolderBackup::Scope::complete, into, {}, {}, 12).snapshot.url);
    // Room for one more by the count, with a unit to spare; the drive's bookkeeping, a unit a
    // file, takes more than that.
    const qint64 one = drive.used(made.back());
    drive.overhead = true;
    drive.capacity = drive.used() + one + 2 * drive.units(catalogBytes(fresh.db())) + unit;
    int copiesRefused = 0;
    library::setWriteFault([&](const std::filesystem::path& path) {
      const bool full = path.string().starts_with(into.toStdString()) && drive.used() + drive.incoming(path) > *drive.capacity;
      copiesRefused += full;
      return full ? ENOSPC : 0;
    });
    try {
      const FolderBackup::Made backup = writer.make(FolderBackup::Scope::complete, into, {}, {}, 12);
      EXPECT_TRUE(c.made) << "a backup past the newest's room";
      EXPECT_NO_THROW(FolderBackup::verify(backup.snapshot.url));
      EXPECT_FALSE(QFileInfo::exists(made.front()));
      for (std::size_t i = 1; i < made.size(); ++i) EXPECT_TRUE(QFileInfo::exists(made[i]));
    } catch (const Failure& failure) {
      EXPECT_FALSE(c.made) << failure.what();
      const auto match =
          QRegularExpression("^The disk holding “backups” needs about ([0-9.]+) (k|M)B more free space for this backup, "
                             "which takes ([0-9.]+) MB\\. That drive can’t link files, so it keeps a whole copy for each "
                             "backup")
              .match(failure.description());
      ASSERT_TRUE(match.hasMatch()) << failure.what();
      EXPECT_GT(match.captured(1).toDouble(), 0) << failure.what();
      // It takes more than the count said, as the drive proved.
      EXPECT_GT(match.captured(3).toDouble() * 1e6, double(one - drive.units(catalogBytes(fresh.db())))) << failure.what();
      EXPECT_EQ(QDir(into).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QFileInfo(made.back()).fileName()});
      EXPECT_NO_THROW(FolderBackup::verify(made.back()));
    }
    EXPECT_GT(copiesRefused, 0) << "the count was not short";
    EXPECT_LE(drive.used(), *drive.capacity);
  }
}

// SQLite's temporary folder, full: while `full` is set, a temporary file can't be made there, as a
// full tmpfs refuses one, for every connection opened meanwhile. Registered once, it outlives
// every connection that opened with it.
struct FullTemporaryFolder {
  FullTemporaryFolder() {
    static const bool registered = [] {
      base() = sqlite3_vfs_find(nullptr);
      vfs() = *base();
      vfs().zName = "vesk-full-temporary-folder";
      vfs().xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out) {
        constexpr int temporary = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL |
                                  SQLITE_OPEN_TRANSIENT_DB;
        if (full() && (!name || (flags & temporary))) {
          file->pMethods = nullptr;
          ++refused();
          return SQLITE_FULL;
        }
        return base()->xOpen(base(), name, file, flags, out);
      };
      return sqlite3_vfs_register(&vfs(), 0) == SQLITE_OK;
    }();
    EXPECT_TRUE(registered);
    refused() = 0;
    full() = true;
    sqlite3_vfs_register(&vfs(), 1);
  }
  ~FullTemporaryFolder() {
    full() = false;
    sqlite3_vfs_register(base(), 1);
  }
  FullTemporaryFolder(const FullTemporaryFolder&) = delete;
  FullTemporaryFolder& operator=(const FullTemporaryFolder&) = delete;

  static sqlite3_vfs*& base() {
    static sqlite3_vfs* found = nullptr;
    return found;
  }
  static sqlite3_vfs& vfs() {
    static sqlite3_vfs shim{};
    return shim;
  }
  static std::atomic<bool>& full() {
    static std::atomic<bool> on{false};
    return on;
  }
  static std::atomic<int>& refused() {
    static std::atomic<int> count{0};
    return count;
  }
};

// The catalog's copy and its compaction need no room outside the backup drive: with SQLite's
// temporary folder full, a catalog larger than SQLite keeps in memory is backed up beside three
// backups, and none of them goes.
TEST_F(Backups, AFullTemporaryFolderStopsNoBackup) {
  library.fill();
  library.db().writer->write([](DatabaseConnection& c) {
    c.executeScript("CREATE TABLE padding (bytes BLOB)");
    for (int i = 0; i < 80; ++i) c.executeScript("INSERT INTO padding VALUES (randomblob(65536))");
  });
  const auto next = [&] { library.clock.setNow(library.clock.now().addSecs(3600)); };
  std::vector<QString> made;
  for (int i = 0; i < 3; ++i, next())
    made.push_back(backups.make(FolderBackup::Scope::complete, destination, {}, {}, 12).snapshot.url);
  FullTemporaryFolder full;
  {
    // The folder is full indeed: a compaction in place needs it for a catalog this large.
    const QString scratch = library.dir.filePath("scratch.sqlite");
    ASSERT_TRUE(QFile::copy(made.back() + "/library.sqlite", scratch));
    DatabaseConnection copy(scratch, DatabaseConnection::Access::readWrite, 0);
    EXPECT_THROW(copy.executeScript("VACUUM"), DatabaseError);
    EXPECT_GT(full.refused(), 0);
  }
  const FolderBackup::Made fourth = backups.make(FolderBackup::Scope::complete, destination, {}, {}, 12);
  EXPECT_NO_THROW(FolderBackup::verify(fourth.snapshot.url));
  for (const QString& backup : made) EXPECT_NO_THROW(FolderBackup::verify(backup));
  EXPECT_EQ(FolderBackup::snapshots(destination).size(), 4u);
  EXPECT_EQ(QDir(fourth.snapshot.url).entryList(QDir::Files),
            (QStringList{"COMPLETE.json", "library.sqlite", "manifest.json"}));
}

// A want of room elsewhere than on the backup drive (the computer's temporary folder, the
// library's own disk) is no reason to let a backup go: the attempt fails with the place that is
// full, and every backup stays. Where the drive itself proved short, the oldest still goes.
TEST_F(Backups, OnlyTheBackupDriveShortOfRoomLetsABackupGo) {
  enum class Full { temporaryFolder, libraryDisk, drive };
  struct Case {
    const char* name;
    Full full;
  };
  const Case cases[] = {
      {"the computer's temporary folder", Full::temporaryFolder},
      {"the library's own disk", Full::libraryDisk},
      {"the backup drive, another program having written to it", Full::drive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLibrary fresh;
    fresh.fill();
    addLargeBooks(fresh, 2);
    FolderBackup writer(fresh.db(), fresh.store, fresh.clock);
    const QString into = fresh.dir.filePath("backups");
    QDir().mkpath(into);
    RefusedLinks refused;
    SmallDrive drive(into, fresh.root, 4096);
    const auto next = [&] { fresh.clock.setNow(fresh.clock.now().addSecs(3600)); };
    std::vector<QString> made;
    for (int i = 0; i < 3; ++i, next())
      made.push_back(writer.make(FolderBackup::Scope::complete, into, {}, {}, 12).snapshot.url);
    const qint64 one = drive.used(made.back());
    // Room for a fourth on the drive; the place that is full has none.
    drive.capacity = drive.used() + one + 2 * drive.units(catalogBytes(fresh.db())) + (64 << 10);
    const QString temporary = sqliteTemporaryFolder(), library = fresh.root;
    ASSERT_FALSE(temporary.isEmpty());
    if (c.full != Full::drive)
      setFreeRoom([&](const QString& folder) -> std::optional<std::int64_t> {
        if (folder == (c.full == Full::temporaryFolder ? temporary : library)) return 0;
        if (folder.startsWith(into)) return *drive.capacity - drive.used();
        return qint64(1) << 40;
      });
    int compactions = 0;
    setCompactionFault([&](const QString&) {
      if (c.full != Full::drive) return SQLITE_FULL;
      // Another program fills the drive once: letting the oldest go makes room again.
      if (compactions++ > 0) return SQLITE_OK;
      writeFile(into + "/another program's file", QByteArray(one, 'o'));
      return SQLITE_FULL;
    });
    struct Lifted {
      ~Lifted() { setCompactionFault({}); }
    } lifted;
    try {
      const FolderBackup::Made backup = writer.make(FolderBackup::Scope::complete, into, {}, {}, 12);
      EXPECT_EQ(c.full, Full::drive) << "made with no room for its catalog";
      EXPECT_NO_THROW(FolderBackup::verify(backup.snapshot.url));
      EXPECT_FALSE(QFileInfo::exists(made.front()));
      for (std::size_t i = 1; i < made.size(); ++i) EXPECT_TRUE(QFileInfo::exists(made[i]));
      EXPECT_EQ(compactions, 2);
    } catch (const Failure& failure) {
      ASSERT_NE(c.full, Full::drive) << failure.what();
      EXPECT_EQ(failure.description(),
                c.full == Full::temporaryFolder
                    ? "the computer’s temporary folder is full (" + temporary + "); free some space there and Back Up Now"
                    : "the disk that holds your library is full (" + library + "); free some space there and Back Up Now");
      QStringList names;
      for (const QString& backup : made) names << QFileInfo(backup).fileName();
      EXPECT_EQ(QDir(into).entryList(QDir::Dirs | QDir::NoDotAndDotDot), names);
      for (const QString& backup : made) EXPECT_NO_THROW(FolderBackup::verify(backup));
    }
  }
}

// Another program writing to the drive during a backup takes room the backup counted on: the
// refusal tells what the backup takes by its own count, and how much more it needs beside the
// room the drive has left, never the other program's writes as the backup's.
TEST_F(Backups, ARefusalBesideASecondWriterTellsTheDrivesFigures) {
  library.fill();
  addLargeBooks(library, 4);
  RefusedLinks refused;
  SmallDrive drive(destination, library.root, 4096);
  const auto next = [&] { library.clock.setNow(library.clock.now().addSecs(3600)); };
  const QString older = backups.make(FolderBackup::Scope::complete, destination, {}, {}, 12).snapshot.url;
  next();
  const QString newest = backups.make(FolderBackup::Scope::complete, destination, {}, {}, 12).snapshot.url;
  next();
  const qint64 one = drive.used(newest);
  // Room for a third once the older goes.
  drive.capacity = drive.used() + 2 * drive.units(catalogBytes(library.db())) + (64 << 10);
  int copies = 0;
  library::setWriteFault([&](const std::filesystem::path& path) {
    if (!path.string().starts_with(destination.toStdString())) return 0;
    // After the second copy, another program takes two of the four large books' room.
    if (++copies == 3) writeFile(destination + "/another program's file", QByteArray(2 << 20, 'o'));
    return drive.used() + drive.incoming(path) > *drive.capacity ? ENOSPC : 0;
  });
  try {
    backups.make(FolderBackup::Scope::complete, destination, {}, {}, 12);
    ADD_FAILURE() << "made on a drive another program filled";
  } catch (const Failure& failure) {
    const auto match =
        QRegularExpression("^The disk holding “backups” needs about ([0-9.]+) (k|M)B more free space for this backup, "
                           "which takes ([0-9.]+) MB\\. That drive can’t link files")
            .match(failure.description());
    ASSERT_TRUE(match.hasMatch()) << failure.what();
    const double more = match.captured(1).toDouble() * (match.captured(2) == "k" ? 1e3 : 1e6);
    const double takes = match.captured(3).toDouble() * 1e6;
    EXPECT_NEAR(takes, double(one), 0.06e6) << failure.what();
    const qint64 free = *drive.capacity - drive.used();
    EXPECT_NEAR(more, double(one - free), 0.06e6) << failure.what() << ", " << free << " free";
  }
  EXPECT_FALSE(QFileInfo::exists(older));
  EXPECT_NO_THROW(FolderBackup::verify(newest));
}

// Where letting go all that may go can't make room, nothing goes and the refusal gives the true
// figures: a drive that holds one whole copy keeps its newest backup. The oldest backup holding
// the only whole copy of an original the library lacks stays too, and the next oldest goes
// instead; once a newer backup carries the copy, it may go.
TEST_F(Backups, MakingRoomNeverLetsGoTheNewestNorAnOnlyCopy) {
  library.fill();
  addLargeBooks(library, 3);
  RefusedLinks refused;
  SmallDrive drive(destination);
  const auto next = [&] { library.clock.setNow(library.clock.now().addSecs(3600)); };
  const QString first = backups.make(FolderBackup::Scope::complete, destination, {}, {}, 12).snapshot.url;
  const qint64 one = drive.used();
  const qint64 catalog = catalogBytes(library.db());
  drive.capacity = one + 2 * catalog + (256 << 10);
  next();
  try {
    backups.make(FolderBackup::Scope::complete, destination, {}, {}, 12);
    ADD_FAILURE() << "a second whole copy on a drive that holds one";
  } catch (const Failure& failure) {
    const QString said = failure.description();
    EXPECT_TRUE(QRegularExpression("^The disk holding “backups” needs about [0-9.]+ MB more free space for this backup, "
                                   "which takes [0-9.]+ MB\\. That drive can’t link files, so it keeps a whole copy for "
                                   "each backup: on a drive formatted for Linux, it would fit$")
                    .match(said)
                    .hasMatch())
        << said.toStdString();
    const qint64 needed = 3 * (1 << 20) + catalog;
    EXPECT_NEAR(megabytesShort(said).value_or(0), double(needed - (*drive.capacity - drive.used())) / 1e6, 0.06)
        << said.toStdString();
  }
  EXPECT_EQ(QDir(destination).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QFileInfo(first).fileName()});
  EXPECT_NO_THROW(FolderBackup::verify(first));

  // Room for three; the first holds the only whole copy of a book whose file then went.
  drive.capacity = 3 * one + 2 * catalog + (256 << 10);
  const QString second = backups.make(FolderBackup::Scope::complete, destination, {}, {}, 12).snapshot.url;
  next();
  const QString third = backups.make(FolderBackup::Scope::complete, destination, {}, {}, 12).snapshot.url;
  next();
  const QString sha = QFileInfo(FolderBackup::manifest(first)->objects.front().path).fileName();
  const QString rel = "objects/originals/" + sha;
  ASSERT_TRUE(QFile::remove(library.path("originals/" + sha)));
  for (const QString& newer : {second, third}) leaveOut(newer, rel);
  const FolderBackup::Made fourth = backups.make(FolderBackup::Scope::complete, destination, {}, {}, 12);
  EXPECT_EQ(fourth.carried, std::vector<QString>{"originals/" + sha});
  EXPECT_TRUE(QFileInfo::exists(first));
  EXPECT_FALSE(QFileInfo::exists(second));
  EXPECT_NO_THROW(FolderBackup::verify(fourth.snapshot.url));
  next();
  const QString fifth = backups.make(FolderBackup::Scope::complete, destination, {}, {}, 12).snapshot.url;
  EXPECT_FALSE(QFileInfo::exists(first));
  for (const QString& stays : {third, fourth.snapshot.url, fifth}) EXPECT_TRUE(QFileInfo::exists(stays));
}

// A backup killed between its COMPLETE.json and the removal of its marker is whole; the next
// takes the marker away, and nothing else of it.
TEST_F(Backups, TheNextBackupTakesAwayAMarkerLeftBesideACompleteOne) {
  library.fill("lib-A");
  const QString killed = make().snapshot.url;
  writeFile(killed + "/STARTED.json", R"({"libraryID":"lib-A"})");
  library.clock.setNow(at(1, 10));
  make();
  EXPECT_FALSE(QFileInfo::exists(killed + "/STARTED.json"));
  EXPECT_NO_THROW(FolderBackup::verify(killed));
}

TEST_F(Backups, AKilledBackupListsAsUnfinishedOrNotAtAllAndTheNextOneVerifies) {
  library.fill();
  for (int i = 0; i < 40; ++i) library.put(ObjectStore::Kind::originals, std::string(64 << 10, char('a' + i % 26)) + std::to_string(i));
  library.db().writer->write([&](DatabaseConnection& c) {
    for (const QString& name : QDir(library.path("originals")).entryList(QDir::Files))
      c.insert(library::testrows::original(name, name), OnConflict::ignore);
  });
  killDuring(
      8, 1'000'000, [&] { backups.make(FolderBackup::Scope::complete, destination); },
      [&](int round) {
        SCOPED_TRACE(round);
        for (const auto& snapshot : FolderBackup::snapshots(destination)) {
          if (snapshot.complete) EXPECT_NO_THROW(FolderBackup::verify(snapshot.url));
          else EXPECT_EQ(problemOf([&] { FolderBackup::verify(snapshot.url); }), Problem(PK::unfinished));
        }
        library.clock.setNow(library.clock.now().addSecs(1));
      });
  EXPECT_EQ(library.db().quickCheck(), std::vector<QString>{"ok"});
  EXPECT_NO_THROW(FolderBackup::verify(make().snapshot.url));
  // The next backup removed what the killed ones left, but for a folder stopped before it said
  // whose it is (nothing in it but an empty or half-written marker).
  for (const auto& snapshot : FolderBackup::snapshots(destination)) EXPECT_TRUE(snapshot.complete) << snapshot.url.toStdString();
  for (const QString& name : QDir(destination).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QDir folder(destination + "/" + name);
    if (folder.exists("COMPLETE.json")) continue;
    EXPECT_TRUE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)
                    .filter(QRegularExpression("^(?!STARTED\\.json\\.[0-9a-f]+\\.tmp$)"))
                    .isEmpty())
        << name.toStdString();
  }
}

}  // namespace
}  // namespace vesk::backup

namespace vesk::backup {
namespace {
using namespace test;
using library::testrows::at;

// How far this process has read the file whose path ends in `tail`, through whichever of its
// descriptors has it open; none while none has. A backup's way through a large file, watched as
// it goes.
std::optional<qint64> readingOf(const QString& tail) {
  const QDir descriptors(QStringLiteral("/proc/self/fd"));
  for (const QString& fd : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    if (!QFile::symLinkTarget(descriptors.filePath(fd)).endsWith(tail)) continue;
    for (const QByteArray& line : readAll(QStringLiteral("/proc/self/fdinfo/") + fd).split('\n'))
      if (line.startsWith("pos:")) return line.mid(4).trimmed().toLongLong();
  }
  return std::nullopt;
}

// A large original read from a slow disk takes seconds: a stop that comes while it is read ends
// the reading at its next piece, whichever of a backup's readings it is, and the backup leaves
// nothing of itself.
TEST_F(Backups, AStopWhileALargeFileIsReadEndsItAtTheNextPiece) {
  library.fill();
  std::string large(9 * (1 << 20) + 123, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = char((i * 2654435761u) >> 24);
  const QString sha = library.put(ObjectStore::Kind::originals, large);
  library.db().writer->write([&](DatabaseConnection& c) { c.insert(library::testrows::original(sha, "large.epub")); });
  const qint64 whole = qint64(large.size());
  const QString inStore = QStringLiteral("/originals/") + sha;
  const QString inBackup = QStringLiteral("/objects/originals/") + sha;

  struct Stop {};
  struct Case {
    const char* name;
    QString watched;  // the path the large file is read through
    std::function<void(const FolderBackup::Between&)> run;
  };
  // The first backup copies the original; the second re-reads the copy the first holds, which
  // it links; verify and inspect re-read it.
  std::optional<QString> first;
  const auto backUp = [&](const FolderBackup::Between& between) {
    library.clock.setNow(library.clock.now().addSecs(60));
    first = backups.make(FolderBackup::Scope::complete, destination, {}, between).snapshot.url;
  };
  const std::vector<Case> cases = {
      {"a backup's copy", inStore, backUp},
      {"a backup's re-read of what the last one holds", inBackup, backUp},
      {"a verify", inBackup, [&](const auto& between) { FolderBackup::verify(*first, {}, between); }},
      {"an inspect", inBackup, [&](const auto& between) { FolderBackup::inspect(*first, {}, between); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool copies = c.watched == inStore;
    if (!copies && !first) backUp({});
    const std::vector<FolderBackup::Snapshot> before = FolderBackup::snapshots(destination);
    std::optional<qint64> stoppedAt;
    const auto slowDisk = [&] {
      if (const auto read = readingOf(c.watched); read && *read > 0 && !stoppedAt) {
        stoppedAt = *read;
        throw Stop{};
      }
    };
    EXPECT_THROW(c.run(slowDisk), Stop);
    ASSERT_TRUE(stoppedAt) << "the stop came while the large file was read";
    EXPECT_LT(*stoppedAt, whole) << "it ended before the file's end";
    EXPECT_LE(*stoppedAt, 1 << 20) << "at the piece after the first";
    EXPECT_FALSE(readingOf(c.watched)) << "nothing holds it open";
    EXPECT_EQ(FolderBackup::snapshots(destination), before) << "the stopped backup left nothing";
    if (first) {
      EXPECT_NO_THROW(FolderBackup::verify(*first)) << "and the last one is whole";
    }
  }
  // Run to its end, the backup holds the original whole.
  backUp({});
  EXPECT_NO_THROW(FolderBackup::verify(*first));
}

// An original being copied back into the library as the backup reads it, or short and still, is
// left out as not yet there, never as damaged, and the backup is made; a whole-length changed
// one is damaged, with how its file looked as it was read; a whole one read from the library is
// told read whole.
TEST_F(Backups, AnOriginalStillBeingCopiedBackIsLeftOutAsIncompleteNeverDamaged) {
  std::string large(3 * (1 << 20) + 777, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = char((i * 2654435761u) >> 24);
  struct Case {
    const char* name;
    std::size_t inStore;    // bytes in the store when the backup begins
    std::size_t whileRead;  // bytes written on as the backup reads the file
    bool changed;           // a byte of it differs from the original
    const char* found;      // "incomplete", "damaged" or "whole"
  };
  const Case cases[] = {
      {"growing as it is read", large.size() / 3, large.size() / 3, false, "incomplete"},
      {"short and still", large.size() / 3, 0, false, "incomplete"},
      {"of full length and changed", large.size(), 0, true, "damaged"},
      {"whole", large.size(), 0, false, "whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLibrary fresh;
    fresh.fill();
    const QString sha = fresh.put(ObjectStore::Kind::originals, large);
    fresh.db().writer->write([&](DatabaseConnection& db) {
      db.insert(library::testrows::original(sha, "large.epub", qint64(large.size())));
    });
    const QString file = fresh.path("originals/" + sha);
    QByteArray bytes = QByteArray::fromStdString(large.substr(0, c.inStore));
    if (c.changed) bytes[10] = char(bytes[10] ^ 1);
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    writeFile(file, bytes);
    bool grown = false;
    const auto copyingIn = [&] {
      if (c.whileRead == 0 || grown || !readingOf("/originals/" + sha)) return;
      grown = true;
      QFile more(file);
      ASSERT_TRUE(more.open(QIODevice::WriteOnly | QIODevice::Append));
      more.write(QByteArray::fromStdString(large.substr(c.inStore, c.whileRead)));
    };
    FolderBackup writer(fresh.db(), fresh.store, fresh.clock);
    const QString into = fresh.dir.filePath("backups");
    QDir().mkpath(into);
    const FolderBackup::Made made = writer.make(FolderBackup::Scope::complete, into, {}, copyingIn);
    EXPECT_NO_THROW(FolderBackup::verify(made.snapshot.url));
    const std::vector<QString> entry{"originals/" + sha}, none;
    const std::string found = c.found;
    EXPECT_EQ(made.incomplete, found == "incomplete" ? entry : none);
    EXPECT_EQ(made.damaged, found == "damaged" ? entry : none);
    EXPECT_EQ(made.damagedLooks.contains(sha), found == "damaged");
    if (found == "damaged") {
      EXPECT_EQ(made.damagedLooks.value(sha).size, qint64(large.size()));
    }
    EXPECT_EQ(std::count(made.readWhole.begin(), made.readWhole.end(), sha), found == "whole" ? 1 : 0);
  }
}

}  // namespace
}  // namespace vesk::backup
