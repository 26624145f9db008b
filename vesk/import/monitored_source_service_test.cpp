// Capture and classification of monitored files against a real catalog: new books, links,
// copies, new versions as candidates, conflicts, books in the Trash, and files left alone.
#include "vesk/import/monitored_source_service.h"

#include "base/sha256.h"
#include "engine/api/compile.h"
#include "vesk/database/job_record.h"
#include "vesk/database/library_op_record.h"
#include "vesk/import/epub_folder.h"
#include "vesk/import/file_capture.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/import/killed_at_queueing_for_tests.h"
#include "vesk/import/monitored_source_service_test_library.h"
#include "vesk/preparation/preparation_queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::import {
namespace {

namespace fs = std::filesystem;
using test::MonitoredLibrary;
using Kind = MonitoredSourceService::Outcome::Kind;
using CaptureProblem = MonitoredSourceService::CaptureProblem;

// The digest covers the bytes of the text without a terminating zero, so a file written from the
// same literal gets the same hash. That hash names a version in the catalog rows and in the object
// store alike.
QString shaOfText(std::string_view text) {
  return QString::fromStdString(sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

// Gives these tests a suite name of their own; folder, catalog, clock and helpers such as
// process() and fileRow() come from the shared fixture.
class MonitoredSourceServiceTest : public MonitoredLibrary {};

TEST_F(MonitoredSourceServiceTest, CaptureReadsAPlainFileInsideItsFolderWithItsIdentity) {
  write("sub/book.md", "# A book\n");
  const fs::path file = folder_ / "sub/book.md";
  struct stat status {};
  ASSERT_EQ(::lstat(file.c_str(), &status), 0);

  // The folder is passed with and without a trailing slash, because the inside-the-folder check
  // must not depend on how the caller spells the path.
  for (const fs::path& folder : {folder_, fs::path(folder_.string() + "/")}) {
    auto result = MonitoredSourceService::capture(file, folder);
    ASSERT_TRUE(std::holds_alternative<MonitoredSourceService::Capture>(result));
    const auto& got = std::get<MonitoredSourceService::Capture>(result);
    EXPECT_EQ(got.sha256, shaOfText("# A book\n"));
    EXPECT_EQ(got.size, 9);
    // The identity must be spelled exactly as the monitor spells it, since both are compared as
    // strings with monitored_file.resource_id.
    EXPECT_EQ(got.resourceID, FolderMonitor::resourceID(status.st_dev, status.st_ino));
    // Nanoseconds are cut down to milliseconds, not rounded: 12 s and 345,678,901 ns give 12,345
    // ms.
    EXPECT_EQ(got.modifiedAt.toMSecsSinceEpoch(),
              qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000);
  }

  fs::create_directories(root_ / "Books2");
  std::ofstream(root_ / "Books2/sibling.md") << "elsewhere";
  std::ofstream(root_ / "empty.md");
  struct Case {
    fs::path file;
    CaptureProblem problem;
  };
  const Case cases[] = {
      {root_ / "Books2/sibling.md", CaptureProblem::outsideFolder},
      {root_ / "empty.md", CaptureProblem::empty},  // refused as empty before its place is looked at
      {folder_ / "gone.md", CaptureProblem::missing},
  };
  for (const Case& c : cases) {
    auto result = MonitoredSourceService::capture(c.file, folder_);
    // ASSERT rather than EXPECT, because std::get on the other alternative would throw and hide
    // which file went wrong.
    ASSERT_TRUE(std::holds_alternative<CaptureProblem>(result)) << c.file;
    EXPECT_EQ(std::get<CaptureProblem>(result), c.problem) << c.file;
  }
}

// One limit: a file the import keeps is one the engine prepares, and one it refuses is told by
// its size.
TEST_F(MonitoredSourceServiceTest, CaptureTakesTheLargestBookTheEnginePreparesAndNoMore) {
  // The build breaks as soon as one of the three limits is changed alone. Otherwise the import
  // could keep a book that its preparation is bound to refuse.
  static_assert(captureLimit == static_cast<std::int64_t>(engine::kMaxBookBytes));
  static_assert(EPUBFolder::archiveLimit == engine::kMaxBookBytes);
  // Sparse files: only the one that is captured is ever read.
  const auto sized = [&](const char* name, off_t size) {
    const fs::path path = folder_ / name;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    // Growing an empty file with ftruncate sets its length and leaves a hole that reads as zeros,
    // so 200 MiB needs next to no disk space.
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return path;
  };
  // One byte over the limit: 200 × 1,048,576 is 209,715,200, and this file has 209,715,201.
  auto over = MonitoredSourceService::capture(sized("over.epub", 209'715'201), folder_);
  ASSERT_TRUE(std::holds_alternative<CaptureProblem>(over));
  EXPECT_EQ(std::get<CaptureProblem>(over), CaptureProblem::tooLarge);
  EXPECT_EQ(describe(CaptureProblem::tooLarge), QStringLiteral("The file is larger than 200 MB, too large for a book."));
  // Exactly the limit is still accepted, so the comparison is inclusive. The file is all zeros
  // under an .epub name and is captured all the same: capture judges place, size and stability,
  // not whether the content is a book.
  auto limit = MonitoredSourceService::capture(sized("limit.epub", 209'715'200), folder_);
  ASSERT_TRUE(std::holds_alternative<MonitoredSourceService::Capture>(limit));
  EXPECT_EQ(std::get<MonitoredSourceService::Capture>(limit).size, 209'715'200);
}

// Of the three readers, GONE has the highest number but is removed, so NEW with 5 wins over OLD
// with 1, and the first preparation must carry the options for x4.
TEST_F(MonitoredSourceServiceTest, NewFileBecomesAFollowedBookPreparedForTheLatestReader) {
  addReader("OLD", "x3", 1);
  addReader("NEW", "x4", 5);
  addReader("GONE", "x3", 9, /*removed=*/true);
  write("shelf/my_novel.md", "# Chapter\n\nText.\n");
  const QString id = fileRow("shelf/my_novel.md");

  const Outcome added = process("shelf/my_novel.md", id);
  ASSERT_EQ(added.kind, Kind::added);
  ASSERT_TRUE(added.jobId);
  const QString sha = shaOfText("# Chapter\n\nText.\n");

  const auto book = row<BookRecord>(added.id);
  ASSERT_TRUE(book);
  // The title comes from the file name: the folder and the extension are dropped and the
  // underscore becomes a space.
  EXPECT_EQ(book->title, "my novel");
  EXPECT_EQ(book->currentSource, sha);
  EXPECT_FALSE(book->onReaders);
  EXPECT_FALSE(book->onReadersAt);
  EXPECT_TRUE(objects_->contains(library::ObjectStore::Kind::originals, sha.toStdString()));
  const auto journal = all<LibraryOpRecord>();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].summary, "Added “my novel” from a monitored folder");

  const auto file = row<MonitoredFileRecord>(id);
  EXPECT_EQ(file->role, Role::follow);
  EXPECT_EQ(file->bookId, added.id);
  // Accepted is the version the book took from this file, observed is the one last seen in it.
  // They agree here because a new book accepts its first version at once, without a candidate.
  EXPECT_EQ(file->acceptedSha256, sha);
  EXPECT_EQ(file->observedSha256, sha);
  EXPECT_EQ(file->size, 17);
  EXPECT_TRUE(file->resourceId && file->modifiedAt);
  // The revision counts new versions of a followed file, so the import itself leaves it at 0 and
  // the first candidate raises it to 1.
  EXPECT_EQ(file->revision, 0);

  const auto job = row<JobRecord>(*added.jobId);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->title, "Preparing “my novel”");
  EXPECT_EQ(job->bookId, added.id);
  const auto params = preparation::PreparationQueue::Params::fromJson(job->params);
  ASSERT_TRUE(params);
  EXPECT_EQ(params->options, MonitoredSourceService::preparationOptions(QStringLiteral("x4")));

