/*
 * Runs real imports against a catalog and object store in a temporary folder, then compares the
 * summary, the events and the rows and objects left behind. The clock doesn't follow real time, so
 * dates can be compared exactly. Tests share the service's catalog writer, which lets them fill
 * its disk or edit rows between two imports. Rival activity enters through overridden clock calls,
 * which record a book or end another program's hold in the middle of an import, and disk errors
 * through a fault set on file writes.
 */
#include "vesk/import/import_service.h"

#include "vesk/database/book_record.h"
#include "vesk/database/book_source_record.h"
#include "vesk/database/job_record.h"
#include "vesk/database/library_op_record.h"
#include "vesk/database/original_record.h"
#include "vesk/library/durable_file.h"
#include "vesk/library/pending_object.h"
#include "base/sha256.h"

#include "vesk/import/deep_tree_for_tests.h"
#include "vesk/import/files_for_tests.h"

#include <gtest/gtest.h>

#include <QMimeDatabase>

#include <QTemporaryDir>
#include <QTimeZone>

#include <sqlite3.h>


#include <filesystem>
#include <fstream>

namespace vesk::import {
namespace {
namespace fs = std::filesystem;
using test::writeFile;

// The order of the fields matters at the end of a test: they are destroyed from last to first, so
// the service goes before the jobs and clock it refers to, and the temporary folder is removed
// after everything that works inside it.
class ImportServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path().toStdString();
    fs::create_directories(root_ / "library");
    database_ = AppDatabase::open(QString::fromStdString((root_ / "library").string()));
    objects_.emplace(root_ / "library/objects");
    jobs_.emplace(database_, clock_);
    service_.emplace(database_, *objects_, *jobs_, clock_);
  }

  ImportSummary run(const std::vector<fs::path>& items, std::vector<ImportEvent>* events = nullptr) {
    return service_->importFiles(items, *library::DeviceProfile::profile(QStringLiteral("x4")),
                                 [&](const ImportEvent& e) {
                                   if (events) events->push_back(e);
                                 });
  }

  QTemporaryDir dir_;
  fs::path root_;
  ManualClock clock_{QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC)};
  AppDatabase database_;
  std::optional<library::ObjectStore> objects_;
  std::optional<JobRowPreparation> jobs_;
  std::optional<ImportService> service_;
};

// Books stored whose rows couldn't be written (here a full disk at the commit; a quit that closes
// the catalog refuses them likewise) stay noted for the next opening, which removes their
// objects unless a row names them; the book recorded before keeps no note.
TEST_F(ImportServiceTest, ObjectsWhoseRowsWereNotWrittenStayNotedForTheNextOpening) {
  const fs::path drop = root_ / "drop";
  std::vector<std::string> shas;
  for (int i = 0; i < 3; ++i) {
    const std::string text = "# Book " + std::to_string(i) + "\n";
    writeFile(drop / ("book-" + std::to_string(i) + ".md"), text);
    shas.push_back(vesk::sha256Hex(text));
  }
  int stored = 0;
  const ImportSummary summary = service_->importFiles(
      {drop}, *library::DeviceProfile::profile(QStringLiteral("x4")), [&](const ImportEvent& event) {
        // The `stored` event comes after book 0's rows are committed, so filling the disk here
        // lets that book stand and refuses the rows of books 1 and 2.
        if (event.kind == ImportEvent::Kind::stored && ++stored == 1) database_.writer->setDiskFull(true);
      });
  EXPECT_EQ(summary.added.size(), 1u);
  database_.writer->setDiskFull(false);
  const auto sources = database_.writer->read(
      [](DatabaseConnection& c) { return c.fetchValues<QString>("SELECT sha256 FROM original"); });
  EXPECT_EQ(sources, std::vector<QString>{QString::fromStdString(shas[0])});
  std::vector<QString> noted;
  for (const auto& note : library::PendingObject::notes(QString::fromStdString(objects_->root().string())))
    noted.push_back(note.object);
  std::sort(noted.begin(), noted.end());
  std::vector<QString> expected{"originals/" + QString::fromStdString(shas[1]),
                                "originals/" + QString::fromStdString(shas[2])};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(noted, expected);
  // All three objects are in the store, the two without rows included: the failed write itself
  // removes nothing, and the notes are what mark them for the next opening.
  for (const std::string& sha : shas) EXPECT_TRUE(objects_->contains(library::ObjectStore::Kind::originals, sha));
}

