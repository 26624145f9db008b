/*
 * Runs transfers against a fake reader and a test library, then checks four views of the same run:
 * the returned outcome or failure, the steps reported, the transfer rows in the database and the
 * frames the reader received. A test stores packs, lets planned() build a plan from the fake's
 * present state, may then spoil the plan, change the reader or add a fault, and calls run() or
 * failure(). Steps and received frames pile up over a whole test, so tests that run more than once
 * count cumulatively. Changes made to the reader after planned() are what the run finds different
 * from its plan.
 */
#include "vesk/sync/transfer_runner.h"

#include "base/hex.h"
#include "vesk/database/transfer_item_record.h"
#include "vesk/sync/sync_test_library.h"
#include "tests/support/reader/fake_reader_connection.h"
#include "tests/support/reader/run_task.h"

#include <QCoroTimer>
#include <QTimer>

namespace vesk::sync {
namespace {

using testing::at;
using testing::sha;
using vesk::testing::FakeFault;
using vesk::testing::FakeReaderConnection;
using vesk::testing::runTask;
using links::RequestKind;
using FailureKind = TransferRunner::Failure::Kind;
using StoreStatus = ReaderStore::Status;
using StorePhase = ReaderStore::Phase;
using StepKind = TransferRunner::Step::Kind;

// The reader's row and planned() both use this id, so a plan is taken as made for the reader that
// answers unless a test overwrites deviceID.
const QString kFakeDevice = "a0b1c2d3e4f50617";  // the fake reader's


// The report that waits for nothing, returned by run() when pausing_ is off.
QCoro::Task<void> done() { co_return; }

class TransferRun : public testing::SyncLibrary {
 protected:
  void SetUp() override {
    SyncLibrary::SetUp();
    // The runner is given only the library id "R". This row ties it to the device id, and its name
    // "Desk" is what the journal line "Synced Desk" shows.
    write([](DatabaseConnection& db) {
      ReaderRecord r = library::testrows::reader("R", "Desk", "x4", at(1));
      r.deviceId = kFakeDevice;
      db.insert(r);
    });
    c_.reader.features->flags = 0x5F;  // transactions, bounded state log, current packs, hand-copy removal
    // Far more room than the packs here need, so only the tests that lower freeBytes meet a full
    // card.
    c_.reader.freeBytes = 50'000'000;
    c_.reader.totalBytes = 64'000'000;
  }
  // A book of the library with a stored pack.
  SyncPlanner::Wanted stored(const QString& book, const QString& tag, std::uint32_t size, std::uint8_t fill = 7) {
    // The id on the reader is the first 16 characters of sha(tag), while the pack is found by the
    // hash the object store returned for its bytes. The two are not interchangeable: the id
    // decides whether a book is an update, the hash names the file to send.
    addBook(book, book + " title", tag);
    const links::Bytes bytes = testing::testPack(sha(tag), size, fill);
    const QString hash = QString::fromStdString(objects_->put(bytes, library::ObjectStore::Kind::packs));
    return {book, sha(tag).left(16), book + " title", sha(tag), hash, size, 1, 1};
  }
  // Reads capabilities, generation and books under one lock, so the plan describes a single state
  // of the reader. The lock ends with the return, before a run starts.
  TransferRunner::Planned planned(const std::vector<SyncPlanner::Wanted>& wanted, const QSet<QString>& removals = {}) {
    auto lock = c_.reader.lock();
    ReaderCapabilities caps;
    caps.maxPayload = c_.reader.maxPayload;
    caps.geometry = c_.reader.geometry;
    caps.fontSet = c_.reader.fontSet;
    caps.features = c_.reader.features;
    TransferRunner::Planned p;
    p.deviceID = kFakeDevice;
    p.generation = c_.reader.generation;
    p.plan = SyncPlanner::plan(wanted, c_.reader.books, c_.reader.freeBytes, removals, caps);
    p.plannedAt = at(19);
    return p;
  }
  // Connects on the first call and keeps the session for later runs in the same test. The runner
  // is a local that the coroutine works on, so runTask must finish before this returns.
  TransferRunner::Outcome run(TransferRunner::Planned p) {
    if (!c_.session) c_.connect();
    TransferRunner runner{*c_.session, store_, *objects_, "R", &cancel_};
    return runTask(runner.run(std::move(p), [this](const TransferRunner::Step& step) {
      // Recorded before onStep_ and before any pause, so a callback that sets cancel_ does so
      // while the run still awaits this report.
      steps_.push_back(step);
      if (onStep_) onStep_(step);
      return pausing_ ? pause(step) : done();
    }));
  }
  // Catches only the runner's own Failure; another exception type goes through to the test. A run
  // that succeeds is marked as a test failure here, and stale() is returned merely because a value
  // is needed.
  TransferRunner::Failure failure(TransferRunner::Planned p) {
    try {
      run(std::move(p));
    } catch (const TransferRunner::Failure& f) {
      return f;
    }
    ADD_FAILURE() << "the run succeeded";
    return TransferRunner::Failure::stale();
  }
  std::vector<TransferJobRecord> jobs() { return all<TransferJobRecord>("SELECT * FROM transfer_job"); }
  // Request frames carry the kind's value plus one as their type, hence the + 1. The count covers
  // every frame since the fake was set up, not just the last run.
  int received(RequestKind kind) {
    auto lock = c_.reader.lock();
    return int(std::count_if(c_.reader.received.begin(), c_.reader.received.end(), [kind](const links::Frame& f) {
      return f.type == static_cast<std::uint8_t>(kind) + 1;
    }));
  }
  // The tests expect two of these after a run that succeeds and one more for each run that is
  // refused or stopped early.
  int finishes() { return received(RequestKind::finish); }
  // With no rows the sum is 0, while -1 means the query gave no value, which matches no expected
  // count.
  qint64 ackedBytes() {
    return read([](DatabaseConnection& db) {
      return db.fetchValue<qint64>("SELECT COALESCE(SUM(acked_bytes), 0) FROM transfer_item WHERE kind != 'remove'").value_or(-1);
    });
  }
  // The values are running totals over all packs, not per pack, because Step::done goes on from
  // one pack to the next.
  std::vector<std::uint64_t> stagedBytes() const {
    std::vector<std::uint64_t> done;
    for (const auto& s : steps_)
      if (s.kind == StepKind::staging) done.push_back(s.done);
    return done;
  }