  // The bytes now equal the accepted version, so a repeated pass over the folder must neither add
  // a second book nor queue anything for it.
  EXPECT_EQ(process("shelf/my_novel.md", id), Outcome::unchanged());
  EXPECT_EQ(count("SELECT COUNT(*) FROM book"), 1);
}

// Each book has a current source (v2) and an earlier one (v1). Holding the current source of an
// unfollowed book links the file; holding an earlier one makes it a copy, with a note offering the
// link while nothing follows that book yet.
TEST_F(MonitoredSourceServiceTest, FileWithoutABookIsTiedToTheBookItHolds) {
  addBook("ALPHA", "Alpha", "alpha v2");
  addSource("ALPHA", "alpha v1");
  addBook("BETA", "Beta", "beta v2");
  addSource("BETA", "beta v1");
  const QString earlierBeta = "The same file as an earlier version of “Beta”. Link it to follow that book.";

  struct Case {
    const char* file;
    const char* text;
    Outcome outcome;
    std::optional<QString> error;
    Role role;
  };
  // In order: the first file takes up Alpha, so later copies of Alpha are plain copies.
  const Case cases[] = {
      {"a.md", "alpha v2", Outcome::linked("ALPHA"), std::nullopt, Role::follow},
      {"b.md", "alpha v2", Outcome::duplicate("ALPHA"), std::nullopt, Role::duplicate},
      {"c.md", "alpha v1", Outcome::duplicate("ALPHA"), std::nullopt, Role::duplicate},
      {"d.md", "beta v1", Outcome::duplicate("BETA"), earlierBeta, Role::duplicate},
  };
  for (const Case& c : cases) {
    write(c.file, c.text);
    const QString id = fileRow(c.file);
    EXPECT_EQ(process(c.file, id), c.outcome) << c.file;
    const auto file = row<MonitoredFileRecord>(id);
    EXPECT_EQ(file->role, c.role) << c.file;
    EXPECT_EQ(file->error, c.error) << c.file;
    // A copy has no accepted version, since its book takes nothing from it; the hash is set for
    // the following file alone.
    EXPECT_EQ(file->acceptedSha256, c.role == Role::follow ? std::optional(shaOfText(c.text)) : std::nullopt) << c.file;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM book"), 2);

  // A copy that is edited says so, and stops saying so once it holds its book again.
  const auto copy = database_.writer->read([](DatabaseConnection& c) {
    return *c.fetchValue<QString>("SELECT id FROM monitored_file WHERE path = 'b.md'");
  });
  write("b.md", "alpha, edited");
  // An edited copy matches no source any more, yet it stays tied to Alpha through its row. It
  // becomes neither a new book nor a candidate for Alpha; the user is asked to choose.
  EXPECT_EQ(process("b.md", copy), Outcome::duplicate("ALPHA"));
  EXPECT_EQ(row<MonitoredFileRecord>(copy)->error,
            "This copy of a followed book changed. Follow it instead, or import it as a separate book.");
  write("b.md", "alpha v2");
  EXPECT_EQ(process("b.md", copy), Outcome::duplicate("ALPHA"));
  EXPECT_EQ(row<MonitoredFileRecord>(copy)->error, std::nullopt);
}

TEST_F(MonitoredSourceServiceTest, FollowedFileChangesBecomeOneCandidateAtATime) {
  write("book.md", "version 1");
  const QString id = fileRow("book.md");
  const Outcome added = process("book.md", id);
  ASSERT_EQ(added.kind, Kind::added);

  write("book.md", "version 2");
  const Outcome first = process("book.md", id);
  ASSERT_EQ(first.kind, Kind::candidate);
  auto candidate = row<MonitoredCandidateRecord>(first.id);
  ASSERT_TRUE(candidate);
  EXPECT_EQ(candidate->state, MonitoredCandidateRecord::State::preparing);
  EXPECT_EQ(candidate->bookId, added.id);
  EXPECT_EQ(candidate->sourceSha256, shaOfText("version 2"));
  // The candidate remembers which source the book had when it was recorded, so that publishing can
  // tell whether the book moved on in the meantime.
  EXPECT_EQ(candidate->expectedSource, shaOfText("version 1"));
  EXPECT_EQ(candidate->revision, 1);
  EXPECT_EQ(candidate->folderGeneration, 1);
  // process() records the candidate without preparing it; that is left to settle(), so no attempt
  // has been counted yet.
  EXPECT_EQ(candidate->attempts, 0);
  EXPECT_TRUE(row<OriginalRecord>(shaOfText("version 2")));
  EXPECT_TRUE(objects_->contains(library::ObjectStore::Kind::originals, shaOfText("version 2").toStdString()));
  EXPECT_EQ(row<BookRecord>(added.id)->currentSource, shaOfText("version 1"));  // not before it is prepared

  // The same version again is the same candidate, and nothing is written.
  const auto before = row<MonitoredFileRecord>(id);
  // Moving the clock makes a needless rewrite visible: a time stamped during the second call would
  // differ from the row read before it.
  clock_.setNow(clock_.now().addSecs(60));
  EXPECT_EQ(process("book.md", id), first);
  EXPECT_EQ(row<MonitoredFileRecord>(id), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM monitored_candidate"), 1);

  write("book.md", "version 3");
  const Outcome second = process("book.md", id);
  ASSERT_EQ(second.kind, Kind::candidate);
  EXPECT_NE(second.id, first.id);
  // A file has at most one preparing candidate. Without this step the older version 2 could finish
  // late and replace version 3 as the book's source.
  EXPECT_EQ(row<MonitoredCandidateRecord>(first.id)->state, MonitoredCandidateRecord::State::superseded);
  // Traced through: version 1 leaves 0, version 2 makes it 1, the repeated version 2 keeps it, and
  // version 3 makes it 2.
  EXPECT_EQ(row<MonitoredFileRecord>(id)->revision, 2);

  // Back to the accepted version: the pending one is dropped and the file's note cleared.
  execute("UPDATE monitored_file SET error = 'old news'");
  write("book.md", "version 1");
  EXPECT_EQ(process("book.md", id), Outcome::unchanged());
  EXPECT_EQ(row<MonitoredCandidateRecord>(second.id)->state, MonitoredCandidateRecord::State::superseded);
  EXPECT_EQ(row<MonitoredFileRecord>(id)->error, std::nullopt);

  // An earlier version of its own book is no conflict.
  addSource(added.id, "version 0");
  write("book.md", "version 0");
  // The source already belongs to this very book, so the clash check must ask whose source it is,
  // not merely whether the library knows the hash.
  EXPECT_EQ(process("book.md", id).kind, Kind::candidate);
}

TEST_F(MonitoredSourceServiceTest, NewVersionThatClashesWithAnotherBookIsRefusedWithItsReason) {
  addBook("OTHER", "Other", "the other book");
  const QString collision = shaOfText("collides on a reader");
  // A source whose reader id equals the first 16 digits of the new version's hash.
  const QString lookalike = collision.left(16) + QString(48, QLatin1Char('0'));
  database_.writer->write([&](DatabaseConnection& c) {
    c.insert(OriginalRecord{lookalike, 1, "x.md", "Markdown", clock_.now(), {}, {}, {}});
    c.insert(BookSourceRecord{lookalike, "OTHER", collision.left(16), clock_.now()});
  });

  struct Case {
    const char* text;
    QString error;
  };
  const Case cases[] = {
      {"the other book", "Its new version is the same file as another book in your library."},
      {"collides on a reader", "Its new version can’t be told apart from another book on a reader."},
  };
  write("mine.md", "my own book");
  const QString id = fileRow("mine.md");
  ASSERT_EQ(process("mine.md", id).kind, Kind::added);
  for (const Case& c : cases) {
    write("mine.md", c.text);
    // The second round also shows that a refusal isn't final: the file is classified afresh on its
    // next change and gets the reason that fits the new bytes.
    EXPECT_EQ(process("mine.md", id), Outcome::conflict()) << c.text;
    const auto file = row<MonitoredFileRecord>(id);
    EXPECT_EQ(file->error, c.error);
    EXPECT_EQ(file->role, Role::follow);
    EXPECT_EQ(file->acceptedSha256, shaOfText("my own book"));
    // The observed hash moves on although the version is refused, while the accepted one and the
    // revision stay, so the book keeps its own source.
    EXPECT_EQ(file->observedSha256, shaOfText(c.text));
    EXPECT_EQ(file->revision, 0);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM monitored_candidate"), 0);
}

TEST_F(MonitoredSourceServiceTest, BooksInTheTrashSuppressTheirFilesUntilTheyAreBack) {
  const QString trashed = addBook("TRASHED", "Trashed", "trashed text");
  execute("UPDATE book SET trashed_at = '2026-02-01 00:00:00.000' WHERE id = 'TRASHED'");
  write("t.md", "trashed text");
  const QString loose = fileRow("t.md");
  // The loose file has no book yet and is matched by its bytes. A trashed book still counts as
  // known, otherwise its file would come back as a new book.
  EXPECT_EQ(process("t.md", loose), Outcome::suppressed());
  EXPECT_TRUE(row<BookRecord>(QStringLiteral("TRASHED"))->trashedAt);  // not brought back
  EXPECT_EQ(row<MonitoredFileRecord>(loose)->role, Role::suppressed);

  // Back from the Trash: followed again; never accepted, so its bytes are a new version.
  execute("UPDATE book SET trashed_at = NULL");
  const Outcome back = process("t.md", loose);
  ASSERT_EQ(back.kind, Kind::candidate);
  // Expected source and new version are the same hash here. What makes it a candidate is the
  // missing accepted version, not a difference from the book's current source.
  EXPECT_EQ(row<MonitoredCandidateRecord>(back.id)->expectedSource, trashed);
  EXPECT_EQ(row<MonitoredFileRecord>(loose)->role, Role::follow);

  write("f.md", "followed text");
  const QString followed = fileRow("f.md");
  const Outcome added = process("f.md", followed);
  execute("UPDATE book SET removed_at = '2026-02-01 00:00:00.000' WHERE id = '" + added.id.toStdString() + "'");
  EXPECT_EQ(process("f.md", followed), Outcome::suppressed());
  EXPECT_EQ(row<MonitoredFileRecord>(followed)->role, Role::suppressed);
  execute("UPDATE book SET removed_at = NULL");
  // Unlike t.md, this file had its version accepted before the book was removed, so on its return
  // the bytes match and nothing needs preparing.
  EXPECT_EQ(process("f.md", followed), Outcome::unchanged());
  EXPECT_EQ(row<MonitoredFileRecord>(followed)->role, Role::follow);
}

TEST_F(MonitoredSourceServiceTest, IgnoredAndUnknownFilesAreLeftAlone) {
  write("x.md", "some bytes");
  // A row can vanish between capture and processing; an id the catalog doesn't know is answered
  // with ignored, not with an error or a new book.
  EXPECT_EQ(process("x.md", "NO-SUCH-FILE"), Outcome::ignored());
  const QString id = fileRow("x.md");
  execute("UPDATE monitored_file SET role = 'ignored'");
  const auto before = row<MonitoredFileRecord>(id);
  EXPECT_EQ(process("x.md", id), Outcome::ignored());
  EXPECT_EQ(row<MonitoredFileRecord>(id), before);
  // Counts can't be negative, so a sum of 0 proves that neither a book nor an original was
  // written.
  EXPECT_EQ(count("SELECT COUNT(*) FROM book") + count("SELECT COUNT(*) FROM original"), 0);

  // A book file whose extension the import table lacks is stored as HTML.
  write("page.weird", "<p>hello</p>");
  const Outcome added = process("page.weird", fileRow("page.weird"));
  ASSERT_EQ(added.kind, Kind::added);
  EXPECT_EQ(row<OriginalRecord>(shaOfText("<p>hello</p>"))->format, "HTML");
}

TEST_F(MonitoredSourceServiceTest, AKillAsANewBookIsQueuedLeavesItWithItsPreparationOrLeavesNothing) {
  test::KilledAtQueueing killed;
  jobs = &killed;
  write("novel.md", "# Novel\n\nText.\n");
  const QString id = fileRow("novel.md");
  // Calls the service directly so that the exception thrown at queueing comes out of the awaited
  // task, ending the call at that point as a kill would.
  EXPECT_THROW(test::await(service().process(captured("novel.md"), id)), test::KilledAtQueueing::Killed);

  EXPECT_EQ(count("SELECT COUNT(*) FROM book"), 1);
  // The join finds a queued job only if it names an existing book. A book committed before its job
  // would give 0 here and would sit in the library unprepared.
  EXPECT_EQ(count("SELECT COUNT(*) FROM job j JOIN book b ON b.id = j.book_id AND j.state = 'queued'"), 1);
  EXPECT_EQ(row<MonitoredFileRecord>(id)->role, Role::follow);
}

// Of four books just LEFT qualifies: TRASHED isn't live, PREPARED has an edition of its source,
// and FAILED has a job.
TEST_F(MonitoredSourceServiceTest, TheOpeningQueuesBooksLeftWithNeitherJobNorCopy) {
  const QString left = addBook("LEFT", "Left behind", "# Left");  // as an earlier version could leave it
  addBook("TRASHED", "In the Trash", "# Trashed");
  execute("UPDATE book SET trashed_at = '2026-03-01 09:00:00.000' WHERE id = 'TRASHED'");
  const QString prepared = addBook("PREPARED", "Prepared", "# Prepared");
  database_.writer->write([&](DatabaseConnection& c) {
    c.insert(library::testrows::edition("E1", prepared, "key", QString(64, QLatin1Char('e')), clock_.now()));
  });
  addBook("FAILED", "Refused", "# Refused");
  ASSERT_TRUE(rows_->queue("FAILED", std::nullopt, MonitoredSourceService::preparationOptions(std::nullopt), "t"));
  // A failed job still counts as a job, so a refused book isn't queued again at every opening. The
  // update hits every job row and therefore has to come before queueUnprepared() adds LEFT's.
  execute("UPDATE job SET state = 'failed'");

  const std::vector<QString> queued = test::await(service().queueUnprepared());
  ASSERT_EQ(queued.size(), 1u);
  const auto job = row<JobRecord>(queued[0]);
  EXPECT_EQ(job->bookId, "LEFT");
  EXPECT_EQ(job->title, "Preparing “Left behind”");
  EXPECT_EQ(preparation::PreparationQueue::Params::fromJson(job->params)->source, left);
  // The job queued by the first call now excludes LEFT as well, so repeating the opening adds no
  // second preparation.
  EXPECT_TRUE(test::await(service().queueUnprepared()).empty());
}

}  // namespace
}  // namespace vesk::import