// Another program writes the catalog while books are added: each whole file is read and waits to
// be written, its row saying why, and is added once the program lets go; a busy catalog never
// makes a file one that couldn't be read.
TEST_F(ImportServiceTest, BooksWaitForACatalogAnotherProgramHoldsAndAreAddedOnceItLetsGo) {
  // The other program's write, ended at the import's `endAfter`th wait.
  struct OtherProgram : ManualClock {
    using ManualClock::ManualClock;
    sqlite3* db = nullptr;
    int endAfter = 0;
    int waits = 0;
    // Closing the connection rolls back its open transaction and frees the catalog. The exchange
    // leaves null behind, and closing null does nothing, so the destructor may call this again.
    void end() { sqlite3_close(std::exchange(db, nullptr)); }
    // The import waits through its clock, so this is where the test learns of each wait. With
    // endAfter 6, the first five calls only count and the sixth lets go, after which the next
    // attempt can write.
    void wait(Duration delay) override {
      ManualClock::wait(delay);
      if (++waits == endAfter) end();
    }
    ~OtherProgram() override { end(); }
  };
  const struct {
    const char* name;
    int files;
    int endAfter;
  } cases[] = {
      {"one file, a short hold", 1, 1},
      {"two files, a longer hold", 2, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path drop = root_ / c.name;
    std::vector<fs::path> files;
    for (int i = 0; i < c.files; ++i) {
      files.push_back(drop / ("book-" + std::to_string(i) + ".md"));
      // The case name and number go into the text because both cases share one catalog: a repeated
      // text would be found already here instead of stored.
      writeFile(files.back(), std::string("# ") + c.name + " " + std::to_string(i) + "\n\nWhole.\n");
    }
    OtherProgram other(QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC));
    ImportService service(database_, *objects_, *jobs_, other);
    const QByteArray catalog = database_.writer->path().toUtf8();
    ASSERT_EQ(sqlite3_open(catalog.constData(), &other.db), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, and the update changes no value, so the
    // catalog holds the same data before and after the hold.
    ASSERT_EQ(sqlite3_exec(other.db, "BEGIN IMMEDIATE; UPDATE library_meta SET value = value;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    other.endAfter = c.endAfter;
    std::vector<ImportEvent> events;
    const ImportSummary summary = service.importFiles(files, *library::DeviceProfile::profile(QStringLiteral("x4")),
                                                      [&](const ImportEvent& e) { events.push_back(e); });
    EXPECT_EQ(summary.added.size(), std::size_t(c.files));
    EXPECT_TRUE(summary.unreadable.empty());
    EXPECT_TRUE(summary.noSpace.empty());
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1].kind, ImportEvent::Kind::catalogBusy) << "the first file waited and said so";
    EXPECT_EQ(events[1].fileName, "book-0.md");
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const ImportEvent& e) { return e.kind == ImportEvent::Kind::stored; }),
              c.files);
    // Equal counts mean that no book stands without a source row, as could happen if a write that
    // met the busy catalog were left half done.
    EXPECT_EQ(database_.writer->read([&](DatabaseConnection& db) {
      return *db.fetchValue<qint64>("SELECT COUNT(*) FROM book WHERE id IN (SELECT book_id FROM book_source)");
    }),
              database_.writer->read([&](DatabaseConnection& db) { return *db.fetchValue<qint64>("SELECT COUNT(*) FROM book"); }));
  }
}