  // A report that waits for a turn of the event loop before it ends, as one that awaits
  // something would: the run must neither start the next one meanwhile nor lose the step.
  QCoro::Task<void> pause(const TransferRunner::Step& step) {
    EXPECT_FALSE(reporting_) << "reports overlap";
    reporting_ = true;
    // step is a reference owned by the run. The copy is taken before the wait and compared after
    // it, which shows that the run kept the step alive and unchanged while it awaited the report.
    const TransferRunner::Step copy = step;
    QTimer turn;
    turn.setSingleShot(true);
    // A zero timeout still fires only from the event loop, so other work can run first and an
    // overlapping report would be noticed.
    turn.start(0);
    co_await turn;
    EXPECT_EQ(step, copy);
    reporting_ = false;
  }

  FakeReaderConnection c_;
  std::atomic<bool> cancel_ = false;
  // reporting_ is true from the start of a paused report to its end; a test can check after the
  // run that the last one was awaited.
  bool pausing_ = false, reporting_ = false;
  std::vector<TransferRunner::Step> steps_;
  std::function<void(const TransferRunner::Step&)> onStep_;  // called with each step as it is reported
};

TEST_F(TransferRun, StagesSwitchesRemovesAndReadsBack) {
  const auto update = stored("B1", "e", 3000, 1);
  const auto fresh = stored("B2", "b", 2000, 2);
  // B1's id is already there with another hash, so its pack counts as an update; B2's id is
  // absent, so it counts as added. The other two are named in the removals.
  c_.reader.books = {{update.id, 2500, sha("a0"), true, true, false, false},
                     {"cccccccccccccccc", 900, sha("a1"), true, true, false, false},
                     {"0000000000000abc", 700, "", false, true, true, false}};
  c_.reader.generation = 4;
  const auto p = planned({update, fresh}, {"cccccccccccccccc", "0000000000000abc"});
  ASSERT_TRUE(p.plan.problems.empty());
  const TransferRunner::Outcome o = run(p);

  // One switch raises the generation by one, from 4 to 5, however many books it changes.
  EXPECT_EQ(o.generation, 5u);
  EXPECT_EQ(o.added, 1);
  EXPECT_EQ(o.updated, 1);
  EXPECT_EQ(o.removed, 2);
  // Only packs count: 3000 + 2000. The 2500 bytes the reader held of B1's former pack play no
  // part.
  EXPECT_EQ(o.sent, 5000u);
  EXPECT_EQ(o.note, std::nullopt);
  // Three books, one added and two removed leave two.
  ASSERT_EQ(o.books.size(), 2u);
  EXPECT_TRUE(o.books[0].present && o.books[1].present);

  const auto job = jobs();
  ASSERT_EQ(job.size(), 1u);
  EXPECT_EQ(job[0].status, StoreStatus::committed);
  EXPECT_EQ(job[0].phase, StorePhase::complete);
  EXPECT_EQ(job[0].opId.size(), 32);
  for (const TransferItemRecord& item : all<TransferItemRecord>("SELECT * FROM transfer_item WHERE kind != 'remove'"))
    EXPECT_EQ(item.ackedBytes, item.size) << item.title.toStdString();
  EXPECT_EQ(journal("sync"), std::vector<QString>{"Synced Desk"});
  EXPECT_EQ(finishes(), 2);

  std::vector<StepKind> kinds;
  for (const auto& s : steps_) kinds.push_back(s.kind);
  ASSERT_GE(kinds.size(), 5u);
  EXPECT_EQ(kinds.front(), StepKind::collecting);
  EXPECT_EQ(steps_[1], (TransferRunner::Step{StepKind::staging, "B1 title", 0, 5000}));
  EXPECT_EQ(kinds.back(), StepKind::readingBack);
  // The end of the run is checked from the back, because the number of staging reports before it
  // depends on how the packs split into chunks.
  EXPECT_EQ(kinds[kinds.size() - 2], StepKind::switching);
  EXPECT_EQ(kinds[kinds.size() - 3], StepKind::verifying);
}

// Each acknowledgement reaches the caller while its pack is still being sent, after its row.
TEST_F(TransferRun, StagingIsReportedAsTheReaderAcknowledges) {
  // In 4096-byte chunks, 10000 goes out as 4096 + 4096 + 1808 and 5000 as 4096 + 904, which gives
  // the totals 4096, 8192, 10000, 14096 and 15000.
  const auto first = stored("B1", "e", 10000);
  const auto second = stored("B2", "b", 5000);
  // Bytes done, and packs the reader was asked to verify so far.
  std::vector<std::pair<std::uint64_t, int>> seen;
  onStep_ = [&](const TransferRunner::Step& step) {
    if (step.kind != StepKind::staging) return;
    EXPECT_EQ(step.total, 15000u);
    EXPECT_EQ(ackedBytes(), qint64(step.done)) << "the row follows each acknowledgement before it is reported";
    // The verify count goes from 0 to 1 between two reports of 10000, which proves that the first
    // pack is verified before the second is started.
    seen.emplace_back(step.done, received(RequestKind::verifyObject));
  };
  pausing_ = true;
  run(planned({first, second}));
  EXPECT_FALSE(reporting_);

  // Per pack: the report before it, the resume point, then one per 4096-byte chunk acknowledged.
  const std::vector<std::pair<std::uint64_t, int>> expected = {
      {0, 0}, {0, 0}, {4096, 0}, {8192, 0}, {10000, 0}, {10000, 1}, {10000, 1}, {14096, 1}, {15000, 1}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(steps_.back().kind, StepKind::readingBack);
}

// Stopped from a report mid-pack: no further chunk goes out, the chunks in flight are still
// acknowledged and reported, nothing is verified or switched.
TEST_F(TransferRun, StoppedWhileAPackIsSent) {
  // 50000 bytes would take 13 chunks, so more than one window of 8 is needed and a stop can leave
  // chunks unsent.
  const auto big = stored("B1", "e", 50000);
  const auto next = stored("B2", "b", 3000);
  onStep_ = [&](const TransferRunner::Step& step) {
    // Set at the first acknowledgement, when eight chunks are already out. The ninth is never
    // sent, and the totals still climb to 8 * 4096 = 32768.
    if (step.kind == StepKind::staging && step.done == 4096) cancel_ = true;
  };
  EXPECT_EQ(failure(planned({big, next})).kind, FailureKind::canceled);

  std::vector<std::uint64_t> expected = {0, 0};
  for (std::uint64_t d = 4096; d <= 8 * 4096; d += 4096) expected.push_back(d);  // the reader's window of 8
  EXPECT_EQ(stagedBytes(), expected);
  EXPECT_EQ(steps_.back().kind, StepKind::staging);
  EXPECT_EQ(ackedBytes(), 8 * 4096);
  EXPECT_EQ(received(RequestKind::objectChunk), 8);
  EXPECT_EQ(received(RequestKind::beginObject), 1);
  EXPECT_EQ(received(RequestKind::verifyObject), 0);
  // The session is closed properly even for a stopped run.
  EXPECT_EQ(finishes(), 1);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].status, StoreStatus::notCommitted);
  EXPECT_EQ(jobs()[0].phase, StorePhase::canceled);
  auto lock = c_.reader.lock();
  EXPECT_EQ(c_.reader.generation, 1u);
}

TEST_F(TransferRun, RefusesBeforeChangingAnything) {
  const auto book = stored("B1", "e", 3000);
  struct Case {
    const char* name;
    std::function<void(TransferRunner::Planned&)> spoil;
    FailureKind kind;
    QString message;
  };
  // Each entry spoils an otherwise good plan. An empty message means that only the kind of failure
  // is checked.
  const std::vector<Case> cases = {
      {"another reader", [](auto& p) { p.deviceID = "0000000000000000"; }, FailureKind::refused,
       "Another reader answered on this connection. Nothing was changed."},
      {"stale", [](auto& p) { p.generation += 1; }, FailureKind::stale, ""},
      {"problems", [](auto& p) { p.plan.problems = {"One.", "Two."}; }, FailureKind::refused, "One. Two."},
      {"damaged pack", [](auto& p) { p.plan.add[0].size += 1; }, FailureKind::badCopy, ""},
      {"foreign name", [](auto& p) { p.plan.add[0].hash = "../../etc/passwd"; }, FailureKind::badCopy, ""},
      {"other screen", [](auto& p) { p.plan.add[0].geometry = 2; }, FailureKind::refused, ""},
  };
  // The fake keeps its frames from case to case, so each refused run has to add exactly one
  // finish.
  int expectedFinishes = 0;
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    auto p = planned({book});
    each.spoil(p);
    // The reader changes only after planned() has read it. This case stands last because the
    // geometry is not put back.
    if (std::string(each.name) == "other screen") {
      auto lock = c_.reader.lock();
      c_.reader.geometry = 2;
    }
    const auto f = failure(p);
    EXPECT_EQ(f.kind, each.kind);
    if (!each.message.isEmpty()) {
      EXPECT_EQ(f.message, each.message);
    }
    if (each.kind == FailureKind::badCopy) {
      EXPECT_EQ(f.bookID, "B1");
    }
    EXPECT_EQ(finishes(), ++expectedFinishes);
    // These refusals come before the transfer is recorded, so no job row is left behind.
    EXPECT_TRUE(jobs().empty());
  }
}

