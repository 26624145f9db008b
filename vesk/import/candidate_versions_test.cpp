// Candidate versions against a real catalog: published after the real engine stored a pack,
// failed with the engine's reason, published at once from an existing copy, refused or
// superseded when something moved on, and recovered at start.
#include "vesk/import/monitored_source_service.h"

#include "tests/support/epub/epub_builder.h"
#include "base/sha256.h"
#include "vesk/database/job_record.h"
#include "vesk/database/library_op_record.h"
#include "vesk/database/source_transition_record.h"
#include "vesk/import/monitored_source_service_test_library.h"
#include "vesk/library/durable_file.h"
#include "vesk/library/preparation_key.h"
#include "vesk/preparation/compiler.h"
#include "vesk/preparation/preparation_queue.h"

#include <QDeadlineTimer>

namespace vesk::import {
namespace {

namespace fs = std::filesystem;
using test::await;
using Kind = MonitoredSourceService::Outcome::Kind;
using State = MonitoredCandidateRecord::State;

// Expected hashes in these tests are worked out from the file's own bytes, never read back from
// the service, so a comparison with a catalog row checks what the service stored.
QString shaOf(std::span<const std::uint8_t> bytes) { return QString::fromStdString(sha256Hex(bytes)); }
QString shaOf(std::string_view text) {
  return shaOf(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Fixture with two ways to run. A test that calls useRealQueue swaps the real queue in through the
// inherited `jobs`; a test that doesn't keeps what the base class set up and reaches publish, fail
// or an existing edition without the engine.
class CandidateVersionsTest : public test::MonitoredLibrary {
 protected:
  // The real queue and engine on this thread; the queue's pump starts with `startQueue`.
  void useRealQueue() {
    queueClock_.setSleepsPassAtOnce(true);  // preparation delays pass at once
    queue_ = std::make_unique<preparation::PreparationQueue>(database_, *objects_,
                                                             preparation::Compiler::background(),
                                                             queueClock_);
    // The adapter holds on to the queue and `jobs` points into this optional, so the queue has to
    // exist first and the adapter has to stay in place while the service may use it.
    queueJobs_.emplace(*queue_);
    jobs = &*queueJobs_;
  }
  // Kept apart from useRealQueue so that a test can pile up jobs before anything runs. It may be
  // called again to start a queue that has stopped.
  void startQueue() { QCoro::waitFor(queue_->start()); }

  // Jobs a test didn't wait for (a book's first copy) end first, the pump stops and the queue's
  // last catalog reads come back, so that nothing of it is still on its way when the test ends.
  void TearDown() override {
    if (queue_ && queue_->isEnabled()) {
      // Both open states count: a job that is still queued would otherwise be picked up while the
      // fixture is being taken apart.
      const auto open = database_.writer->read([](DatabaseConnection& c) {
        return c.fetchValues<QString>("SELECT id FROM job WHERE state IN ('queued', 'running')");
      });
      QCoro::waitFor(queue_->wait(std::vector<QString>(open.begin(), open.end())));
      // The pump runs on this thread and can only come to its end if events are handled here. The
      // limit of 60 seconds turns a pump that never stops into a finished loop instead of a hung
      // test run.
      const QDeadlineTimer deadline(60'000);
      while (queue_->isPumping() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    // The adapter was built on the queue, so it goes first. Both resets do nothing in a test that
    // never called useRealQueue.
    queueJobs_.reset();
    queue_.reset();
    // The catalog's thread answers in order: once this read is back, so are the queue's own
    // (a waiter's check), and their answers wait in this thread's events.
    database_.writer->read([](DatabaseConnection&) { return 0; });
    // Delivers those waiting answers now, while the base class still has everything they may
    // touch.
    QCoreApplication::processEvents();
    MonitoredLibrary::TearDown();
  }

  // A followed file with a first version, then changed: answers the file and the candidate.
  std::pair<QString, QString> changedFile(const std::string& name, std::string_view first, std::string_view second) {
    // The order matters: the row has to exist before the first process call, and the second call
    // has to see the same name and row with other bytes, since that is what makes it a candidate
    // and not a new book. The checks are EXPECT because ASSERT can't be used in a function that
    // returns a value; a wrong kind is reported and the test goes on.
    write(name, first);
    const QString file = fileRow(name);
    const Outcome added = process(name, file);
    EXPECT_EQ(added.kind, Kind::added);
    write(name, second);
    const Outcome candidate = process(name, file);
    EXPECT_EQ(candidate.kind, Kind::candidate);
    return {file, candidate.id};
  }

  // Dereferences both the row and its book without a check, so it may only be called for a file
  // that has already been added.
  QString bookOf(const QString& file) { return *row<MonitoredFileRecord>(file)->bookId; }

  // An edition of `source` under the key a settle looks for, its pack stored or not.
  EditionRecord edition(const QString& source, bool packStored) {
    // The key is made of the options for no known reader plus the current engine's fonts and
    // build. Change one of them here and the settle would look under another key, miss this
    // edition and turn to a job.
    const library::PrepareOptions options = MonitoredSourceService::preparationOptions(std::nullopt);
    const library::EngineIdentity engine = library::EngineIdentity::current();
    const std::string pack = "pack of " + source.toStdString();
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(pack.data()), pack.size());
    EditionRecord e;
    e.id = ImportService::newId();
    e.sourceSha256 = source;
    e.preparationKey = library::preparationKey(options, engine.fontSet, engine.build);
    e.profileId = options.profile;
    e.options = QString::fromUtf8(options.toJson());
    e.fontSet = engine.fontSet;
    e.compiler = engine.build;
    // When the pack isn't stored, the row still names the hash of its bytes. The catalog then
    // claims a finished edition whose pack the object store can't supply, which is the case a
    // settle must notice.
    e.packSha256 = packStored ? QString::fromStdString(objects_->put(bytes, library::ObjectStore::Kind::packs))
                              : shaOf(pack);
    e.packSize = qint64(pack.size());
    e.preparedAt = clock_.now();
    database_.writer->write([&](DatabaseConnection& c) { c.insert(e); });
    return e;
  }

  // Declared in order of dependence. Members are destroyed in reverse, so even without TearDown
  // the adapter would go before the queue and the queue before its clock.
  ManualClock queueClock_;
  std::unique_ptr<preparation::PreparationQueue> queue_;
  std::optional<QueuePreparation> queueJobs_;
};

// Follows one update from end to end: capture, candidate, engine job, publication, and then each
// record that publication has to leave consistent with the others.
TEST_F(CandidateVersionsTest, ChangedFileBecomesTheBooksSourceOnceItsPackIsStored) {
  useRealQueue();
  startQueue();
  const auto first = vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", "<p>The first version.</p>").build();
  // Title, author and language change along with the chapter, so the test can tell whether the
  // book's details are taken from the new version as well as its source.
  const auto second = vesk::test::EpubBuilder()
                          .metadata("<dc:title>Second Edition</dc:title><dc:creator>Jane Austen</dc:creator>"
                                    "<dc:language>en-GB</dc:language>"
                                    "<dc:identifier id=\"uid\">urn:uuid:0000-test</dc:identifier>")
                          .chapter("c1", "c1.xhtml", "<p>The second version, with more to say.</p>")
                          .build();
  write("novel.epub", first);
  const QString file = fileRow("novel.epub");
  const Outcome added = process("novel.epub", file);
  ASSERT_EQ(added.kind, Kind::added);
  ASSERT_TRUE(added.jobId);
  // Lets the first version's job finish before the file changes, so its result can't be mistaken
  // for that of the update.
  jobs->wait({*added.jobId}, {});
  EXPECT_EQ(row<JobRecord>(*added.jobId)->state, JobRecord::State::complete);

  write("novel.epub", second);
  const Outcome candidate = process("novel.epub", file);
  ASSERT_EQ(candidate.kind, Kind::candidate);
  // An hour passes between capture and settle. The times compared with clock_.now() below can
  // therefore only match if they were written on publication and not carried over from the import.
  clock_.setNow(clock_.now().addSecs(3600));
  EXPECT_TRUE(await(service().settle(candidate.id)));

  const QString from = shaOf(first), to = shaOf(second);
  const auto book = row<BookRecord>(added.id);
  EXPECT_EQ(book->currentSource, to);
  EXPECT_EQ(book->title, "Second Edition");
  EXPECT_EQ(book->updatedAt, clock_.now());

  const auto published = row<MonitoredCandidateRecord>(candidate.id);
  EXPECT_EQ(published->state, State::published);
  EXPECT_EQ(published->error, std::nullopt);
  EXPECT_EQ(published->attempts, 1);
  ASSERT_TRUE(published->jobId);
  // The job is named while the book still has its old title, whereas the journal line checked
  // further down is written with the new one, “Second Edition”.
  EXPECT_EQ(row<JobRecord>(*published->jobId)->title, "Preparing the update to “A Test Book”");

  const auto transitions = all<SourceTransitionRecord>();
  ASSERT_EQ(transitions.size(), 1u);
  EXPECT_EQ(transitions[0].bookId, added.id);
  EXPECT_EQ(transitions[0].fromSha256, from);
  EXPECT_EQ(transitions[0].toSha256, to);
  EXPECT_EQ(transitions[0].origin, "monitor");
  EXPECT_EQ(transitions[0].review, "{}");
  EXPECT_EQ(transitions[0].candidateId, candidate.id);
  EXPECT_EQ(transitions[0].at, clock_.now());

  const auto source = row<BookSourceRecord>(to);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->bookId, added.id);
  // The id used on devices is the first 16 hex digits of the source's hash, so it changes with
  // each version.
  EXPECT_EQ(source->deviceBookId, to.left(16));

  const auto monitored = row<MonitoredFileRecord>(file);
  EXPECT_EQ(monitored->acceptedSha256, to);
  EXPECT_EQ(monitored->error, std::nullopt);
  // Reads just the newest entry, because adding the book may have written entries of its own.
  const auto journal = database_.writer->read([](DatabaseConnection& c) {
    return c.fetchAll<LibraryOpRecord>("SELECT * FROM library_op ORDER BY seq DESC LIMIT 1");
  });
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].kind, "monitor");
  EXPECT_EQ(journal[0].summary, "Updated “Second Edition” from novel.epub");

  // The same version seen again is the accepted one now.
  EXPECT_EQ(process("novel.epub", file), Outcome::unchanged());
}

TEST_F(CandidateVersionsTest, VersionTheEngineRefusesFailsWithItsReasonAndTheEarlierOneStays) {
  useRealQueue();
  startQueue();
  const auto good = vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", "<p>Readable.</p>").build();
  write("book.epub", good);
  const QString file = fileRow("book.epub");
  const Outcome added = process("book.epub", file);
  jobs->wait({*added.jobId}, {});
  // Plain text under an .epub name still becomes a candidate: capturing doesn't judge the content,
  // and the refusal comes only once the version is settled.
  write("book.epub", "this is no EPUB at all");
  const Outcome candidate = process("book.epub", file);
  ASSERT_EQ(candidate.kind, Kind::candidate);

  EXPECT_FALSE(await(service().settle(candidate.id)));
  const auto failed = row<MonitoredCandidateRecord>(candidate.id);
  EXPECT_EQ(failed->state, State::failed);
  // Stops the test here if either value is absent, because both are dereferenced in the lines that
  // follow.
  ASSERT_TRUE(failed->error && failed->jobId);
  // The reason on the candidate is the job's own text, unchanged. The file's message below puts a
  // sentence in front of the same text.
  EXPECT_EQ(failed->error, row<JobRecord>(*failed->jobId)->error);
  EXPECT_EQ(row<MonitoredFileRecord>(file)->error,
            "The latest version couldn’t be prepared, so the earlier one is kept: " + *failed->error);
  EXPECT_EQ(row<BookRecord>(added.id)->currentSource, shaOf(good));
  EXPECT_EQ(all<SourceTransitionRecord>().size(), 0u);

  // Captured again, as every opening does: the refused version is not tried again.
  const qint64 jobs = count("SELECT COUNT(*) FROM job");
  // Wipes the message so that finding it again below proves that process wrote it back from the
  // failed candidate, and that it isn't merely left over.
  execute("UPDATE monitored_file SET error = NULL");
  EXPECT_EQ(process("book.epub", file), Outcome::conflict());
  EXPECT_EQ(all<MonitoredCandidateRecord>().size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM job"), jobs);
  EXPECT_EQ(row<MonitoredFileRecord>(file)->error,
            "The latest version couldn’t be prepared, so the earlier one is kept: " + *failed->error);
}

// A full disk says nothing about the version itself, so the settle answers false but the candidate
// stays in preparing, where a later settle can take it up again.
TEST_F(CandidateVersionsTest, AVersionWhoseCopyFoundTheDiskFullIsNotFailedAndPublishesWhenTriedAgain) {
  useRealQueue();
  startQueue();
  const auto [file, candidate] = changedFile("novel.md", "# Novel\n\nFirst.", "# Novel\n\nSecond.");
  const auto open = database_.writer->read([](DatabaseConnection& c) {
    return c.fetchValues<QString>("SELECT id FROM job WHERE state IN ('queued', 'running')");
  });
  // The book's first copy has to be finished before the fault is set, or its own pack would run
  // into it too.
  QCoro::waitFor(queue_->wait(std::vector<QString>(open.begin(), open.end())));

  // Fails only files whose name starts with “packs-”, with ENOSPC; 0 lets every other write
  // through, so the catalog and the stored sources keep working.
  library::setWriteFault([](const fs::path& path) { return path.filename().string().starts_with("packs-") ? ENOSPC : 0; });
  EXPECT_FALSE(await(service().settle(candidate)));
  // Lifted before anything else happens, since the retry below has to be able to store its pack.
  library::setWriteFault({});
  EXPECT_EQ(row<MonitoredCandidateRecord>(candidate)->state, State::preparing);
  EXPECT_FALSE(row<MonitoredFileRecord>(file)->error);

  startQueue();  // as the next opening does
  EXPECT_TRUE(await(service().settle(candidate)));
  EXPECT_EQ(row<BookRecord>(bookOf(file))->currentSource, shaOf("# Novel\n\nSecond."));
}

// An edition that is already in the catalog spares the job, yet its pack must really be there. For
// book1.md the source moves to the hash of “book1.md v2”; for book2.md, whose pack is missing, it
// stays at “book2.md v1” and the candidate fails with a general reason, as no job exists to give
// one.
TEST_F(CandidateVersionsTest, ExistingCopyPublishesWithoutAJobAndAMissingPackFails) {
  struct Case {
    bool packStored;
    bool published;
    std::optional<QString> error;
  };
  const Case cases[] = {
      {true, true, std::nullopt},
      {false, false, QStringLiteral("Its new version couldn’t be prepared.")},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "book" + std::to_string(++n) + ".md";
    const auto [file, candidate] = changedFile(name, name + " v1", name + " v2");
    // Has to come before the settle, which decides between an existing copy and a job by looking
    // for this row.
    edition(shaOf(name + " v2"), c.packStored);
    EXPECT_EQ(await(service().settle(candidate)), c.published) << name;
    const auto settled = row<MonitoredCandidateRecord>(candidate);
    EXPECT_EQ(settled->state, c.published ? State::published : State::failed) << name;
    EXPECT_EQ(settled->jobId, std::nullopt) << name;
    // An attempt is counted for each settle, even though neither case started a job.
    EXPECT_EQ(settled->attempts, 1) << name;
    EXPECT_EQ(settled->error, c.error) << name;
    EXPECT_EQ(row<BookRecord>(bookOf(file))->currentSource, shaOf(name + (c.published ? " v2" : " v1"))) << name;
  }
}

TEST_F(CandidateVersionsTest, SettlesOfOneCandidateShareOneJobAndOnlyOnePublishes) {
  useRealQueue();  // not started: both settles wait on the same queued job
  const auto first = vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", "<p>One.</p>").build();
  const auto second = vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", "<p>Two.</p>").build();
  write("twice.epub", first);
  const QString file = fileRow("twice.epub");
  ASSERT_EQ(process("twice.epub", file).kind, Kind::added);
  write("twice.epub", second);
  const Outcome candidate = process("twice.epub", file);

  // Neither call is awaited yet, so both are under way at once and have to find each other's work
  // through the catalog.
  auto a = service().settle(candidate.id);
  auto b = service().settle(candidate.id);
  const QDeadlineTimer deadline(60'000);
  // Two attempts mean that both settles have got past their start, and only then is the number of
  // jobs worth checking. There is a single candidate row, so the query needs no WHERE.
  while (count("SELECT attempts FROM monitored_candidate") < 2 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  // The title filter leaves out the job for the book's first copy, which is queued as well.
  EXPECT_EQ(count("SELECT COUNT(*) FROM job WHERE title LIKE 'Preparing the update%'"), 1);

  startQueue();
  const bool publishedA = await(std::move(a));
  const bool publishedB = await(std::move(b));
  // Exactly one may answer true, but which one is left open. The other finds the candidate already
  // published and must not add a second transition.
  EXPECT_NE(publishedA, publishedB);
  EXPECT_EQ(row<MonitoredCandidateRecord>(candidate.id)->state, State::published);
  EXPECT_EQ(row<MonitoredCandidateRecord>(candidate.id)->attempts, 2);
  EXPECT_EQ(all<SourceTransitionRecord>().size(), 1u);
}

// Each case lets one thing change between capture and publish, then calls publish directly with an
// empty edition, so no preparation is involved. Whatever moved on wins, and the book must never
// end up on the candidate's version.
TEST_F(CandidateVersionsTest, PublishingRefusesWhatMovedOnMeanwhile) {
  const std::string anotherBook = "Its new version is the same file as another book in your library.";
  struct Case {
    const char* what;
    // Run after the candidate exists. It gets the ids of the file and its book and the hash of the
    // candidate's version.
    std::function<void(const QString& file, const QString& book, const QString& version)> meanwhile;
    State state;
    std::optional<QString> error;
    // True only where publish is also expected to empty the file's observedSha256; in the other
    // cases the file's row has to come out untouched.
    bool observedCleared = false;
  };
  const Case cases[] = {
      {"folder paused", [&](auto&, auto&, auto&) { execute("UPDATE monitored_folder SET enabled = 0, generation = generation + 1"); },
       State::superseded, std::nullopt},
      {"folder resumed at a later generation",
       [&](auto&, auto&, auto&) { execute("UPDATE monitored_folder SET generation = generation + 2"); },
       State::superseded, std::nullopt},
      {"file changed again",
       [&](const QString& f, auto&, auto&) {
         // Stands for a newer capture: the candidate carries the revision it was made at, which no
         // longer matches the file's.
         execute("UPDATE monitored_file SET revision = revision + 1 WHERE id = '" + f.toStdString() + "'");
       },
       State::superseded, std::nullopt},
      {"file ignored",
       [&](const QString& f, auto&, auto&) {
         execute("UPDATE monitored_file SET role = 'ignored' WHERE id = '" + f.toStdString() + "'");
       },
       State::superseded, std::nullopt},
      {"book trashed",
       [&](auto&, const QString& b, auto&) {
         execute("UPDATE book SET trashed_at = '2026-02-02 00:00:00.000' WHERE id = '" + b.toStdString() + "'");
       },
       State::superseded, std::nullopt},
      {"book switched to another version",
       [&](auto&, const QString& b, auto&) {
         // The other version is registered as a source of this same book first, so the book's
         // current source names a row that exists.
         const QString other = addSource(b, "yet another version of " + b.toStdString());
         execute("UPDATE book SET current_source = '" + other.toStdString() + "' WHERE id = '" + b.toStdString() + "'");
       },
       State::superseded, std::nullopt, true},
      {"version became another book's source",
       [&](auto&, auto&, const QString& v) {
         // The hash now belongs to another book. This is the one case that ends as failed with a
         // reason instead of superseded, as the file itself hasn't moved on.
         addBook("OTHER", "Other", "other book");
         database_.writer->write(
             [&](DatabaseConnection& c) { c.insert(BookSourceRecord{v, "OTHER", v.left(16), clock_.now()}); });
       },
       State::failed, QString::fromStdString(anotherBook)},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case on a fresh folder state.
    execute("UPDATE monitored_folder SET enabled = 1, generation = 1");
    const std::string name = "case" + std::to_string(++n) + ".md";
    const auto [file, candidate] = changedFile(name, name + " v1", name + " v2");
    const QString book = bookOf(file);
    const QString version = shaOf(name + " v2");
    c.meanwhile(file, book, version);
    // Read after the change, so the comparison below covers only what publish does to the row and
    // not what the case did.
    const auto before = row<MonitoredFileRecord>(file);

    EXPECT_FALSE(await(service().publish(candidate, EditionRecord{}))) << c.what;
    const auto closed = row<MonitoredCandidateRecord>(candidate);
    EXPECT_EQ(closed->state, c.state) << c.what;
    EXPECT_EQ(closed->error, c.error) << c.what;
    auto expected = before;
    if (c.observedCleared) expected->observedSha256.reset();
    EXPECT_EQ(row<MonitoredFileRecord>(file), expected) << c.what;
    // Compared with the refused version and not with the first one, because the case that switches
    // the book leaves it on a third source.
    EXPECT_NE(row<BookRecord>(book)->currentSource, version) << c.what;
    // Final: a second publish changes nothing.
    EXPECT_FALSE(await(service().publish(candidate, EditionRecord{}))) << c.what;
    // The whole row is compared, so neither the state nor the error nor the count of attempts may
    // shift on a repeated call.
    EXPECT_EQ(row<MonitoredCandidateRecord>(candidate), closed) << c.what;
  }
  EXPECT_EQ(all<SourceTransitionRecord>().size(), 0u);
}

// Going back to older content must work although the hash already has a source row. A plain insert
// would collide with it.
TEST_F(CandidateVersionsTest, EarlierVersionOfTheSameBookPublishesOverItsExistingSourceRow) {
  const auto [file, candidate] = changedFile("back.md", "back v1", "back v0");
  const QString book = bookOf(file);
  // "back v0" was this book's source once, recorded a day earlier.
  const QDateTime earlier = clock_.now().addDays(-1);
  database_.writer->write([&](DatabaseConnection& c) {
    c.insert(BookSourceRecord{shaOf("back v0"), book, shaOf("back v0").left(16), earlier});
  });
  EXPECT_TRUE(await(service().publish(candidate, EditionRecord{})));
  // The date from a day earlier survives, which shows that the existing row was kept and not
  // replaced by a fresh one.
  EXPECT_EQ(row<BookSourceRecord>(shaOf("back v0"))->addedAt, earlier);
  EXPECT_EQ(row<BookRecord>(book)->currentSource, shaOf("back v0"));
  EXPECT_EQ(all<SourceTransitionRecord>().size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_op WHERE kind = 'monitor'"), 1);
}

// A failure is always recorded on a candidate that is still preparing, but it reaches the file's
// message only if the file's revision is still the candidate's.
TEST_F(CandidateVersionsTest, FailureSpeaksForTheFileOnlyWhileItHoldsThatVersion) {
  const auto [current, kept] = changedFile("current.md", "current v1", "current v2");
  await(service().fail(kept, "the reason"));
  EXPECT_EQ(row<MonitoredCandidateRecord>(kept)->error, "the reason");
  EXPECT_EQ(row<MonitoredFileRecord>(current)->error,
            "The latest version couldn’t be prepared, so the earlier one is kept: the reason");

  const auto [moved, stale] = changedFile("moved.md", "moved v1", "moved v2");
  // Moves the file on by one revision, so the reason for moved v2 no longer describes what the
  // file holds now.
  execute("UPDATE monitored_file SET revision = revision + 1 WHERE id = '" + moved.toStdString() + "'");
  await(service().fail(stale, "the reason"));
  EXPECT_EQ(row<MonitoredCandidateRecord>(stale)->state, State::failed);
  EXPECT_EQ(row<MonitoredFileRecord>(moved)->error, std::nullopt);

  // A candidate that is no longer preparing stays as it is.
  const auto before = row<MonitoredCandidateRecord>(kept);
  // The candidate is already failed, so the second reason is dropped and the first one stays.
  await(service().fail(kept, "another reason"));
  EXPECT_EQ(row<MonitoredCandidateRecord>(kept), before);
}

// Counted from the starting time, later.md is captured at +300 seconds and the other three at
// +100. The newest is created first on purpose, so an answer in order of creation would fail the
// check.
TEST_F(CandidateVersionsTest, RecoveryAtStartSupersedesStaleCandidatesAndAnswersTheRestOldestFirst) {
  clock_.setNow(clock_.now().addSecs(300));
  const auto [laterFile, later] = changedFile("later.md", "later v1", "later v2");
  clock_.setNow(clock_.now().addSecs(-200));
  const auto [earlierFile, earlier] = changedFile("earlier.md", "earlier v1", "earlier v2");
  const auto [movedFile, moved] = changedFile("moved.md", "moved v1", "moved v2");
  const auto [oldFolderFile, oldGeneration] = changedFile("generation.md", "gen v1", "gen v2");
  execute("UPDATE monitored_file SET revision = revision + 1 WHERE id = '" + movedFile.toStdString() + "'");
  // Sets a generation that isn't the folder's current one, as if the folder had been paused and
  // resumed since the capture.
  execute("UPDATE monitored_candidate SET folder_generation = 7 WHERE id = '" + oldGeneration.toStdString() + "'");

  // Only the two that still match their file and folder come back, earlier (+100) before later
  // (+300). The two stale ones are closed by the same call.
  EXPECT_EQ(await(service().recoverCandidates()), (std::vector<QString>{earlier, later}));
  EXPECT_EQ(row<MonitoredCandidateRecord>(moved)->state, State::superseded);
  EXPECT_EQ(row<MonitoredCandidateRecord>(oldGeneration)->state, State::superseded);

  // With the folder paused, the candidates that were answered a moment ago are stale too, so
  // recovery closes them and answers nothing.
  execute("UPDATE monitored_folder SET enabled = 0");
  EXPECT_TRUE(await(service().recoverCandidates()).empty());
  EXPECT_EQ(row<MonitoredCandidateRecord>(earlier)->state, State::superseded);
}

// The cases build on each other: readers added by one are still there in the next. With no reader,
// x3 is used. GONE (20) is removed and doesn't count, ODD (18) has a profile that falls back to
// x3, DESK (15) was seen before ODD, and NEWEST (25) finally brings x4.
TEST_F(CandidateVersionsTest, PreparationOptionsFollowTheMostRecentlySeenReader) {
  struct Case {
    std::function<void()> arrange;
    const char* profile;
    std::int64_t size;
  };
  const Case cases[] = {
      {[] {}, "x3", 21},
      {[&] { addReader("GONE", "x4", 20, /*removed=*/true); }, "x3", 21},
      {[&] { addReader("ODD", "x9", 18); }, "x3", 21},
      {[&] { addReader("DESK", "x4", 15); }, "x3", 21},  // "ODD" is still the latest
      {[&] { addReader("NEWEST", "x4", 25); }, "x4", 0},
  };
  for (const Case& c : cases) {
    c.arrange();
    const library::PrepareOptions options = await(service().preparationOptions());
    EXPECT_EQ(options.profile, c.profile);
    // A size of 0 in the table means that the size isn't checked for that case.
    if (c.size) {
      EXPECT_EQ(options.size, c.size);
    }
    // The options read from the catalog have to equal those made directly from the profile. Both
    // feed the preparation key, so a difference would make existing copies impossible to find.
    EXPECT_EQ(options, MonitoredSourceService::preparationOptions(QString::fromUtf8(c.profile)));
    EXPECT_EQ(options.margins, library::PrepareOptions::Margins::medium);
    EXPECT_TRUE(options.hyphenate && options.hangPunctuation && options.smallCapsOpening);
    EXPECT_FALSE(options.title || options.authors);
  }
}

}  // namespace
}  // namespace vesk::import