TEST_F(ImportServiceTest, DroppedTreeGivesThreeBooksThenAlreadyHere) {
  const fs::path drop = root_ / "drop";
  // A folder holding META-INF/container.xml is one EPUB item. shelf has none of its own, so the
  // walk goes into it and finds second-book there.
  writeFile(drop / "First_Book/META-INF/container.xml", "<container/>");
  writeFile(drop / "First_Book/OEBPS/content.opf", "<package/>");
  writeFile(drop / "shelf/second-book/META-INF/container.xml", "<container/>");
  writeFile(drop / "shelf/second-book/notes.md", "inside the EPUB, not an item");
  writeFile(drop / "my_notes--vol-2.md", "# Notes\n");
  // Left out without a word because it was found inside a folder; the same kind of file given
  // directly is reported as unsupported (ItemsGivenDirectly).
  writeFile(drop / "readme.txt", "not a book");
  writeFile(drop / ".hidden.md", "never an item");

  std::vector<ImportEvent> events;
  const ImportSummary first = run({drop}, &events);
  ASSERT_EQ(first.added.size(), 3u);
  EXPECT_TRUE(first.alreadyHere.empty() && first.unsupported.empty() && first.unreadable.empty());

  const auto books = database_.writer->read([](DatabaseConnection& c) {
    return c.fetchAll<BookRecord>("SELECT * FROM book ORDER BY title");
  });
  std::vector<QString> titles;
  for (const BookRecord& b : books) {
    titles.push_back(b.title);
    EXPECT_EQ(b.sortTitle, b.title);
    EXPECT_TRUE(b.onReaders);
    EXPECT_EQ(b.onReadersAt, clock_.now());
    EXPECT_EQ(b.addedAt, clock_.now());
    const auto source = database_.writer->read(
        [&](DatabaseConnection& c) { return c.fetchByKey<BookSourceRecord>(b.currentSource); });
    ASSERT_TRUE(source);
    EXPECT_EQ(source->bookId, b.id);
    // The id a reader knows the book by is the first 16 of the 64 hex digits of the source's
    // SHA-256.
    EXPECT_EQ(source->deviceBookId, b.currentSource.left(16));
    EXPECT_TRUE(objects_->contains(library::ObjectStore::Kind::originals, b.currentSource.toStdString()));
  }
  EXPECT_EQ(titles, (std::vector<QString>{"First Book", "my notes vol 2", "second book"}));

  const auto formats = database_.writer->read([](DatabaseConnection& c) {
    return c.fetchValues<QString>("SELECT format || ' ' || file_name FROM original ORDER BY file_name");
  });
  EXPECT_EQ(formats, (std::vector<QString>{"EPUB First_Book", "Markdown my_notes--vol-2.md", "EPUB second-book"}));
  const auto journal = database_.writer->read([](DatabaseConnection& c) {
    return c.fetchValues<QString>("SELECT kind || ': ' || summary FROM library_op ORDER BY summary");
  });
  EXPECT_EQ(journal, (std::vector<QString>{"import: Added “First Book”", "import: Added “my notes vol 2”",
                                           "import: Added “second book”"}));
  const auto jobs = database_.writer->read([](DatabaseConnection& c) { return c.fetchAll<JobRecord>(); });
  ASSERT_EQ(jobs.size(), 3u);
  for (const JobRecord& job : jobs) {
    EXPECT_EQ(job.state, JobRecord::State::queued);
    EXPECT_TRUE(job.title.startsWith(QStringLiteral("Preparing “")));
    EXPECT_TRUE(job.params.contains(QStringLiteral("\"profile\":\"x4\""))) << job.params.toStdString();
  }
  // The items found come first, named as the rows show them; each stored book is followed,
  // after every item, by its prepared event.
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[0].kind, ImportEvent::Kind::listed);
  EXPECT_EQ(events[0].files, (std::vector<QString>{"First_Book", "my_notes--vol-2.md", "second-book"}));
  // One listed, three stored and three prepared events make seven. For i = 1, the stored event
  // pairs with files[0] and with the prepared event at index 4, which carries the same book id.
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(events[i].kind, ImportEvent::Kind::stored);
    EXPECT_EQ(events[i].fileName, events[0].files[i - 1]);
    EXPECT_EQ(events[i + 3], (ImportEvent{ImportEvent::Kind::prepared, {}, events[i].bookId, {}}));
  }

  const ImportSummary again = run({drop});
  EXPECT_EQ(again, (ImportSummary{{}, first.added, {}, {}, {}, {}, {}}));
}

