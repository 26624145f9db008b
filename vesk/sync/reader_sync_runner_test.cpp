/*
 * Drives whole syncs against a fake reader connection and checks three sides: what the reader
 * holds, what the database recorded and which lines were logged. The fixture keeps one connection
 * and a growing log across calls, so a test can sync twice and see what the second run adds.
 * Single tests cover fitting, damaged copies, the state log and reading places. The last one first
 * records the requests of an undisturbed sync, then repeats the sync with the link cut at each of
 * them, settles the open job and syncs again.
 */
#include "vesk/sync/reader_sync_runner.h"

#include "base/hex.h"
#include "vesk/database/book_place_record.h"
#include "vesk/database/edition_record.h"
#include "vesk/database/place_application_record.h"
#include "vesk/database/saved_item_record.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/preparation_key.h"
#include "vesk/sync/sync_test_library.h"
#include "tests/support/reader/fake_reader_connection.h"
#include "tests/support/reader/run_task.h"

#include <fstream>
#include <iterator>
#include <set>

namespace vesk::sync {
namespace {

using testing::at;
using testing::sha;
using links::RequestKind;
using vesk::testing::FakeFault;
using vesk::testing::FakeReaderConnection;
using vesk::testing::runTask;

const QString kDevice = "a0b1c2d3e4f50617";  // the fake reader's


// A finished task for the callbacks below, which have nothing to wait for.
QCoro::Task<void> readerDone() { co_return; }

// Registers one reader whose device id is the fake's, so the library knows the reader that
// answers.
class ReaderSync : public testing::SyncLibrary {
 protected:
  void SetUp() override {
    SyncLibrary::SetUp();
    write([](DatabaseConnection& db) {
      ReaderRecord r = library::testrows::reader("R", "Desk", "x3", at(1));
      r.deviceId = kDevice;
      db.insert(r);
    });
    c_.reader.features->flags = 0x5F;
    c_.reader.totalBytes = 64'000'000;
  }
  // Connects only if there is no session yet, so a second call runs on the same link. Lines are
  // appended to log_; clear it between calls to see only the new ones. The runner has no
  // preparation queue here.
  ReaderSyncRunner::Outcome sync() {
    if (!c_.session) c_.connect();
    ReaderSyncRunner runner{*c_.session, store_, *objects_, db_, nullptr, "R"};
    return runTask(runner.run([this](const std::optional<TransferRunner::Step>& step) {
                                // A report without a step marks a pass. The one sent before the
                                // state log is read has no step either, so the hook also runs once
                                // ahead of the first pass.
                                if (!step && onPass_) onPass_();
                                return readerDone();
                              },
                              [this](const QString& line) {
                                log_.push_back(line);
                                return readerDone();
                              }));
  }
  std::vector<TransferJobRecord> jobs() { return all<TransferJobRecord>("SELECT * FROM transfer_job"); }

  FakeReaderConnection c_;
  std::vector<QString> log_;
  std::function<void()> onPass_;  // at the start of each pass over the reader's library
};

// Fills the card by priority, skipping what is too big, and then checks that a repeated sync
// leaves everything as it was.
TEST_F(ReaderSync, PutsOnWhatFitsInPriorityOrderThenChangesNothing) {
  addPrepared("B1", "Emma", "e1", 3000, 3);
  addPrepared("B2", "Persuasion", "b2", 9'000'000, 2);  // too big for the card
  addPrepared("B3", "Sanditon", "c3", 2000, 1);
  // Room for 8000 bytes above the reserve. Emma takes 3000, Persuasion can't fit and is passed
  // over, and Sanditon takes 2000, which leaves 3000.
  c_.reader.freeBytes = SyncPlanner::reserveBytes + 8000;
  const std::uint32_t before = c_.reader.generation;

  const auto first = sync();
  EXPECT_EQ(first.added, 2);
  // Both books go over in one transfer, so the generation rises by one and there is one job.
  EXPECT_EQ(first.generation, before + 1);
  EXPECT_EQ(first.notFitting, std::vector<QString>{"Persuasion"});
  EXPECT_EQ(first.books.size(), 2u);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_TRUE(log_[0].startsWith(QString::fromUtf8("Put on “Emma” ("))) << log_[0].toStdString();
  EXPECT_TRUE(log_[1].startsWith(QString::fromUtf8("Put on “Sanditon” ("))) << log_[1].toStdString();
  EXPECT_TRUE(log_[1].endsWith(").")) << log_[1].toStdString();
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].status, ReaderStore::Status::committed);
  EXPECT_EQ(journal("sync"), std::vector<QString>{"Synced Desk"});
  {
    // Held only within this block and released before the next sync.
    auto lock = c_.reader.lock();
    for (const DeviceBook& b : c_.reader.books) EXPECT_TRUE(b.committed && b.present);
    EXPECT_EQ(c_.reader.freeBytes, SyncPlanner::reserveBytes + 3000);  // what was staged took its room
  }

