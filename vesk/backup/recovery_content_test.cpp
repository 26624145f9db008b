/*
 * Checks the plain values the recovery screen draws, by calling the content builders directly and
 * comparing texts, flags and actions, so no window is needed. Most tests pair a LaunchProblem with
 * a made-up list of revisions, counts and a fixed time, then look at the content that
 * LibraryRecoveryContent::make returns. Two build a real library in a test folder, because there
 * the answer depends on which files exist and which of them a saved catalog names. In those,
 * versions have to be taken before the later books are added, and the disk has to be in its final
 * state before it is counted and read. The last tests cover the fixed walkthrough pages and the
 * turning of check rows into a problem.
 */
#include "vesk/backup/recovery_content.h"

#include "vesk/backup/backup_test_library.h"
#include "vesk/backup/no_room.h"
#include "vesk/backup/restore_leftovers.h"
#include "vesk/backup/unlisted_originals.h"

#include <gtest/gtest.h>

namespace vesk::backup {
namespace {
using library::testrows::at;
using Revision = CatalogRevisions::Revision;

// The expected texts spell out dates such as "10 Mar 2025, 13:52", so the zone and the locale are
// pinned; with the machine's own calendar they would change from one computer to the next.
const library::Calendar calendar{QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedKingdom)};
// Later on the same day as the newest made-up revision (13:52), which is why the cards say "today,
// 13:52".
const QDateTime now = at(10, 15);

// Builds a list newest first, as make expects it: entry i is i hours before 13:52 and has 16 - i
// books, so entry 1 is 12:52 with 15 books. The urls name no real files, which is enough because
// make is handed the result of reading them. Each call gives equal values, so a test can call it
// again to name the revision it expects.
std::vector<Revision> revisions(int count) {
  std::vector<Revision> list;
  for (int i = 0; i < count; ++i)
    list.push_back({QStringLiteral("/l/snapshots/%1.sqlite").arg(i), at(10, 13, 52).addSecs(-3600 * i),
                    i == 0 ? "Hourly" : "When vesk opened", 16 - i});
  return list;
}

// The damaged-catalog screen with every version readable and naming all originals: an empty
// VersionsRead means none unreadable and none added after. The room needed is 0, as it is said
// only for a full disk.
LibraryRecoveryContent damaged(int count, qint64 originals = 16) {
  return LibraryRecoveryContent::make(LaunchProblem::damaged("row 3 missing"), std::nullopt, revisions(count), originals,
                                      {}, 0, now, calendar);
}

TEST(LibraryRecovery, InUseAndNewerOfferOneRecommendedWayOut) {
  // Three revisions and five originals are passed in on purpose: the checks below find no cards
  // and no versions, so it is the kind of problem that keeps them off the screen, not a lack of
  // anything to show.
  const auto inUse = LibraryRecoveryContent::make(LaunchProblem::inUse(), std::nullopt, revisions(3), 5, {}, 0, now, calendar);
  EXPECT_EQ(inUse.headline, "Your library is open in another copy of vesk.");
  // The screen opens the library by itself once the other copy has quit.
  EXPECT_EQ(inUse.options, (std::vector<OptionCard>{{"Try Opening Again",
                                                     "Quit the other vesk (another window, user or copy of the app): "
                                                     "this one opens your library as soon as it has quit.",
                                                     "Try Again", true, true, RecoveryAction::reopenLibrary, std::nullopt}}));
  // The second argument is the recovery problem, which comes out unchanged as the callout; it is
  // the one place in these tests where it is set.
  const auto newer = LibraryRecoveryContent::make(LaunchProblem::newer(), QString("Saved 2 originals"), {}, 0, {}, 0, now, calendar);
  EXPECT_EQ(newer.headline, "A newer vesk has used this library.");
  ASSERT_EQ(newer.options.size(), 1u);
  EXPECT_EQ(newer.options[0].title, "Use the Newer vesk");
  EXPECT_TRUE(newer.options[0].recommended);
  // Recommended and prominent are separate flags: this card carries the pill, yet its button does
  // not answer Return.
  EXPECT_FALSE(newer.options[0].prominent);
  EXPECT_EQ(newer.callout, "Saved 2 originals");
  for (const auto& content : {inUse, newer}) {
    EXPECT_TRUE(content.statusCards.empty());
    EXPECT_FALSE(content.openVersion);
    EXPECT_TRUE(content.earlierVersions.empty());
    EXPECT_FALSE(content.technicalDetails);
  }
}

TEST(LibraryRecovery, AFullDiskAsksForRoomAndNeverOffersAnEarlierVersion) {
  // The room needed is 3 * 1024 * 1024 = 3,145,728 bytes, which the explanation gives in decimal
  // megabytes as 3.1 MB.
  const auto full = LibraryRecoveryContent::make(noRoomProblem("database or disk is full"), std::nullopt, revisions(3),
                                                 16, {}, 3 * 1024 * 1024, now, calendar);
  EXPECT_EQ(full.headline, "The disk that holds your library is full.");
  EXPECT_EQ(full.explanation, "vesk needs about 3.1 MB free on it to open your library. Nothing has been changed.");
  EXPECT_EQ(full.options, (std::vector<OptionCard>{{"Try Opening Again", "Make room on that disk, then try again.",
                                                    "Try Again", true, true, RecoveryAction::reopenLibrary,
                                                    std::nullopt}}));
  EXPECT_TRUE(full.statusCards.empty());
  EXPECT_FALSE(full.openVersion);
  EXPECT_TRUE(full.earlierVersions.empty());
  // The technical details put the headline's sentence in front of the database's message. The same
  // message inside an unreadable problem, below, still offers a version, so the choice follows the
  // kind of problem and not its wording.
  EXPECT_EQ(full.technicalDetails, "The disk that holds your library is full: database or disk is full");
  // Any other failure to open keeps the versions on offer.
  EXPECT_TRUE(LibraryRecoveryContent::make(LaunchProblem::unreadable("database or disk is full"), std::nullopt,
                                           revisions(3), 16, {}, 3 * 1024 * 1024, now, calendar)
                  .openVersion);
}

// A library folder, or only its catalog file, that can't be written holds a whole catalog: the
// screen names what to mend, offers trying again and saving the originals, and never an earlier
// version in the whole one's place.
TEST(LibraryRecovery, AFolderThatCantBeWrittenIsNoDamageAndOffersNoEarlierVersion) {
  // One row for each way writing can fail, with the texts it must lead to. The expected strings
  // hold curly quotes, and QString reads a const char* as UTF-8, so this source has to stay saved
  // in UTF-8.
  struct Case {
    const char* name;
    LaunchProblem problem;
    const char* headline;
    const char* explanation;
    const char* tryAgain;
    const char* subtitle;
  };
  const QString reason = "The library folder can’t be locked. Read-only file system.";
  // The optional third argument of readOnly decides the wording: without it the texts blame the
  // folder and its disk, with it they name the catalog file, by full path in the explanation and
  // by file name alone in the advice.
  const std::vector<Case> cases = {
      {"the folder", LaunchProblem::readOnly("/media/disk/vesk/library", reason),
       "Your library’s folder can’t be written to.",
       "vesk can’t save changes in “/media/disk/vesk/library”, so your library isn’t opened. Its disk may be "
       "mounted read-only, or the folder may not be yours to change. Nothing has been changed.",
       "Make the folder writable, or mount its disk for writing, then try again. Your library opens as you left it.",
       "Library folder can’t be written"},
      {"only the catalog file",
       LaunchProblem::readOnly("/media/disk/vesk/library", reason, "/media/disk/vesk/library/library.sqlite"),
       "Your library’s catalog file can’t be written to.",
       "vesk can’t save changes to “/media/disk/vesk/library/library.sqlite”, the file that lists your books, so "
       "your library isn’t opened. The file may be marked read-only, or may not be yours to change. Nothing has "
       "been changed.",
       "Make “library.sqlite” writable, then try again. Your library opens as you left it.",
       "Library catalog can’t be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto readOnly = LibraryRecoveryContent::make(c.problem, std::nullopt, revisions(3), 16, {}, 0, now, calendar);
    EXPECT_EQ(readOnly.headline, c.headline);
    EXPECT_EQ(readOnly.explanation, c.explanation);
    // "couldn’t be read" is the damaged screen's phrase; finding it here would tell the reader
    // that a whole catalog is broken.
    EXPECT_FALSE(readOnly.explanation.contains("couldn’t be read"));
    EXPECT_FALSE(readOnly.openVersion);
    EXPECT_TRUE(readOnly.earlierVersions.empty());
    EXPECT_TRUE(readOnly.statusCards.empty()) << "nothing is called damaged";
    // Stops the test here if the count is wrong, since the lines below index both options.
    ASSERT_EQ(readOnly.options.size(), 2u);
    EXPECT_EQ(readOnly.options[0].title, "Try Opening Again");
    EXPECT_EQ(readOnly.options[0].detail, c.tryAgain);
    EXPECT_EQ(readOnly.options[0].action, RecoveryAction::reopenLibrary);
    EXPECT_TRUE(readOnly.options[0].recommended);
    EXPECT_TRUE(readOnly.options[0].prominent);
    EXPECT_EQ(readOnly.options[1].action, RecoveryAction::saveOriginalsHere);
    EXPECT_FALSE(readOnly.options[1].recommended);
    // The reason is shown as given, without a prefix, in contrast to the damaged problem, which
    // puts "integrity check: " in front.
    EXPECT_EQ(readOnly.technicalDetails, reason);
    EXPECT_EQ(recoverySubtitle(c.problem), c.subtitle);
  }
}

// A catalog another program kept a lock on is whole: the screen names the file and the way out,
// and never calls it damaged nor offers an earlier version in its place.
TEST(LibraryRecovery, ABusyCatalogIsNoDamageAndAsksToCloseTheOtherProgram) {
  // The arguments are the folder, the database's message and the catalog file. The path in the
  // explanation and the short name in the option both come from the file.
  const LaunchProblem problem =
      LaunchProblem::busy("/home/a/vesk", "database is locked", "/home/a/vesk/library.sqlite");
  const auto busy = LibraryRecoveryContent::make(problem, std::nullopt, revisions(3), 16, {}, 0, now, calendar);
  EXPECT_EQ(busy.headline, "Another program is using your library’s catalog.");
  EXPECT_EQ(busy.explanation,
            "A program other than vesk has “/home/a/vesk/library.sqlite”, the file that lists your books, open. "
            "vesk is waiting for it to let go of the file. Nothing has been changed.");
  // Compared as a whole list, so a second option fails the test too: unlike the read-only screen,
  // this one has no card for saving the originals.
  EXPECT_EQ(busy.options, (std::vector<OptionCard>{{"Try Opening Again",
                                                    "Close the program that is using “library.sqlite”: vesk opens "
                                                    "your library, as you left it, as soon as that program lets go "
                                                    "of it.",
                                                    "Try Again", true, true, RecoveryAction::reopenLibrary,
                                                    std::nullopt}}));
  EXPECT_TRUE(busy.statusCards.empty()) << "nothing is called damaged";
  EXPECT_FALSE(busy.openVersion);
  EXPECT_TRUE(busy.earlierVersions.empty());
  EXPECT_EQ(busy.technicalDetails, "database is locked");
  EXPECT_EQ(recoverySubtitle(problem), "Library catalog in use by another program");
}

TEST(LibraryRecovery, DamagedLayoutFollowsTheNumberOfRevisions) {
  // With no revision the three status cards stay, and the middle one says that none was saved.
  // Zero originals also loses its check mark, though the card's detail keeps the same words.
  const auto none = damaged(0, 0);
  EXPECT_EQ(none.headline, "Your library needs a moment of care before it opens.");
  EXPECT_EQ(none.explanation,
            "The file that lists your books couldn’t be read, probably because the computer stopped while it was being "
            "saved. Nothing has been deleted.");
  EXPECT_EQ(none.statusCards,
            (std::vector<StatusCard>{{"0 original files", "Kept on this computer, untouched", false},
                                     {"No earlier version", "None was saved", false},
                                     {"The current catalog", "Damaged · kept aside, untouched", false}}));
  EXPECT_FALSE(none.openVersion);
  ASSERT_EQ(none.options.size(), 2u);
  // Trying again is the recommended way out only while there is no version to open; with one
  // revision, below, the recommendation moves to the card that opens it.
  EXPECT_TRUE(none.options[0].recommended);
  EXPECT_EQ(none.options[0].detail, "Worth a try if the computer was busy, or the disk has just come back.");
  EXPECT_EQ(none.options[1].button, "Save All Originals…");
  EXPECT_EQ(none.options[1].action, RecoveryAction::saveOriginalsHere);
  EXPECT_EQ(none.technicalDetails, "integrity check: row 3 missing");

  // One original and one revision bring out the singular "1 original file" and the check mark on
  // both cards.
  const auto one = damaged(1, 1);
  EXPECT_EQ(one.statusCards[0], (StatusCard{"1 original file", "Kept on this computer, untouched", true}));
  EXPECT_EQ(one.statusCards[1], (StatusCard{"An earlier version", "10 Mar 2025, 13:52 · 16 books", true}));
  ASSERT_TRUE(one.openVersion);
  EXPECT_EQ(*one.openVersion,
            (OptionCard{"Open the Version from 13:52",
                        "Everything as it was today, 13:52. Changes after that are lost; the damaged file is kept beside "
                        "the library.",
                        "Open This Version", true, true, RecoveryAction::openEarlierVersion, revisions(1)[0]}));
  EXPECT_TRUE(one.earlierVersions.empty());
  EXPECT_FALSE(one.options[0].recommended);

  // Twenty revisions go past the limit: entry 0 becomes the open card, entries 1 to 12 become the
  // rows, and 13 to 19 are left out. The first row is therefore 12:52 with 15 books, and the last
  // is entry 12.
  const auto twenty = damaged(20);
  ASSERT_EQ(twenty.earlierVersions.size(), 12u);
  EXPECT_EQ(twenty.earlierVersions.front(),
            (EarlierVersionRow{"10 Mar 2025, 12:52 · 15 books · When vesk opened", revisions(20)[1]}));
  EXPECT_EQ(twenty.earlierVersions.back().revision, revisions(20)[12]);

  // Moving the present on by one day turns "today, 13:52" into "yesterday", without a time. An
  // unreadable problem also gets the version card, and its message appears without the "integrity
  // check" prefix.
  const auto yesterday = LibraryRecoveryContent::make(LaunchProblem::unreadable("disk I/O error"), std::nullopt,
                                                      revisions(1), 3, {}, 0, now.addDays(1), calendar);
  EXPECT_EQ(yesterday.openVersion->detail,
            "Everything as it was yesterday. Changes after that are lost; the damaged file is kept beside the library.");
  EXPECT_EQ(yesterday.technicalDetails, "disk I/O error");
}

TEST(LibraryRecovery, AVersionIsShortOnlyOfOriginalsAddedAfterIt) {
  // Fewer books than original files is no sign: emptied books and a book's earlier files are still named by it.
  const auto whole = LibraryRecoveryContent::make(LaunchProblem::damaged("row 3 missing"), std::nullopt, revisions(1),
                                                  29, {}, 0, now, calendar);
  ASSERT_TRUE(whole.openVersion);
  EXPECT_TRUE(whole.openVersion->recommended);
  EXPECT_TRUE(whole.statusCards[1].good);

  // {0, 2} means that no version is unreadable and that two originals are missing from the newest
  // one. The 22 originals are a bare count; the two alone take away the recommendation and the
  // check mark.
  const auto shortOfTwo = LibraryRecoveryContent::make(LaunchProblem::damaged("row 3 missing"), std::nullopt,
                                                       revisions(1), 22, {0, 2}, 0, now, calendar);
  ASSERT_TRUE(shortOfTwo.openVersion);
  EXPECT_FALSE(shortOfTwo.openVersion->recommended);
  EXPECT_EQ(shortOfTwo.openVersion->detail,
            "Everything as it was today, 13:52. Changes after that are lost; the damaged file is kept beside the "
            "library. It doesn’t list 2 original files added after it; once it opens, vesk offers to add them back "
            "as books.");
  // Title and detail are the same as for a whole version; only the mark changes. The shortfall is
  // explained on the open card instead.
  EXPECT_EQ(shortOfTwo.statusCards[1], (StatusCard{"An earlier version", "10 Mar 2025, 13:52 · 16 books", false}));
  // The recommendation doesn't pass to another card: opening the version would leave books out,
  // but a version does exist, so nothing is recommended.
  for (const auto& option : shortOfTwo.options) EXPECT_FALSE(option.recommended) << option.title.toStdString();
}

TEST(LibraryRecovery, AVersionLeavesOutOnlyTheOriginalsAddedAfterIt) {
  test::TestLibrary library;
  library.addBooks(2);
  // An earlier file of B0, still named by its original row.
  const QString earlier = library.put(library::ObjectStore::Kind::originals, "B0 before it was replaced");
  // Both changes have to be written before the version is taken. They give it an original named
  // only by the row inserted here and a book that is removed but still has its row; neither file
  // may be reported as unlisted.
  library.db().writer->write([&](DatabaseConnection& c) {
    c.insert(library::testrows::original(earlier, "b0-first.epub"));
    c.execute("UPDATE book SET trashed_at = ?, removed_at = ? WHERE id = 'B1'", QStringLiteral("2025-03-01 00:00:00.000"),
              QStringLiteral("2025-03-01 00:00:00.000"));  // emptied from the Trash: its original stays
  });
  // This local name hides the helper function revisions() for the rest of the test.
  CatalogRevisions revisions(library.db(), CatalogRevisions::folderIn(library.root), library.clock);
  const auto version = revisions.take("When vesk quit", at(1, 9, 30));
  // Added after the version was taken, so its original is the one file the version can't name. The
  // second argument is the number the new ids start from, which makes this book B2.
  library.addBooks(1, 2);
  const QString added = *library.db().writer->read(
      [](DatabaseConnection& c) { return c.fetchValue<QString>("SELECT current_source FROM book WHERE id = 'B2'"); });
  const QString leftByRestore = library.put(library::ObjectStore::Kind::originals, "stored by a restore that stopped");
  // Lists the stored file in the unfinished restore's own record, one path relative to the library
  // root per line. That is what keeps it out of both results below, although no catalog row names
  // it.
  test::writeFile(library.path(unfinishedRestoreName), ("originals/" + leftByRestore + "\n").toUtf8());

  EXPECT_EQ(unlistedOriginals(library.root, version.url), std::vector<QString>{added});
  // Asks the same question of the open catalog, which does name B2's original, so nothing is left
  // over.
  const auto live = library.db().writer->read([&](DatabaseConnection& c) { return unlistedOriginals(library.root, c); });
  EXPECT_TRUE(live.empty());
  // A version that can't be opened gives no value rather than an empty list, which would mean that
  // it names every original.
  EXPECT_EQ(unlistedOriginals(library.root, library.path("snapshots/missing.sqlite")), std::nullopt);
  EXPECT_EQ(QDir(revisions.folder()).entryList(QDir::Files).size(), 2);  // read without a file made beside it
}

// A missing folder counts as 0 and is no error. The file then added has a name of 64 characters,
// the length of a SHA-256 in hex, as the count requires.
TEST(LibraryRecovery, OriginalsAreCountedInTheLibraryRoot) {
  QTemporaryDir dir;
  EXPECT_EQ(originalsCount(dir.path()), 0);
  test::writeFile(dir.filePath("originals/" + QString(64, 'a')), "x");
  EXPECT_EQ(originalsCount(dir.path()), 1);
}

// Each card the damaged library's screen shows, with a library that makes its mark good and one
// that makes it not: originals are what the store holds as originals, a version is whole only
// when it names every one of them, and a version that can't be read is never offered.
TEST(LibraryRecovery, EveryCardFollowsTheLibraryOnDisk) {
  // Each row sets up a library and states the screen it must give. damaged may not exceed
  // versions, as it indexes the list of versions, and opens indexes that same list. Take the last
  // row: one book, two versions, the newer cut short, one book added later. That makes two
  // originals; entry 0 can't be read, entry 1 can but lacks the new book, so entry 1 is offered
  // and nothing is recommended.
  const struct {
    const char* name;
    int books;           // with an original each, before the versions
    int versions;        // earlier versions taken then
    int damaged;         // of them, the newest cut short as a crash leaves a copy
    int addedAfter;      // books added after them
    const char* stray;   // a file in the originals folder that is no original
    const char* originalsTitle;
    bool originalsGood;
    const char* versionTitle;
    bool versionGood;
    int opens;               // the version the open card offers, newest first; -1 for none
    bool openRecommended;
    bool tryAgainRecommended;
  } cases[] = {
      {"two books and a version of both", 2, 1, 0, 0, nullptr, "2 original files", true, "An earlier version", true, 0, true, false},
      {"a book added after the version", 1, 1, 0, 1, nullptr, "2 original files", true, "An earlier version", false, 0, false, false},
      {"no version", 1, 0, 0, 0, nullptr, "1 original file", true, "No earlier version", false, -1, false, true},
      {"no original", 0, 1, 0, 0, nullptr, "0 original files", false, "An earlier version", true, 0, true, false},
      {"a stray file and no original", 0, 0, 0, 0, "notes.txt", "0 original files", false, "No earlier version", false, -1, false, true},
      {"a stray file beside a book", 1, 0, 0, 0, ".partial", "1 original file", true, "No earlier version", false, -1, false, true},
      {"the only version damaged", 1, 1, 1, 0, nullptr, "1 original file", true, "An earlier version", false, -1, false, true},
      {"every version damaged", 1, 2, 2, 0, nullptr, "1 original file", true, "An earlier version", false, -1, false, true},
      {"the newest damaged and an older whole", 2, 3, 1, 0, nullptr, "2 original files", true, "An earlier version", false, 1, true, false},
      {"the newest damaged and an older short of a book", 1, 2, 1, 1, nullptr, "2 original files", true, "An earlier version", false, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestLibrary library;
    // Made here so that a row without books can still have its stray file written and its folder
    // listed.
    QDir().mkpath(library.path("originals"));
    library.addBooks(c.books);
    CatalogRevisions revisions(library.db(), CatalogRevisions::folderIn(library.root), library.clock);
    // Each version is taken an hour after the one before, so the last one taken is entry 0 in the
    // list read below.
    for (int i = 0; i < c.versions; ++i) revisions.take("Hourly", at(1, 9 + i, 30));
    // Numbering goes on from c.books, so the new books don't reuse the ids of the first ones.
    library.addBooks(c.addedAfter, c.books);
    if (c.stray) test::writeFile(library.path(QStringLiteral("originals/") + c.stray), "x");
    // Listed before the files are cut, because the list supplies the paths to cut and is the same
    // one handed to make afterwards.
    const auto listed = revisions.revisions();
    for (int i = 0; i < c.damaged; ++i) {
      QFile copy(listed[std::size_t(i)].url);
      // Half a file is still there under its name, so the version can be found but not read, which
      // is a different case from a missing file.
      ASSERT_TRUE(copy.resize(copy.size() / 2));
    }
    // Counting and reading come last, once the later books, the stray file and the cut copies are
    // all in place; done earlier, they would describe a library that no longer matches the row.
    const auto content = LibraryRecoveryContent::make(LaunchProblem::damaged("row 3 missing"), std::nullopt, listed,
                                                      originalsCount(library.root),
                                                      readVersions(library.root, listed), 0, now, calendar);
    ASSERT_EQ(content.statusCards.size(), 3u);
    EXPECT_EQ(content.statusCards[0].title, c.originalsTitle);
    EXPECT_EQ(content.statusCards[0].good, c.originalsGood);
    EXPECT_EQ(content.statusCards[1].title, c.versionTitle);
    EXPECT_EQ(content.statusCards[1].good, c.versionGood);
    // Compares two booleans, so it checks both directions: the damage note is there when the
    // newest version is cut short and absent otherwise.
    EXPECT_EQ(content.statusCards[1].detail.endsWith("Damaged, can’t be read"), c.damaged > 0);
    // Has to stop the test on a mismatch, or the block below would be skipped without a word when
    // an expected version is missing.
    ASSERT_EQ(content.openVersion.has_value(), c.opens >= 0);
    if (content.openVersion) {
      EXPECT_EQ(content.openVersion->revision, listed[std::size_t(c.opens)]);
      EXPECT_EQ(content.openVersion->recommended, c.openRecommended);
      EXPECT_EQ(content.openVersion->detail.contains("can’t be read"), c.damaged > 0);
      // Only the versions older than the one offered are listed, never a damaged one.
      std::vector<Revision> rows;
      for (const auto& row : content.earlierVersions) rows.push_back(row.revision);
      // With three versions and entry 1 offered, the rows must be entry 2 alone: entry 0, newer
      // but damaged, is not among them. The numbers here stay far below the limit of twelve rows.
      EXPECT_EQ(rows, std::vector<Revision>(listed.begin() + c.opens + 1, listed.end()));
    }
    ASSERT_EQ(content.options.size(), 2u);
    EXPECT_EQ(content.options[0].title, "Try Opening Again");
    // True in just the rows where opens is -1. When a version is offered but is short of a book,
    // neither it nor trying again is recommended.
    EXPECT_EQ(content.options[0].recommended, c.tryAgainRecommended);
    EXPECT_EQ(content.statusCards[2], (StatusCard{"The current catalog", "Damaged · kept aside, untouched", false}));
  }
}

TEST(RecoveryWalkthrough, PagesAndTheirActions) {
  const auto choices = RecoveryWalkthrough::choices();
  std::vector<RecoveryAction> actions;
  for (const auto& option : choices.options) actions.push_back(option.action);
  // The order matters as well as the contents, since the next check takes the first option to be
  // the one that starts the recovery.
  EXPECT_EQ(actions, (std::vector{RecoveryAction::startRecovery, RecoveryAction::openSettings, RecoveryAction::none}));
  EXPECT_TRUE(choices.options[0].prominent);
  EXPECT_EQ(choices.explanation[1], (TextRun{"Nothing has been deleted.", TextRun::Style::semibold}));
  EXPECT_EQ(choices.files.size(), 3u);
  // A percentage above 100 is held at 100, so a caller that counts a little too far can't overfill
  // the progress bar.
  EXPECT_EQ(RecoveryWalkthrough::recovering(104).percent, 100);
  const auto result = RecoveryWalkthrough::result();
  EXPECT_EQ(result.buttons[0].action, RecoveryAction::goToLibrary);
  EXPECT_EQ(result.buttons[1].action, RecoveryAction::openSettings);
}

// SQLite's quick check answers with the single row "ok" when it finds nothing wrong. Otherwise the
// rows become the message, the first three joined by "; ", so a, b, c, d gives "a; b; c". No rows
// at all also counts as damage, with an empty message, because the "ok" never came.
TEST(LaunchProblemFromCheck, OkIsNoProblemAndOtherRowsAreDamage) {
  EXPECT_EQ(LaunchProblem::fromQuickCheck({"ok"}), std::nullopt);
  EXPECT_EQ(LaunchProblem::fromQuickCheck({"a", "b", "c", "d"}), LaunchProblem::damaged("a; b; c"));
  EXPECT_EQ(LaunchProblem::fromQuickCheck({}), LaunchProblem::damaged(""));
}

}  // namespace
}  // namespace vesk::backup