TEST_F(ImportServiceTest, ItemsGivenDirectly) {
  writeFile(root_ / "BOOK.EPUB", "zip bytes");
  writeFile(root_ / "notes.txt", "text");
  // The same bytes as BOOK.EPUB under another name and extension: the book is found by content, so
  // no second book and no HTML original appear.
  writeFile(root_ / "copy.htm", "zip bytes");
  writeFile(root_ / "page.markdown", "# Page");
  // The extension is judged before the file is read: gone.txt is missing too, yet it counts as
  // unsupported, while gone.md has a book's extension and fails at the read. page.markdown comes
  // twice, and its second turn finds the book the first one added.
  const ImportSummary summary =
      run({root_ / "BOOK.EPUB", root_ / "notes.txt", root_ / "gone.md", root_ / "gone.txt", root_ / "copy.htm",
           root_ / "page.markdown", root_ / "page.markdown"});
  ASSERT_EQ(summary.added.size(), 2u);
  EXPECT_EQ(summary.alreadyHere, (std::vector<QString>{summary.added[0], summary.added[1]}));
  EXPECT_EQ(summary.unsupported, (std::vector<QString>{"notes.txt", "gone.txt"}));
  EXPECT_EQ(summary.unreadable, (std::vector<QString>{"gone.md"}));
  const auto formats = database_.writer->read(
      [](DatabaseConnection& c) { return c.fetchValues<QString>("SELECT format FROM original ORDER BY format"); });
  EXPECT_EQ(formats, (std::vector<QString>{"EPUB", "Markdown"}));
}

TEST_F(ImportServiceTest, TrashedBookComesBack) {
  writeFile(root_ / "a.md", "# A");
  const QString id = run({root_ / "a.md"}).added.at(0);
  database_.writer->write([&](DatabaseConnection& c) {
    c.execute("UPDATE book SET trashed_at = ?, removed_at = ? WHERE id = ?", clock_.now(), clock_.now(), id);
  });
  EXPECT_EQ(run({root_ / "a.md"}).alreadyHere, std::vector<QString>{id});
  const auto book = database_.writer->read([&](DatabaseConnection& c) { return c.fetchByKey<BookRecord>(id); });
  EXPECT_FALSE(book->trashedAt || book->removedAt);
}

// A book whose original went from the store gets it back when its very file is added again;
// the library counts it found and the import says so, and a book whose original is there is
// left as it was, already here.
TEST_F(ImportServiceTest, TheSameFileAddedAgainPutsBackAnOriginalMissingFromTheStore) {
  writeFile(root_ / "a.md", "# A");
  writeFile(root_ / "b.md", "# B");
  const ImportSummary first = run({root_ / "a.md", root_ / "b.md"});
  ASSERT_EQ(first.added.size(), 2u);
  const auto originals = [&] {
    return database_.writer->read([](DatabaseConnection& c) { return c.fetchAll<OriginalRecord>(); });
  };
  // The rows come in no stated order, so whichever is first loses its file, and the name in that
  // row later tells which of the two books it was.
  const std::string lost = originals().at(0).sha256.toStdString();
  fs::remove(objects_->url(library::ObjectStore::Kind::originals, lost));
  database_.writer->write([&](DatabaseConnection& c) {
    // Marks both originals missing though only one file is gone. The checks can then tell a row
    // cleared because its file was put back from one cleared for no reason: the other must keep
    // its mark.
    c.execute("UPDATE original SET missing_at = ?", clock_.now().addDays(-1));
  });
  // Moves past the time of the first import, so that a verifiedAt equal to now() can only come
  // from the second one.
  clock_.advance(std::chrono::hours(1));

  const ImportSummary again = run({root_ / "a.md", root_ / "b.md"});
  const QString lostBook = first.added.at(originals().at(0).fileName == "a.md" ? 0 : 1);
  EXPECT_EQ(again.originalsBack, std::vector<QString>{lostBook});
  EXPECT_EQ(again.alreadyHere, std::vector<QString>{first.added.at(lostBook == first.added.at(0) ? 1 : 0)});
  EXPECT_TRUE(objects_->contains(library::ObjectStore::Kind::originals, lost));
  EXPECT_NO_THROW(objects_->verify(library::ObjectStore::Kind::originals, lost));
  for (const OriginalRecord& o : originals()) {
    const bool wasLost = o.sha256.toStdString() == lost;
    EXPECT_EQ(o.missingAt.has_value(), !wasLost) << o.sha256.toStdString();
    EXPECT_EQ(o.verifiedAt == clock_.now(), wasLost) << o.sha256.toStdString();
  }
}

