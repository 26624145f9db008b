// The monitoring read model from a real catalog: folder counts, which file stands for a book,
// and the inspector's status line.
#include "vesk/import/monitoring_snapshot.h"

#include "vesk/database/source_transition_record.h"
#include "vesk/import/monitored_source_service_test_library.h"

namespace vesk::import {
namespace {

using Role = MonitoredFileRecord::Role;

// A catalog whose file rows are inserted directly rather than found by a scan, so a test can pair
// roles, books and errors freely. The snapshot then shows what those rows add up to.
class MonitoringSnapshotTest : public test::MonitoredLibrary {
 protected:
  QString file(const QString& folder, const QString& path, Role role, std::optional<QString> book,
               std::optional<QString> error = std::nullopt) {
    MonitoredFileRecord f;
    // The id comes from the path alone, so a test can name a row whose id it didn't keep, and its
    // files need different paths even in different folders.
    f.id = "FILE-" + path;
    f.folderId = folder;
    f.path = path;
    f.role = role;
    f.bookId = std::move(book);
    f.error = std::move(error);
    f.updatedAt = clock_.now();
    database_.writer->write([&](DatabaseConnection& c) { c.insert(f); });
    return f.id;
  }
  // Each call adds a row under a new id, so one book can have several transitions that differ in
  // origin and time.
  void transition(const QString& book, const QString& origin, const QDateTime& at) {
    SourceTransitionRecord t;
    t.id = ImportService::newId();
    t.bookId = book;
    t.fromSha256 = t.toSha256 = QString(64, QLatin1Char('a'));
    t.at = at;
    t.origin = origin;
    database_.writer->write([&](DatabaseConnection& c) { c.insert(t); });
  }
  // The snapshot has to be loaded inside its caller's read transaction, so load is handed to read
  // instead of being called directly.
  MonitoringSnapshot load() { return database_.writer->read(&MonitoringSnapshot::load); }
};

TEST_F(MonitoringSnapshotTest, CountsEveryRoleAndKeepsOneFilePerBook) {
  for (const char* id : {"B1", "B2", "B3"}) addBook(id, id, std::string("text of ") + id);
  // B2 is in the trash, yet the snapshot must still carry an entry for it.
  execute("UPDATE book SET trashed_at = '2026-02-01 00:00:00.000' WHERE id = 'B2'");
  // Added before the first folder, so listed first.
  database_.writer->write([&](DatabaseConnection& c) {
    MonitoredFolderRecord f;
    f.id = "FOLDER-0";
    f.displayPath = "/media/shelf";
    f.enabled = false;
    f.lastError = "Paused.";
    f.createdAt = f.updatedAt = clock_.now().addDays(-1);
    c.insert(f);
  });

  // B1 gets three files, each with an error. Only the one that follows stands for the book, but
  // all three count towards the folder's attention.
  const QString followed = file(folderID, "a/one.epub", Role::follow, "B1", "It changed.");
  file(folderID, "copy.epub", Role::duplicate, "B1", "A copy.");
  file(folderID, "skip.epub", Role::ignored, "B1", "Ignored, yet noted.");
  file(folderID, "trashed.epub", Role::suppressed, "B2");
  file(folderID, "new.epub", Role::follow, std::nullopt);
  file(folderID, "three.epub", Role::follow, "B3");
  // Only one file may follow a book; a suppressed one may stand beside it.
  const QString later = file("FOLDER-0", "three again.epub", Role::suppressed, "B3");
  execute("UPDATE monitored_file SET missing_at = '2026-02-01 00:00:00.000' WHERE id = '" + later.toStdString() + "'");
  // A candidate for the followed file is what makes B1's entry report preparing. Its hashes are
  // read from the B1 row, which has to exist by now because the result is dereferenced unchecked.
  database_.writer->write([&](DatabaseConnection& c) {
    MonitoredCandidateRecord k;
    k.id = "CANDIDATE";
    k.fileId = followed;
    k.bookId = "B1";
    k.sourceSha256 = k.expectedSource = *c.fetchValue<QString>("SELECT current_source FROM book WHERE id = 'B1'");
    k.createdAt = k.updatedAt = clock_.now();
    c.insert(k);
  });
  // The newest transition is manual and must not count, so lastUpdate is the later of the two
  // monitor ones: two days ago, not one.
  transition("B1", "monitor", clock_.now().addDays(-3));
  transition("B1", "monitor", clock_.now().addDays(-2));
  transition("B1", "manual", clock_.now().addDays(-1));

  const MonitoringSnapshot snapshot = load();
  ASSERT_EQ(snapshot.folders.size(), 2u);
  // The values go by the field order of Folder, so moving a field changes what is compared. Both
  // counts are 0 although the folder holds a file: that one is suppressed, and its being missing
  // doesn't raise attention here.
  EXPECT_EQ(snapshot.folders[0], (MonitoringSnapshot::Folder{"FOLDER-0", "/media/shelf", false, true, std::nullopt,
                                                             QStringLiteral("Paused."), 0, 0}));
  EXPECT_EQ(snapshot.folders[1].id, folderID);
  // These are one.epub, new.epub and three.epub: a file that follows counts even while it has no
  // book.
  EXPECT_EQ(snapshot.folders[1].followed, 3);
  EXPECT_EQ(snapshot.folders[1].attention, 3);

  // One entry for each of B1, B2 and B3; new.epub has no book to be filed under.
  ASSERT_EQ(snapshot.files.size(), 3u);
  const auto& one = snapshot.files.at("B1");
  EXPECT_EQ(one.id, followed);
  EXPECT_EQ(one.url, QUrl::fromLocalFile(QString::fromStdString(folder_.string()) + "/a/one.epub"));
  EXPECT_TRUE(one.preparing);
  EXPECT_EQ(one.error, "It changed.");
  EXPECT_EQ(one.lastUpdate, clock_.now().addDays(-2));
  EXPECT_EQ(snapshot.files.at("B2").id, "FILE-trashed.epub");
  EXPECT_EQ(snapshot.files.at("B3").id, later);  // the row read later stands
  EXPECT_EQ(snapshot.files.at("B3").url, QUrl::fromLocalFile("/media/shelf/three again.epub"));
  EXPECT_TRUE(snapshot.files.at("B3").missing);
  EXPECT_FALSE(snapshot.files.at("B3").lastUpdate);
}

// The order is error, missing, preparing, last update, then the plain text. The first three cases
// also set a state that ranks lower, to show that it stays unsaid.
TEST(MonitoringSnapshotFile, NoteSaysTheFirstThingThatApplies) {
  // A fixed time, zone and locale keep words such as "yesterday" independent of the machine and
  // the day of the run.
  const library::Calendar utc{QTimeZone::utc(), QLocale::c()};
  const QDateTime now(QDate(2026, 3, 10), QTime(15, 0), QTimeZone::utc());
  using File = MonitoringSnapshot::File;
  const auto with = [](auto change) {
    File f;
    change(f);
    return f;
  };
  struct Case {
    File file;
    QString note;
  };
  const Case cases[] = {
      {with([](File& f) {
         f.error = "It clashes.";
         f.missing = f.preparing = true;
       }),
       "It clashes."},
      {with([](File& f) { f.missing = f.preparing = true; }),
       "Missing from its folder. The book and its copies stay; it’s followed again if the file comes back."},
      {with([&](File& f) {
         f.preparing = true;
         f.lastUpdate = now;
       }),
       "Preparing its latest version…"},
      {File{}, "Followed for changes."},
      {with([&](File& f) { f.lastUpdate = now.addDays(-1); }), "Updated from this file yesterday."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.file.note(now, utc), c.note);
}

TEST(MonitoringSnapshotFolder, NoteSaysErrorPauseOrCounts) {
  const library::Calendar utc{QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedKingdom)};
  const QDateTime now(QDate(2026, 3, 10), QTime(15, 0), QTimeZone::utc());
  using Folder = MonitoringSnapshot::Folder;
  // Starts from a default Folder, which is enabled, has no error, counts nothing and was never
  // scanned, so a case sets only what it is about.
  const auto with = [](auto change) {
    Folder f;
    change(f);
    return f;
  };
  struct Case {
    Folder folder;
    QString note;
  };
  const Case cases[] = {
      // A paused folder's problem still shows: it says why nothing follows.
      {with([](Folder& f) {
         f.enabled = false;
         f.followed = 3;
         f.error = "The folder can’t be found. Connect its disk, or choose it again.";
       }),
       "The folder can’t be found. Connect its disk, or choose it again."},
      {with([](Folder& f) {
         // The 5 followed books don't show: the pause takes the place of the counts.
         f.enabled = false;
         f.followed = 5;
       }),
       "Paused. Its books stay in your library."},
      {with([](Folder& f) { f.followed = 1; }), "1 book followed · not scanned yet"},
      {Folder{}, "0 books followed · not scanned yet"},
      {with([&](Folder& f) {
         // An hour before 15:00 is 14:00 on the same day, so the note gives the time. One file
         // "needs" attention.
         f.followed = 3;
         f.attention = 1;
         f.lastScan = now.addSecs(-3600);
       }),
       "3 books followed · 1 needs attention · scanned today, 14:00"},
      {with([&](Folder& f) {
         // For yesterday the note leaves the time out, and two files "need" attention.
         f.followed = 4;
         f.attention = 2;
         f.lastScan = now.addDays(-1);
       }),
       "4 books followed · 2 need attention · scanned yesterday"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.folder.note(now, utc), c.note);
}

}  // namespace
}  // namespace vesk::import
