#include "vesk/backup/library_identity.h"

#include "vesk/backup/backup_test_library.h"
#include "vesk/backup/folder_backup.h"
#include "vesk/backup/not_back_text.h"
#include "vesk/backup/restore_service.h"
#include "vesk/library/display_texts.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace vesk::backup {
namespace {
using namespace test;
using library::testrows::at;
using How = RestoreService::How;

// A library whose backups are in a folder first (the old computer's, "lib-A"), and a new
// computer's library, "lib-B", set up from one of them; each backs up into that folder in turn,
// an hour after the last backup of either, and prunes it as the application does.
struct PastFolder {
  TestLibrary old;
  TestLibrary fresh;
  QString folder = old.dir.filePath("backups");
  QDateTime now = at(1, 9, 30);

  PastFolder() {
    QDir().mkpath(folder);
    old.fill();
    fresh.db().writer->write([](DatabaseConnection& c) {
      c.insert(MetaRecord{"library_id", "lib-B"}, OnConflict::replace);
    });
  }

  QString backUp(TestLibrary& library, qint64 keep = 12) {
    now = now.addSecs(3600);
    library.clock.setNow(now);
    FolderBackup writer(library.db(), library.store, library.clock);
    const QString made = writer.make(FolderBackup::Scope::complete, folder, {}, {}, keep).snapshot.url;
    writer.prune(folder, keep);
    return made;
  }

  RestoreService::Preview restore(const QString& backup, How how = How::merge) {
    return restoreInto(fresh, backup, how);
  }
  static RestoreService::Preview restoreInto(TestLibrary& into, const QString& backup, How how = How::merge) {
    CatalogRevisions revisions(into.db(), CatalogRevisions::folderIn(into.root), into.clock);
    const RestoreService service(into.db(), into.store, revisions, into.clock);
    const auto [manifest, preview] = service.preview(backup);
    service.apply(backup, manifest, how, {}, preview.damage);
    return preview;
  }

