#include "vesk/backup/library_identity.h"

#include "vesk/backup/backup_test_library.h"
#include "vesk/backup/backups_let_go.h"
#include "vesk/backup/folder_backup.h"
#include "vesk/backup/not_back_text.h"
#include "vesk/backup/restore_service.h"
#include "vesk/library/display_texts.h"

#include <QFileInfo>

#include <map>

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
    writer.setComputerName(&library == &old ? "office-desktop" : &library == &fresh ? "travel-laptop" : "");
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

  // What the person said of the library `library` was restored from.
  static void answer(TestLibrary& library, LibraryIdentity::Answer answer, const QString& of = "lib-A") {
    library.db().writer->write([&](DatabaseConnection& c) { LibraryIdentity::recordAnswer(c, of, answer); });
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
  // Only the person knows that computer died: told once, the old backups go as this one's own.
  PastFolder::answer(f.fresh, LibraryIdentity::Answer::tookItsPlace);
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
  PastFolder::answer(f.fresh, LibraryIdentity::Answer::tookItsPlace);
  PastFolder::answer(third, LibraryIdentity::Answer::tookItsPlace);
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

// A backup that won't fit where another library's backups hold the room names them, library by
// library and by computer; those of the library this one was restored from wait for the person's
// word, and those it lets go as its own are never named.
TEST(LibraryPast, ARefusalForRoomNamesAnotherLibrarysBackupsHoldingIt) {
  struct Case {
    const char* name;
    std::function<void(PastFolder&, const std::vector<QString>& made)> before;
    const char* says;  // after the sentence of the room, none where they aren't named
  };
  const Case cases[] = {
      {"a merge into a library with its own history",
       [](PastFolder& f, const std::vector<QString>& made) {
         f.fresh.addBooks(1, 7);
         f.restore(made.back());
       },
       ". 3 backups there are of the library on “office-desktop”, its newest of %1, taking "},
      {"an older backup restored beside newer ones, nothing said",
       [](PastFolder& f, const std::vector<QString>& made) { f.restore(made.front()); },
       ". 3 backups there are of the library on “office-desktop”, which this library was restored from, its newest "
       "of %1, taking "},
      {"the newest restored, nothing said",
       [](PastFolder& f, const std::vector<QString>& made) { f.restore(made.back()); },
       ". 3 backups there are of the library on “office-desktop”, which this library was restored from, its newest "
       "of %1, taking "},
      {"the newest restored, both in use",
       [](PastFolder& f, const std::vector<QString>& made) {
         f.restore(made.back());
         PastFolder::answer(f.fresh, LibraryIdentity::Answer::bothInUse);
       },
       ". 3 backups there are of the library on “office-desktop”, which this library was restored from, its newest "
       "of %1, taking "},
      {"the newest restored, this computer took its place: they are its own",
       [](PastFolder& f, const std::vector<QString>& made) {
         f.restore(made.back());
         PastFolder::answer(f.fresh, LibraryIdentity::Answer::tookItsPlace);
       },
       nullptr},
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
    const QString newest = library::dateTimeText(FolderBackup::manifest(made.back())->created, library::Calendar::current());
    EXPECT_EQ(told.contains("3 backups there are"), c.says != nullptr) << told.toStdString();
    if (c.says) {
      EXPECT_TRUE(told.contains(QString(c.says).arg(newest))) << told.toStdString();
      EXPECT_EQ(f.inFolder(), (std::vector<QString>{made[2], made[1], made[0]}));
    }
  }
}

// Whose a backup is, past the one restored: a computer set up from the desktop's backup (the
// newest or an older one) backs up into the desktop's folder, while the desktop backs up again or
// never again, and the person said nothing, that it took the desktop's place, or that both are in
// use. Only after "took its place" do the desktop's backups go, oldest first, as the laptop's own,
// and never one holding a book the laptop lacks; the desktop is then told who let them go.
TEST(LibraryPast, ALaptopSetUpFromALivingDesktopLetsItsBackupsGoOnlyOnceToldItTookItsPlace) {
  using Answer = LibraryIdentity::Answer;
  enum class Op { prune, roomMaking };
  for (const bool newestRestored : {true, false})
    for (const bool desktopAgain : {true, false})
      for (const Answer answer : {Answer::none, Answer::tookItsPlace, Answer::bothInUse})
        for (const Op op : {Op::prune, Op::roomMaking}) {
          // An older one restored is, there, the laptop's only backup that may go: its newest,
          // which room making never lets go (the prune's rows show it going).
          if (op == Op::roomMaking && !newestRestored && answer == Answer::tookItsPlace) continue;
          SCOPED_TRACE(QString("%1 restored, desktop %2, answer %3, %4")
                           .arg(newestRestored ? "newest" : "older", desktopAgain ? "backs up again" : "never again")
                           .arg(int(answer))
                           .arg(op == Op::prune ? "prune" : "room making")
                           .toStdString());
          PastFolder f;
          // The desktop's two backups, the second holding "book 5" the first lacks.
          const QString d1 = f.backUp(f.old);
          f.old.addBooks(1, 5);
          const QString d2 = f.backUp(f.old);
          f.restore(newestRestored ? d2 : d1, How::replace);
          std::vector<QString> desktop{d2, d1};
          if (desktopAgain) {
            f.old.addBooks(1, 6);
            desktop.insert(desktop.begin(), f.backUp(f.old));
          }
          {
            // What the person is asked before any of them may go: that library, by its computer,
            // its backups there, and the books they hold that the laptop lacks.
            const FolderBackup laptop(f.fresh.db(), f.fresh.store, f.fresh.clock);
            const auto asked = laptop.placeQuestion(f.folder);
            ASSERT_TRUE(asked);
            EXPECT_EQ(asked->host, "office-desktop");
            EXPECT_EQ(asked->count, qint64(desktop.size()));
            EXPECT_EQ(asked->newest, FolderBackup::manifest(desktop.front())->created);
            std::vector<QString> lacking;
            if (!newestRestored) lacking.push_back("book 5");
            if (desktopAgain) lacking.push_back("book 6");
            EXPECT_EQ(asked->lacking, lacking);
          }
          if (answer != Answer::none) PastFolder::answer(f.fresh, answer);
          std::map<QString, QDateTime> made;
          for (const QString& d : desktop) made[d] = FolderBackup::manifest(d)->created;
          QString refused;
          if (op == Op::prune) {
            for (int i = 0; i < 3; ++i) f.backUp(f.fresh, 2);
          } else {
            // Short of room for the laptop's backup by less than the desktop's oldest frees, and
            // plenty once any of the folder's backups has gone.
            const std::size_t before = f.inFolder().size();
            setFreeRoom([&](const QString&) {
              return std::optional<std::int64_t>(f.inFolder().size() < before ? (std::int64_t(1) << 40) : 500'000);
            });
            try {
              f.backUp(f.fresh);
            } catch (const Failure& failure) {
              refused = failure.description();
            }
            setFreeRoom({});
          }
          // Which of the desktop's go: none before "took its place"; after it, all the count or
          // the room lets go, less those holding a book the laptop lacks.
          std::vector<QString> kept;
          for (const QString& d : desktop) {
            const bool holdsALackedBook = (d == d2 && !newestRestored) || (desktopAgain && d == desktop.front());
            const bool goes = answer == Answer::tookItsPlace && !holdsALackedBook &&
                              (op == Op::prune || d == d1);
            if (!goes) kept.push_back(d);
          }
          std::vector<QString> left;
          for (const QString& d : f.inFolder())
            if (FolderBackup::manifest(d)->libraryID == "lib-A") left.push_back(d);
          EXPECT_EQ(left, kept);
          // The laptop's pane lists the one restored as its own past whatever was said.
          const std::vector<QString> listed = f.listed(f.fresh);
          const QString restored = newestRestored ? d2 : d1;
          EXPECT_EQ(std::find(listed.begin(), listed.end(), restored) != listed.end(),
                    std::find(left.begin(), left.end(), restored) != left.end());
          // The refusal says why they stay.
          if (op == Op::roomMaking) {
            EXPECT_EQ(refused.isEmpty(), answer == Answer::tookItsPlace) << refused.toStdString();
            if (answer == Answer::none) {
              EXPECT_TRUE(refused.contains("which this library was restored from, its newest of ") &&
                          refused.endsWith(": this library lets none of them go until you say whether this "
                                           "computer has taken its place. Back Up Now to answer"))
                  << refused.toStdString();
            }
            if (answer == Answer::bothInUse) {
              EXPECT_TRUE(refused.contains(", and this library never lets them go: ")) << refused.toStdString();
            }
            // One holding a book the laptop lacks is never offered for removal without its book.
            if (answer != Answer::tookItsPlace) {
              EXPECT_EQ(refused.contains(QString(" holds “book %1”").arg(!desktopAgain ? "5" : newestRestored ? "6" : "5” and “book 6") +
                                         ", which this library doesn’t have: merge "),
                        desktopAgain || !newestRestored)
                  << refused.toStdString();
            }
          }
          // The desktop is told, truthfully, of the newest of its backups that went.
          const std::optional<BackupsLetGo> letGo = BackupsLetGo::of(f.folder, "lib-A");
          std::optional<QString> newestGone;
          for (const QString& d : desktop)
            if (std::find(kept.begin(), kept.end(), d) == kept.end()) {
              newestGone = d;
              break;
            }
          ASSERT_EQ(letGo.has_value(), newestGone.has_value());
          if (letGo) {
            EXPECT_EQ(letGo->through, made.at(*newestGone));
            EXPECT_EQ(letGo->sentence("backups"),
                      "Your backups in “backups” up to " +
                          library::dateTimeText(letGo->through, library::Calendar::current()) +
                          " were let go by the library on “travel-laptop”, set up from them as this computer’s "
                          "replacement: its backups hold your books up to then.");
          }
        }
}

// The review names whose backup it is and tells two backups of one minute apart by their seconds,
// whosever the other is.
TEST(LibraryPast, TheReviewNamesTheComputerAndLibraryABackupWasMadeOf) {
  struct Case {
    const char* name;
    const char* host;
    bool ofThisLibrary;
    std::vector<QDateTime> folder;
    const char* says;
  };
  const QDateTime made = at(1, 7, 50).addSecs(46);
  const Case cases[] = {
      {"another library's, alone in its minute", "office-desktop", false, {made, at(1, 7, 10)},
       "From 1 Mar 2025, 07:50, of the library on “office-desktop”"},
      {"another library's, beside one of the same minute", "office-desktop", false, {made, at(1, 7, 50).addSecs(3)},
       "From 1 Mar 2025, 07:50:46, of the library on “office-desktop”"},
      {"this library's own", "travel-laptop", true, {made}, "From 1 Mar 2025, 07:50, a backup of this library"},
      {"made by a version that didn't name its computer", "", false, {made}, "From 1 Mar 2025, 07:50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreService::Preview preview;
    preview.created = made;
    preview.host = c.host;
    preview.ofThisLibrary = c.ofThisLibrary;
    preview.folderMoments = c.folder;
    EXPECT_EQ(reviewFromText(preview), c.says);
    EXPECT_EQ(newerBesideSentence({made, {"Note 19"}}, c.folder).startsWith(
                  QString("A newer backup here, of ") + QString(c.says).section(", ", 0, 1).mid(5) + ", holds"),
              true)
        << newerBesideSentence({made, {"Note 19"}}, c.folder).toStdString();
  }
}

}  // namespace
}  // namespace vesk::backup