  log_.clear();
  // The reader now lists what the plan wants, so the loop ends before a transfer: no new job, no
  // new generation, no log line.
  const auto second = sync();
  EXPECT_EQ(second.added + second.updated + second.removed, 0);
  EXPECT_EQ(second.generation, before + 1);
  EXPECT_EQ(jobs().size(), 1u);
  EXPECT_TRUE(log_.empty());
}

// The damage must be found before a job is recorded or any object is sent.
TEST_F(ReaderSync, DropsADamagedCopyInsteadOfSendingIt) {
  const QString pack = addPrepared("B1", "Emma", "e1", 3000, 3);
  {
    // Opened for reading and writing so the file isn't truncated. One byte changes and the length
    // stays, so a look at the size alone wouldn't notice.
    std::fstream file(objects_->url(library::ObjectStore::Kind::packs, pack.toStdString()),
                      std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(2000);
    file.put('X');
  }
  const auto outcome = sync();
  EXPECT_EQ(outcome.added, 0);
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_[0], QString::fromUtf8("The prepared copy of “Emma” was damaged; it is being prepared again."));
  // With the edition gone, the next pass has nothing to send and the run ends without an error.
  EXPECT_TRUE(all<EditionRecord>("SELECT * FROM edition").empty());
  EXPECT_TRUE(jobs().empty());
  auto lock = c_.reader.lock();
  EXPECT_TRUE(c_.reader.objects.empty());
}

// The queue bringing the same damaged copy back must not hold the run in a loop.
TEST_F(ReaderSync, ASecondDropOfOneBookEndsTheRun) {
  const QString pack = addPrepared("B1", "Emma", "e1", 3000, 3);
  const std::filesystem::path path = objects_->url(library::ObjectStore::Kind::packs, pack.toStdString());
  std::vector<char> damaged;
  {
    std::ifstream in(path, std::ios::binary);
    damaged.assign(std::istreambuf_iterator<char>(in), {});
  }
  damaged[2000] = 'X';
  // Saved so that the row can be inserted again after the runner has dropped it.
  const EditionRecord edition = all<EditionRecord>("SELECT * FROM edition").at(0);
  // Restores both the damaged file and its row. On the first call the row still exists, hence the
  // ignored conflict.
  auto putBack = [&] {
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary).write(damaged.data(), std::streamsize(damaged.size()));
    write([&](DatabaseConnection& db) { db.insert(edition, OnConflict::ignore); });
  };
  putBack();
  bool broughtBack = false;
  // Acts once, and only after the first drop. The hook runs before the pass makes its plan, so
  // that plan finds the copy again and the second check fails.
  onPass_ = [&] {
    if (broughtBack || !all<EditionRecord>("SELECT * FROM edition").empty()) return;
    broughtBack = true;
    putBack();
  };
  try {
    sync();
    ADD_FAILURE() << "the run went on";
  } catch (const TransferRunner::Failure& f) {
    EXPECT_EQ(f.kind, TransferRunner::Failure::Kind::refused);
    EXPECT_EQ(f.message, QString::fromUtf8("The prepared copy of “Emma” failed its check again. It is prepared "
                                           "anew before the next sync."));
  }
  EXPECT_TRUE(broughtBack);
  EXPECT_TRUE(jobs().empty());
  auto lock = c_.reader.lock();
  EXPECT_TRUE(c_.reader.objects.empty());
}

// Uses a book with no prepared copy, so the log line can only come from the state log.
TEST_F(ReaderSync, KeepsTheStateLogBeforePlanning) {
  addBook("B1", "Emma", "e1");
  c_.reader.eventLog = R"({"book":")" + sha("e1").left(16).toStdString() +
                       R"(","type":"bookmark","seq":1,"anchor":"00000000000000bb","epoch":"0102030405060708"})"
                       "\n";
  const auto outcome = sync();
  ASSERT_TRUE(outcome.receipt);
  EXPECT_EQ(log_, std::vector<QString>{"Kept 1 new passage or bookmark here."});
  EXPECT_EQ(all<SavedItemRecord>("SELECT * FROM saved_item").size(), 1u);
  log_.clear();
  // The stored cursor lies behind the one event, so it is neither counted nor kept again.
  sync();  // nothing new
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(all<SavedItemRecord>("SELECT * FROM saved_item").size(), 1u);
}