  static LibraryIdentity identity(TestLibrary& library) {
    return library.db().writer->read([](DatabaseConnection& c) { return LibraryIdentity::read(c); });
  }
  std::vector<QString> listed(TestLibrary& library) const {
    std::vector<QString> urls;
    for (const FolderBackup::Snapshot& s : FolderBackup::snapshots(folder, identity(library)))
      urls.push_back(s.url);
    return urls;
  }
  std::vector<QString> inFolder() const {
    std::vector<QString> urls;
    for (const FolderBackup::Snapshot& s : FolderBackup::snapshots(folder)) urls.push_back(s.url);
    return urls;
  }
  // A saved passage with a note of its own in `library`.
  static void addNote(TestLibrary& library, const QString& id) {
    library.db().writer->write([&](DatabaseConnection& c) {
      c.insert(library::testrows::savedItem(id, QString("B0"), at(6)));
      c.insert(library::testrows::note("N" + id, id, "mine", "here", at(6)));
    });
  }
  // Whether the backup holds `library`'s original of the book "B<i>" and the saved item `saved`,
  // and is that library's by its manifest.
  static bool holds(TestLibrary& library, const QString& backup, int book, const QString& saved) {
    const QString sha = library.db().writer->read([&](DatabaseConnection& c) {
      return *c.fetchValue<QString>("SELECT current_source FROM book WHERE id = ?", QString("B%1").arg(book));
    });
    const std::optional<FolderBackup::Manifest> manifest = FolderBackup::manifest(backup);
    if (!manifest || manifest->libraryID != identity(library).id) return false;
    if (std::none_of(manifest->objects.begin(), manifest->objects.end(),
                     [&](const FolderBackup::Manifest::Entry& e) { return e.sha256 == sha; }))
      return false;
    DatabaseConnection catalog(QDir(backup).filePath("library.sqlite"), DatabaseConnection::Access::readOnly,
                               0);
    return catalog.fetchValue<qint64>("SELECT COUNT(*) FROM saved_item WHERE id = ?", saved).value_or(0) == 1;
  }
};

// The computer died; its newest backup set up the new one, which chooses the same folder: the old
// backups are its past, listed as its own, and let go as its own backups take their place.
TEST(LibraryPast, ALibraryRestoredFromAComputerThatDiedLetsItsOldBackupsGo) {
  PastFolder f;
  const QString first = f.backUp(f.old);
  f.old.addBooks(1, 5);
  const QString last = f.backUp(f.old);
  EXPECT_FALSE(f.restore(last).newerBeside);
  EXPECT_EQ(PastFolder::identity(f.fresh).id, "lib-B");
  EXPECT_EQ(f.listed(f.fresh), (std::vector<QString>{last, first}));
  f.fresh.addBooks(1, 7);
  const QString own = f.backUp(f.fresh, 2);
  EXPECT_EQ(f.inFolder(), (std::vector<QString>{own, last}));
  const QString next = f.backUp(f.fresh, 2);
  EXPECT_EQ(f.inFolder(), (std::vector<QString>{next, own}));
  EXPECT_EQ(FolderBackup::manifest(next)->libraryID, "lib-B");
}

// An older backup restored beside a newer one of the same library: the newer is another
// library's from then on (its computer lives on, or it holds what the restore left), so none of
// that library's backups is let go, nor is the newer listed as this library's; the review names
// the newer one where it holds books the one restored lacks.
TEST(LibraryPast, AnOlderBackupRestoredLeavesThatLibrarysBackupsBe) {
  struct Case {
    const char* name;
    bool bookBetween;  // a book added between the two backups
  };
  for (const Case c :
       {Case{"a newer backup holding a book", true}, Case{"a newer backup holding nothing more", false}}) {
    SCOPED_TRACE(c.name);
    PastFolder fixture;
    const QString first = fixture.backUp(fixture.old);
    if (c.bookBetween) fixture.old.addBooks(1, 5);
    const QString newer = fixture.backUp(fixture.old);
    const RestoreService::Preview preview = fixture.restore(first);
    if (c.bookBetween) {
      ASSERT_TRUE(preview.newerBeside);
      const QDateTime created = FolderBackup::manifest(newer)->created;
      EXPECT_EQ(*preview.newerBeside, (RestoreService::Preview::Newer{created, {"book 5"}}));
      EXPECT_EQ(newerBesideSentence(*preview.newerBeside),
                "A newer backup here, of " + library::dateTimeText(created, library::Calendar::current()) +
                    ", holds 1 book this one doesn’t: “book 5”.");
    } else {
      EXPECT_FALSE(preview.newerBeside);
    }
    EXPECT_EQ(fixture.listed(fixture.fresh), std::vector<QString>{first});
    std::vector<QString> own;
    for (int i = 0; i < 3; ++i) own.push_back(fixture.backUp(fixture.fresh, 1));
    EXPECT_EQ(fixture.inFolder(), (std::vector<QString>{own.back(), newer, first}));
    EXPECT_EQ(fixture.listed(fixture.fresh), (std::vector<QString>{own.back(), first}));
  }
}

// An older backup restored lacking a book's file, which the newer one beside it holds: the
// restored library's backup there carries that copy on, read against its fingerprint, though the
// newer one is never its own.
TEST(LibraryPast, ABackupCarriesOnACopyOnlyANewerBackupOfItsPastHolds) {
  PastFolder f;
  const QString sha = f.old.db().writer->read([](DatabaseConnection& c) {
    return *c.fetchValue<QString>("SELECT current_source FROM book WHERE id = 'B1'");
  });
  const QString file =
      QString::fromStdString(f.old.store.url(ObjectStore::Kind::originals, sha.toStdString()).string());
  const QByteArray bytes = readAll(file);
  ASSERT_TRUE(QFile::remove(file));
  const QString lacking = f.backUp(f.old);
  writeFile(file, bytes);
  const QString newer = f.backUp(f.old);
  f.restore(lacking);
  ASSERT_FALSE(f.fresh.store.contains(ObjectStore::Kind::originals, sha.toStdString()));
  const QString own = f.backUp(f.fresh);
  const std::optional<FolderBackup::Manifest> manifest = FolderBackup::manifest(own);
  ASSERT_TRUE(manifest);
  EXPECT_TRUE(std::any_of(manifest->objects.begin(), manifest->objects.end(),
                          [&](const FolderBackup::Manifest::Entry& e) { return e.sha256 == sha; }));
  EXPECT_NO_THROW(FolderBackup::verify(own));
  EXPECT_EQ(f.listed(f.fresh), (std::vector<QString>{own, lacking}));
}

// Two computers from one backup, backing up in turn into one folder: each keeps its own newest
// backups, never counts the other's as its own, and its latest backup holds its own book and note.
TEST(LibraryPast, TwoComputersFromOneBackupEachKeepTheirOwnNewest) {
  PastFolder f;
  const QString first = f.backUp(f.old);
  f.restore(first);
  std::vector<QString> olds, freshs;
  for (int round = 0; round < 3; ++round) {
    f.old.addBooks(1, 10 + round);
    f.addNote(f.old, QString("SA%1").arg(round));
    olds.push_back(f.backUp(f.old, 2));
    f.fresh.addBooks(1, 20 + round);
    f.addNote(f.fresh, QString("SB%1").arg(round));
    freshs.push_back(f.backUp(f.fresh, 2));
  }
  EXPECT_EQ(f.listed(f.old), (std::vector<QString>{olds[2], olds[1]}));
  EXPECT_EQ(f.listed(f.fresh), (std::vector<QString>{freshs[2], freshs[1]}));
  EXPECT_EQ(f.inFolder(), (std::vector<QString>{freshs[2], olds[2], freshs[1], olds[1]}));
  EXPECT_TRUE(f.holds(f.old, olds[2], 12, "SA2"));
  EXPECT_TRUE(f.holds(f.fresh, freshs[2], 22, "SB2"));
}

// Two new computers set up from one backup of a computer that died, backing up in turn into its
// folder: the old backups are the past of both, let go by whichever prunes; neither lets the
// other's go.
TEST(LibraryPast, TwoComputersSetUpFromADeadOnesBackupLeaveEachOthersBe) {
  PastFolder f;
  TestLibrary third;
  third.db().writer->write([](DatabaseConnection& c) {
    c.insert(MetaRecord{"library_id", "lib-C"}, OnConflict::replace);
  });
  const QString first = f.backUp(f.old);
  const QString last = f.backUp(f.old);
  f.restore(last);
  PastFolder::restoreInto(third, last);
  std::vector<QString> freshs, thirds;
  for (int round = 0; round < 3; ++round) {
    f.fresh.addBooks(1, 20 + round);
    freshs.push_back(f.backUp(f.fresh, 1));
    third.addBooks(1, 30 + round);
    thirds.push_back(f.backUp(third, 1));
  }
  EXPECT_EQ(f.inFolder(), (std::vector<QString>{thirds[2], freshs[2]}));
  EXPECT_EQ(f.listed(f.fresh), std::vector<QString>{freshs[2]});
  EXPECT_EQ(f.listed(third), std::vector<QString>{thirds[2]});
}

// A backup that won't fit where another library's backups hold the room names them, where they
// are; where they are this library's own to let go, or couldn't make the room, it doesn't.
TEST(LibraryPast, ARefusalForRoomNamesAnotherLibrarysBackupsHoldingIt) {
  struct Case {
    const char* name;
    std::function<void(PastFolder&, const std::vector<QString>& made)> before;
    bool named;
  };
  const Case cases[] = {
      {"a merge into a library with its own history",
       [](PastFolder& f, const std::vector<QString>& made) {
         f.fresh.addBooks(1, 7);
         f.restore(made.back());
       },
       true},
      {"an older backup restored beside newer ones",
       [](PastFolder& f, const std::vector<QString>& made) { f.restore(made.front()); }, true},
      {"the newest restored: they are its own past",
       [](PastFolder& f, const std::vector<QString>& made) { f.restore(made.back()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PastFolder f;
    RefusedLinks refused;
    std::vector<QString> made;
    for (int i = 0; i < 3; ++i) made.push_back(f.backUp(f.old));
    c.before(f, made);
    setFreeRoom([](const QString&) { return std::optional<std::int64_t>(0); });
    QString told;
    try {
      f.backUp(f.fresh);
    } catch (const Failure& failure) {
      told = failure.description();
    }
    setFreeRoom({});
    ASSERT_TRUE(told.startsWith("The disk holding “backups” needs about ")) << told.toStdString();
    EXPECT_EQ(told.contains("3 backups there are another library’s, taking "), c.named) << told.toStdString();
    if (c.named) {
      for (const QString& backup : made)
        EXPECT_TRUE(told.contains(u'“' + QFileInfo(backup).fileName() + u'”')) << told.toStdString();
      EXPECT_TRUE(
          told.endsWith(". Choose another folder, or remove them from “backups” by hand if that library no "
                        "longer needs them"))
          << told.toStdString();
      EXPECT_EQ(f.inFolder(), (std::vector<QString>{made[2], made[1], made[0]}));
    }
  }
}

}  // namespace
}  // namespace vesk::backup