TEST_F(TransferRun, SwitchRefusedOrUnclear) {
  const auto book = stored("B1", "e", 3000);
  // An error answer ahead of the commit leaves no doubt that the old library stands, so the run
  // ends as refused.
  c_.reader.addFault(FakeFault::error(RequestKind::catalogBegin, 7, "Busy elsewhere."));
  auto f = failure(planned({book}));
  EXPECT_EQ(f.kind, FailureKind::refused);
  EXPECT_EQ(f.message, "The reader kept its library: Busy elsewhere.");  // one full stop
  EXPECT_EQ(jobs()[0].status, StoreStatus::notCommitted);
  EXPECT_EQ(jobs()[0].phase, StorePhase::interrupted);
  // The row keeps the reader's own words, without the sentence put before them for the person.
  EXPECT_EQ(jobs()[0].error, "Busy elsewhere.");

  // Here the connection drops at the commit itself. The run can't tell whether the switch took
  // place, so it must report unknown and leave the transfer open for settleTransfer to decide from
  // the reader's generation and books.
  c_.reader.addFault(FakeFault(RequestKind::catalogCommit, FakeFault::Action::hangUp));
  c_.letTimeRun();
  f = failure(planned({book}));
  EXPECT_EQ(f.kind, FailureKind::unknown);
  const auto open = read([](DatabaseConnection& db) { return ReaderStore::openTransfer(db, "R"); });
  ASSERT_TRUE(open);
  EXPECT_EQ(open->status, StoreStatus::unknown);
  EXPECT_EQ(open->phase, StorePhase::activating);
  // The reader never took the commit: settled as not taken place.
  auto lock = c_.reader.lock();
  EXPECT_FALSE(store_.settleTransfer(*open, c_.reader.generation, c_.reader.books));
}