// A log whose pages never end stops at the bound; the pages read are kept.
TEST_F(ReaderSync, StateLogThatNeverEndsIsBounded) {
  std::string log;
  // Five events more than the bound, 1029 in all, so the reader still answers "more" when the
  // limit is reached.
  for (int seq = 1; seq <= ReaderSyncRunner::maxStatePages + 5; ++seq)
    log += R"({"book":"0000000000000abc","type":"bookmark","seq":)" + std::to_string(seq) +
           R"(,"anchor":"00000000000000bb","epoch":"0102030405060708"})" "\n";
  c_.reader.eventLog = log;
  c_.reader.stateWindowBytes = 1;  // one event per page
  EXPECT_THROW(sync(), links::ProtocolFailure);
  // One event per page, and each page was recorded before the next request: exactly 1024 remain
  // after the error.
  EXPECT_EQ(all<SavedItemRecord>("SELECT * FROM saved_item").size(), std::size_t(ReaderSyncRunner::maxStatePages));
}

// A place read later on another reader is sent to this one; a change left unclear is asked first.
TEST_F(ReaderSync, SendsAPlaceReadLaterElsewhere) {
  addBook("B1", "Emma", "e1");
  const QString book = sha("e1").left(16);
  // Reader S has the later place, at 60%. The older row of status unknown is a change to R whose
  // result was never learned.
  write([&](DatabaseConnection& db) {
    db.insert(library::testrows::reader("S", "Pocket", "x4", at(1)));
    db.insert(BookPlaceRecord{"B1", sha("e1"), book, "0000000000000100", 60, "", at(19), QString("S"), QString("P1"), at(19)});
    db.execute("INSERT INTO place_application (op_id, reader_id, device_book_id, anchor, status, updated_at) "
               "VALUES (?, 'R', ?, '00', 'unknown', ?)",
               QString(32, '7'), book, at(18));
  });
  // R itself stands at 42% with another anchor, so there is a difference to send.
  c_.reader.positionLines = {R"({"book":")" + book.toStdString() +
                             R"(","type":"position","anchor":"00000000000000aa","generation":3,"family":0,"size":1,)"
                             R"("progress":42,"bookmarks":[],"source":")" + sha("e1").toStdString() +
                             R"(","fingerprint":77,"exists":true,"interaction":5})"};
  sync();
  // By time, the change left unclear comes first and the one made by this sync second.
  const auto applications = all<PlaceApplicationRecord>("SELECT * FROM place_application ORDER BY updated_at");
  ASSERT_EQ(applications.size(), 2u);
  EXPECT_EQ(applications[1].status, PlaceApplicationRecord::Status::applied);
  EXPECT_EQ(applications[1].fromReaderId, "S");
  EXPECT_EQ(log_, std::vector<QString>{QString::fromUtf8("Emma → 60% (read on Pocket, yesterday)")});
  const auto current = all<ReaderPositionRecord>("SELECT * FROM reader_position WHERE reader_id = 'R' AND is_current");
  ASSERT_EQ(current.size(), 1u);
  // The place sent is now recorded as R's current position, replacing the 42% it reported.
  EXPECT_EQ(current[0].anchor, "0000000000000100");
  EXPECT_EQ(current[0].origin, "applied");
  auto lock = c_.reader.lock();
  const auto asked = std::count_if(c_.reader.received.begin(), c_.reader.received.end(), [](const links::Frame& f) {
    // A received frame carries the request kind plus one.
    return f.type == static_cast<std::uint8_t>(links::RequestKind::placeOutcome) + 1;
  });
  EXPECT_EQ(asked, 1);
}

// One sync of two books, run afresh for each cut of its link.
class CutSync : public ReaderSync {
 public:
  CutSync() {
    // The test framework calls SetUp only on tests it runs itself; here the constructor has to.
    SetUp();
    addPrepared("B1", "Emma", "e1", 3000, 3);
    addPrepared("B3", "Sanditon", "c3", 2000, 1);
    c_.reader.eventLog = R"({"book":")" + sha("e1").left(16).toStdString() +
                         R"(","type":"bookmark","seq":1,"anchor":"00000000000000bb","epoch":"0102030405060708"})"
                         "\n";
    c_.letTimeRun();
  }
  // Pure virtual in the base class, so it needs a body before the class can be instantiated.
  void TestBody() override {}
  using ReaderSync::all;
  using ReaderSync::c_;
  using ReaderSync::jobs;
  using ReaderSync::read;
  using ReaderSync::store_;
  using ReaderSync::sync;
};