// A stored copy whose bytes changed, with or without its size, is replaced by the same file added
// again, and what found it damaged no longer holds; a whole one stays as it is.
TEST_F(ImportServiceTest, TheSameFileAddedAgainReplacesADamagedStoredCopy) {
  writeFile(root_ / "a.md", "# A whole book");
  const ImportSummary first = run({root_ / "a.md"});
  ASSERT_EQ(first.added.size(), 1u);
  const QString book = first.added.at(0);
  const std::string sha = database_.writer->read([](DatabaseConnection& c) {
    return c.fetchAll<OriginalRecord>().at(0).sha256.toStdString();
  });
  const fs::path stored = objects_->url(library::ObjectStore::Kind::originals, sha);
  struct Case {
    const char* name;
    const char* bytes;  // written over the stored copy; none: left whole
  };
  // The cases share one book, and each starts from the copy the one before it restored. “# A whole
  // boo!” has 14 bytes like the true text, so its size gives nothing away; “# A” is shorter; the
  // last case changes nothing.
  for (const Case& c : {Case{"changed", "# A whole boo!"}, Case{"truncated", "# A"}, Case{"whole", nullptr}}) {
    SCOPED_TRACE(c.name);
    if (c.bytes) {
      // The write permission is added first so the copy can be overwritten even if it is stored
      // read-only.
      fs::permissions(stored, fs::perms::owner_write, fs::perm_options::add);
      writeFile(stored, c.bytes);
      database_.writer->write([&](DatabaseConnection& db) {
        db.execute("UPDATE original SET damaged_at = ?", clock_.now());
      });
    }
    clock_.advance(std::chrono::hours(1));
    const ImportSummary again = run({root_ / "a.md"});
    EXPECT_EQ(again.originalsBack, c.bytes ? std::vector<QString>{book} : std::vector<QString>{});
    EXPECT_EQ(again.alreadyHere, c.bytes ? std::vector<QString>{} : std::vector<QString>{book});
    EXPECT_NO_THROW(objects_->verify(library::ObjectStore::Kind::originals, sha));
    const OriginalRecord row =
        database_.writer->read([](DatabaseConnection& db) { return db.fetchAll<OriginalRecord>().at(0); });
    EXPECT_FALSE(row.damagedAt);
  }
}

TEST_F(ImportServiceTest, LinksIntoFoldersAreNotFollowedAndALinkedFileIsReadOnce) {
  const fs::path drop = root_ / "drop";
  writeFile(drop / "shelf/alpha.md", "# Alpha");
  writeFile(drop / "beta.md", "# Beta");
  fs::create_directory_symlink(drop, drop / "shelf/again");  // back to the top of the walk
  fs::create_directory_symlink(drop / "shelf", drop / "another shelf");
  // This name sorts before alpha.md, yet the file itself is expected in the list and not the link
  // to it.
  fs::create_symlink(drop / "shelf/alpha.md", drop / "a-link.md");

  // The order goes by file name and not by whole path: alpha.md comes before beta.md although its
  // folder, shelf, sorts after it.
  EXPECT_EQ(ImportService::expand({drop}), (std::vector<fs::path>{drop / "shelf/alpha.md", drop / "beta.md"}));
  const ImportSummary summary = run({drop});
  EXPECT_EQ(summary.added.size(), 2u);
  EXPECT_TRUE(summary.alreadyHere.empty());
  const auto books = database_.writer->read([](DatabaseConnection& c) { return c.fetchAll<BookRecord>(); });
  EXPECT_EQ(books.size(), 2u);

  // A link that is the only way to a file still brings the file.
  EXPECT_EQ(ImportService::expand({drop / "a-link.md"}), std::vector<fs::path>{drop / "a-link.md"});
}

TEST_F(ImportServiceTest, SameFileRecordedMeanwhileIsAlreadyHere) {
  writeFile(root_ / "race.md", "# Race");
  // Another import records the same bytes between this import's lookup and its write.
  const QString sha = QString::fromStdString(sha256Hex(std::string_view("# Race")));
  const QString other = ImportService::newId();
  // The service reads the date just before its write.
  struct RacingClock : ManualClock {
    explicit RacingClock(std::function<void()> race) : race(std::move(race)) {}
    // The race runs on each call, but the lookup inside its own write finds the book from the
    // second call on, so only the first records anything. It takes its date from the fixture's
    // clock, as asking this one would start the race again.
    QDateTime now() const override {
      race();
      return ManualClock::now();
    }
    std::function<void()> race;
  } racing([&] {
    database_.writer->write([&](DatabaseConnection& c) {
      if (!ImportService::knownBook(sha, false, c))
        ImportService::recordBook(sha, 6, "race.md", "Markdown", clock_.now(), other, "race", true, true, c);
    });
  });
  service_.emplace(database_, *objects_, *jobs_, racing);
  // The import's first lookup found no such book, so this result shows that it looks again when it
  // writes: it takes the other import's id and adds none of its own.
  EXPECT_EQ(run({root_ / "race.md"}), (ImportSummary{{}, {other}, {}, {}, {}, {}, {}}));
}