// What the switch itself would refuse is refused with its sentence before any of the catalog goes out.
TEST_F(TransferRun, SwitchPreCheckRefusesBeforeSendingTheCatalog) {
  const auto first = stored("B1", "e", 3000);
  const auto second = stored("B2", "b", 2000);
  struct Case {
    const char* name;
    std::int64_t maxBooks;
    bool duplicate;
    QString message;
  };
  const std::vector<Case> cases = {
      {"over the reader's limit", 1, false, "The catalog limit is 1; 2 entries cannot be sent safely."},
      {"one book twice", 128, true, "The catalog contains an invalid or ambiguous entry."},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    auto p = planned({first, second});
    ASSERT_EQ(p.plan.entries.size(), 2u);
    // The copy goes into the catalog entries only, not into the packs to send. Three entries are
    // well under the limit of 128, so the duplicate alone causes the refusal.
    if (each.duplicate) p.plan.entries.push_back(p.plan.entries[0]);
    {
      auto lock = c_.reader.lock();
      c_.reader.features->maxBooks = each.maxBooks;  // shrunk after planning
    }
    const auto f = failure(p);
    EXPECT_EQ(f.kind, FailureKind::refused);
    EXPECT_EQ(f.message, each.message);
    // Unlike the earlier refusals, these happen after the transfer is recorded, so a row exists
    // and must be closed as canceled.
    for (const TransferJobRecord& job : jobs()) {
      EXPECT_EQ(job.status, StoreStatus::notCommitted);
      EXPECT_EQ(job.phase, StorePhase::canceled);
    }
    auto lock = c_.reader.lock();
    EXPECT_EQ(c_.reader.generation, 1u);
    for (const links::Frame& frame : c_.reader.received)
      for (const RequestKind kind : {RequestKind::catalogBegin, RequestKind::catalogData, RequestKind::catalogCommit,
                                     RequestKind::writeCatalog})
        EXPECT_NE(frame.type, static_cast<std::uint8_t>(kind) + 1);
    // Put back so that the next case is planned against the full limit.
    c_.reader.features->maxBooks = 128;
  }
}