// The link cut at every request of a sync, and at the switch also after the reader acted: the
// reader stays on its old or its new library, and the next sync after settling ends on the new.
TEST(ReaderSyncCut, EveryCutLeavesAWholeLibraryAndTheNextSyncEndsIt) {
  // The types of all requests in an uncut sync, in order. Each index is one place to cut.
  std::vector<std::uint8_t> requests;
  {
    CutSync whole;
    const auto outcome = whole.sync();
    ASSERT_EQ(outcome.added, 2);
    auto lock = whole.c_.reader.lock();
    for (const links::Frame& frame : whole.c_.reader.received) requests.push_back(frame.type);
  }
  // The generation the fake starts with. One successful switch makes it 2.
  const std::uint32_t G = 1;
  const std::set<RequestKind> switching = {RequestKind::catalogBegin, RequestKind::catalogData,
                                           RequestKind::catalogCommit, RequestKind::writeCatalog};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // Undoes the plus one of the frame type.
    const auto kind = static_cast<RequestKind>(requests[i] - 1);
    std::vector<FakeFault::Action> actions = {FakeFault::Action::hangUp};
    if (switching.contains(kind)) actions.push_back(FakeFault::Action::actThenHangUp);
    for (const FakeFault::Action action : actions) {
      SCOPED_TRACE("request " + std::to_string(i) + " of type " + std::to_string(requests[i]) +
                   (action == FakeFault::Action::hangUp ? ", before acting" : ", after acting"));
      CutSync s;
      FakeFault cut(kind, action);
      // Lets earlier requests of the same type pass. With types [a, b, a] and i = 2 one is
      // skipped, so the cut hits the second a.
      cut.skip = int(std::count(requests.begin(), requests.begin() + std::ptrdiff_t(i), requests[i]));
      s.c_.reader.addFault(cut);
      // Stays empty if the run threw, which most cuts may cause and which is no failure here.
      std::optional<ReaderSyncRunner::Outcome> first;
      try {
        first = s.sync();
      } catch (const std::exception&) {
      }
      {
        auto lock = s.c_.reader.lock();
        const std::uint32_t generation = s.c_.reader.generation;
        EXPECT_TRUE(generation == G || generation == G + 1) << generation;
        // A staged copy that isn't committed may be absent, but a book the catalog lists must be
        // on the card.
        for (const DeviceBook& b : s.c_.reader.books) EXPECT_TRUE(!b.committed || b.present) << b.id.toStdString();
        if (first) {
          // Only a confirmed switch ends in an outcome; what it lists is the reader's or it says why not.
          EXPECT_EQ(generation, G + 1);
          EXPECT_EQ(first->generation, G + 1);
          std::set<QString> listed, held;
          for (const DeviceBook& b : first->books) listed.insert(b.id);
          for (const DeviceBook& b : s.c_.reader.books) held.insert(b.id);
          // The two lists may differ only if the outcome carries a note about it.
          if (listed != held) {
            EXPECT_TRUE(first->note);
          }
        }
      }

      // The fault has to be gone before reconnecting, or the settling and the second sync could be
      // cut as well.
      s.c_.reader.clearFaults();
      s.c_.reconnect();
      // Settled as the hub will, from what the reader lists now.
      if (const auto open = s.read([](DatabaseConnection& db) { return ReaderStore::openTransfer(db, "R"); })) {
        runTask(s.c_.session->hello());
        const auto catalog = runTask(s.c_.session->catalog());
        s.store_.settleTransfer(*open, catalog.generation, catalog.books);
      }
      std::optional<ReaderSyncRunner::Outcome> again;
      EXPECT_NO_THROW(again = s.sync());
      if (again) {
        // Holds for both outcomes of the cut: if the reader had switched, this run changes
        // nothing; if not, it makes the switch.
        EXPECT_EQ(again->generation, G + 1);
      }
      // Each job must have been either committed or settled as not committed.
      for (const TransferJobRecord& job : s.jobs()) {
        EXPECT_NE(job.status, ReaderStore::Status::prepared);
        EXPECT_NE(job.status, ReaderStore::Status::unknown);
      }
      // The bookmark may have been read in both runs but must be kept once.
      EXPECT_EQ(s.all<SavedItemRecord>("SELECT * FROM saved_item").size(), 1u);
      // A broken link must not be mistaken for a damaged copy, which would drop its edition.
      EXPECT_EQ(s.all<EditionRecord>("SELECT * FROM edition").size(), 2u);
      EXPECT_EQ(s.all<BookRecord>("SELECT * FROM book").size(), 2u);
      auto lock = s.c_.reader.lock();
      EXPECT_EQ(s.c_.reader.generation, G + 1);
      std::set<QString> present;
      for (const DeviceBook& b : s.c_.reader.books)
        if (b.committed && b.present) present.insert(b.id);
      // Exactly the two prepared books, whatever the cut interrupted.
      EXPECT_EQ(present, (std::set<QString>{sha("e1").left(16), sha("c3").left(16)}));
    }
  }
}

}  // namespace
}  // namespace vesk::sync