TEST_F(ImportServiceTest, FolderThatCantBeWalkedWholeIsUnreadable) {
  // container.xml makes the folder one EPUB item, so what can't be walked below OEBPS fails the
  // whole book rather than being left out of it.
  writeFile(root_ / "book/META-INF/container.xml", "c");
  const DeepTree deep(root_ / "book/OEBPS");
  std::vector<ImportEvent> events;
  EXPECT_EQ(run({root_ / "book"}, &events), (ImportSummary{{}, {}, {}, {}, {"book"}, {}, {}}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].files, std::vector<QString>{"book"});
  EXPECT_FALSE(events[1].reason.isEmpty());
  const auto rows = database_.writer->read([](DatabaseConnection& c) { return c.fetchAll<OriginalRecord>(); });
  EXPECT_TRUE(rows.empty());
}

// A disk that refuses the original: full is this computer's own failure, said as such; any
// other refusal leaves the file unreadable.
TEST_F(ImportServiceTest, AFullDiskIsSaidAndNothingIsAdded) {
  writeFile(root_ / "a.md", "# A");
  const struct {
    int error;
    ImportEvent::Kind kind;
    const char* reason;
  } cases[] = {{ENOSPC, ImportEvent::Kind::noSpace, "the disk is full"},
               {EIO, ImportEvent::Kind::unreadable, "the library’s files couldn’t be read or written"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // The fault is set for the whole program and not for this fixture, so it is cleared as soon as
    // the import returns and later tests write normally.
    library::setWriteFault([&](const fs::path&) { return c.error; });
    std::vector<ImportEvent> events;
    const ImportSummary summary = run({root_ / "a.md"}, &events);
    library::setWriteFault({});
    EXPECT_TRUE(summary.added.empty());
    EXPECT_EQ(summary.noSpace, c.kind == ImportEvent::Kind::noSpace ? std::vector<QString>{"a.md"}
                                                                     : std::vector<QString>{});
    EXPECT_EQ(summary.unreadable, c.kind == ImportEvent::Kind::unreadable ? std::vector<QString>{"a.md"}
                                                                           : std::vector<QString>{});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], (ImportEvent{c.kind, "a.md", {}, QString::fromUtf8(c.reason)}));
  }
  const auto books = database_.writer->read([](DatabaseConnection& c) { return c.fetchAll<BookRecord>(); });
  EXPECT_TRUE(books.empty());
}

TEST(ImportServiceTitle, FromFileName) {
  // Only the last extension goes, so the other dots of Alice.In.Wonderland stay. Runs of hyphens
  // and underscores turn into one space and the ends are trimmed, which leaves --__.md with an
  // empty title; a name without a dot is kept whole.
  const std::pair<const char*, const char*> cases[] = {
      {"my_book--vol-2.epub", "my book vol 2"},
      {"Alice.In.Wonderland.md", "Alice.In.Wonderland"},
      {"--__.md", ""},
      {" spaced .html", "spaced"},
      {"noextension", "noextension"},
  };
  for (const auto& [name, title] : cases) EXPECT_EQ(ImportService::title(name), title) << name;
}

// Every book file the importer reads is of a type the chooser accepts, and so are folders.
TEST(ImportServiceContentTypes, AcceptEveryBookFileAndFolders) {
  const QStringList& types = ImportService::contentTypes();
  ASSERT_EQ(types.size(), 6);
  EXPECT_EQ(types[3], "text/html");
  EXPECT_EQ(types.last(), "inode/directory");
  const QMimeDatabase database;
  for (const auto& [extension, format] : ImportService::formats()) {
    const QMimeType type = database.mimeTypeForFile("book." + extension, QMimeDatabase::MatchExtension);
    // A file's type may be narrower than what the chooser lists, as Markdown is a kind of plain
    // text, so inheriting a listed type is enough; a type also counts as inheriting itself.
    EXPECT_TRUE(std::any_of(types.begin(), types.end(), [&](const QString& t) { return type.inherits(t); }))
        << extension.toStdString() << " is " << type.name().toStdString();
  }
}

}  // namespace
}  // namespace vesk::import