TEST_F(TransferRun, NothingToChangeStillReadsBack) {
  c_.reader.generation = 9;
  const TransferRunner::Outcome o = run(planned({}));
  EXPECT_EQ(o.generation, 9u);
  EXPECT_EQ(o.added + o.updated + o.removed, 0);
  EXPECT_EQ(jobs()[0].status, StoreStatus::committed);
  EXPECT_EQ(jobs()[0].phase, StorePhase::complete);
  EXPECT_EQ(finishes(), 2);
  std::vector<StepKind> kinds;
  for (const auto& s : steps_) kinds.push_back(s.kind);
  // Neither staging nor switching appears: with nothing to send or change, the generation stays at
  // 9, yet the job is recorded and committed.
  EXPECT_EQ(kinds, (std::vector<StepKind>{StepKind::collecting, StepKind::verifying, StepKind::readingBack}));

  // At the last generation there is nowhere to go, even with nothing to change.
  c_.reader.generation = UINT32_MAX;
  // One more than UINT32_MAX would wrap to 0 in a 32-bit generation, so the run is refused first.
  EXPECT_EQ(failure(planned({})).message, QString::fromUtf8("This reader’s library can’t advance further."));
}

TEST_F(TransferRun, CardFullAfterCountingWhatTheReaderHolds) {
  const auto book = stored("B1", "e", 3000);
  // The room above the reserve is 1000 bytes and the pack needs 3000.
  c_.reader.freeBytes = SyncPlanner::reserveBytes + 1000;
  auto p = planned({book});
  // planned() has already seen the small card, so the plan is rewritten by hand. The packs to add,
  // the catalog entries and bytesToSend have to agree with one another.
  p.plan.notFitting.clear();
  p.plan.add = {book};  // planned when there was room
  p.plan.entries = {{book.id, book.size, book.hash}};
  p.plan.bytesToSend = book.size;
  const auto f = failure(p);
  EXPECT_EQ(f.kind, FailureKind::refused);
  EXPECT_TRUE(f.message.startsWith(QString::fromUtf8("The reader’s card is full: "))) << f.message.toStdString();
  EXPECT_EQ(jobs()[0].status, StoreStatus::notCommitted);
  EXPECT_EQ(jobs()[0].phase, StorePhase::canceled);
}

// A reader claiming more of a pack than the pack holds counts as holding the pack, no more.
TEST_F(TransferRun, PrefixBeyondThePackCountsAsThePack) {
  const auto first = stored("B1", "e", 3000);
  const auto second = stored("B2", "b", 2000);
  c_.reader.freeBytes = SyncPlanner::reserveBytes + 1000;
  // The reply claims 4294967295 bytes held. Capped at the first pack's 3000, it leaves the second
  // pack's 2000 to fit into 1000 bytes of room, hence the refusal. Uncapped, the surplus could
  // hide what the second pack needs.
  c_.reader.addFault(FakeFault::replyWith(RequestKind::objectPrefix, {0xff, 0xff, 0xff, 0xff, 0}));
  auto p = planned({first, second});
  p.plan.notFitting.clear();
  p.plan.add = {first, second};  // planned when there was room
  p.plan.entries = {{first.id, first.size, first.hash}, {second.id, second.size, second.hash}};
  p.plan.bytesToSend = first.size + second.size;
  const auto f = failure(p);
  EXPECT_EQ(f.kind, FailureKind::refused);
  EXPECT_TRUE(f.message.startsWith(QString::fromUtf8("The reader’s card is full: "))) << f.message.toStdString();
}

}  // namespace
}  // namespace vesk::sync
