/*
 * Runs the transfer record functions against a test library and reads the rows back. The first
 * test records a plan with every kind of item, the second takes one job through its phases to the
 * commit, and the third settles open jobs from different reader listings. They share a fixture
 * with one reader and three books, and helpers that derive ids and hashes from short tags, so that
 * a plan, a catalog and the expected rows agree.
 */
#include "vesk/database/transfer_item_record.h"
#include "vesk/database/transfer_job_record.h"
#include "vesk/sync/sync_test_library.h"

namespace vesk::sync {
namespace {

using testing::at;
using testing::sha;
using Status = ReaderStore::Status;
using Phase = ReaderStore::Phase;

// The id is the first 16 characters of the tag's hash and the pack hash comes from "p" + tag. Plan
// entries in the tests must be built the same way to match.
SyncPlanner::Wanted wanted(const QString& book, const QString& tag, const QString& title) {
  return {book, sha(tag).left(16), title, sha(tag), sha("p" + tag), 5000, 1, 16};
}

// A hand copy is made uncommitted, which is what settleTransfer filters on.
DeviceBook held(const QString& tag, const QString& pack, bool handCopy = false) {
  return {sha(tag).left(16), 4000, pack, !handCopy, true, handCopy, false};
}

// Every test starts with reader R and books B1 to B3. B3 also has an older source.
class TransferRecords : public testing::SyncLibrary {
 protected:
  void SetUp() override {
    SyncLibrary::SetUp();
    addReader("R", "Desk");
    addBook("B1", "Emma", "e");
    addBook("B2", "Persuasion", "p");
    addBook("B3", "Changed", "c2");
    // With this second source, a copy made from "c1" still leads to B3 and its title, although the
    // book was added with "c2".
    write([](DatabaseConnection& db) {
      db.insert(library::testrows::original(sha("c1"), "c1.epub"));
      db.insert(library::testrows::source(sha("c1"), "B3", at(1)));
    });
  }
  // Read in rowid order, so the rows come back as they were inserted and can be compared by index.
  std::vector<TransferItemRecord> items() { return all<TransferItemRecord>("SELECT * FROM transfer_item ORDER BY rowid"); }
  // Needs at least one job row. The query sets no order, so it suits only tests with a single job.
  TransferJobRecord job() { return all<TransferJobRecord>("SELECT * FROM transfer_job")[0]; }
};

TEST_F(TransferRecords, RecordsAPlanBeforeAnythingIsSent) {
  // "e" is held with another pack than the plan's, "c1" is B3's older copy, "x" is in no library
  // book, and "h" is a hand copy without a pack hash.
  const std::vector<DeviceBook> catalog = {held("e", sha("old")), held("c1", sha("pc1")), held("x", sha("px")),
                                           held("h", "", true)};
  SyncPlanner::Plan plan;
  plan.add = {wanted("B1", "e", "Emma"), wanted("B2", "p", "Persuasion"), wanted("B3", "c2", "Changed")};
  plan.remove = {catalog[1], catalog[2]};
  plan.removeHandCopies = {catalog[3]};
  // Ties the old copy to B3. The catalog doesn't list B3's new id, so this is what makes its row
  // an update instead of an add.
  plan.earlier = {{sha("c1").left(16), "B3"}};
  plan.entries = {{sha("e").left(16), 5000, sha("pe")}, {sha("p").left(16), 5000, sha("pp")}};
  write([&](DatabaseConnection& db) {
    ReaderStore::recordTransfer(db, "op1", "R", 7, at(19), at(20), plan, catalog, {{"B1", "Why Emma"}, {"B3", "Why"}});
  });
  const TransferJobRecord j = job();
  // The baseline of 7 plus one.
  EXPECT_EQ(j.targetGeneration, 8);
  EXPECT_EQ(j.status, Status::prepared);
  EXPECT_EQ(j.phase, Phase::reviewed);
  EXPECT_EQ(j.reviewedAt, at(19));
  // The entries are stored in the plan's order, in compact form.
  EXPECT_EQ(j.observed, QString(R"([{"id":"%1","size":5000,"hash":"%2"},{"id":"%3","size":5000,"hash":"%4"}])")
                            .arg(sha("e").left(16), sha("pe"), sha("p").left(16), sha("pp")));
  const auto rows = items();
  // Three copies to send, two to remove and one hand copy.
  ASSERT_EQ(rows.size(), 6u);
  // The reason is looked up by library book, so B3's "Why" stands on both its update and its
  // removal. Copies without a book have none.
  const std::vector<std::tuple<QString, std::optional<QString>, QString, QString>> expected = {
      {"update", "B1", "Emma", "Why Emma"},   // the reader lists a committed copy under its id
      {"add", "B2", "Persuasion", ""},
      {"update", "B3", "Changed", "Why"},     // replaces an earlier copy
      {"remove", "B3", "Changed", "Why"},     // that earlier copy
      {"remove", std::nullopt, sha("x").left(16), ""},  // a book the library doesn't have
      {"remove", std::nullopt, sha("h").left(16), ""}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].kind, std::get<0>(expected[i]));
    EXPECT_EQ(rows[i].bookId, std::get<1>(expected[i]));
    EXPECT_EQ(rows[i].title, std::get<2>(expected[i]));
    EXPECT_EQ(rows[i].why, std::get<3>(expected[i]));
  }

  // A repeated id among the copies to send fails the whole recording.
  plan.add.push_back(plan.add.front());
  EXPECT_THROW(write([&](DatabaseConnection& db) {
                 ReaderStore::recordTransfer(db, "op2", "R", 7, at(19), at(20), plan, catalog, {});
               }),
               DatabaseError);
  // The job row of "op2" went in before the item that failed, so a count of 1 shows that the whole
  // write was undone.
  EXPECT_EQ(all<TransferJobRecord>("SELECT * FROM transfer_job").size(), 1u);
}

// Follows one job from its recording to the commit, watching when the error is kept and when it is
// cleared.
TEST_F(TransferRecords, FollowsPhasesAndCommits) {
  write([&](DatabaseConnection& db) {
    SyncPlanner::Plan plan;
    plan.add = {wanted("B1", "e", "Emma")};
    ReaderStore::recordTransfer(db, "op1", "R", 1, at(19), at(19), plan, {}, {});
    ReaderStore::updateTransfer(db, "op1", std::nullopt, Phase::staging, QString("Slow"), at(20));
    // Null without a status: "Slow" from the call before must survive this one.
    ReaderStore::updateTransfer(db, "op1", std::nullopt, Phase::staging, std::nullopt, at(20));
    ReaderStore::ackTransferItem(db, "op1", sha("e").left(16), 2500);
    // No job has this id. The update must neither throw nor touch "op1".
    ReaderStore::updateTransfer(db, "nobody", Status::unknown, Phase::activating, std::nullopt, at(20));
  });
  EXPECT_EQ(job().error, "Slow");  // without a status the error stays
  EXPECT_EQ(items()[0].ackedBytes, 2500);
  write([&](DatabaseConnection& db) {
    ReaderStore::updateTransfer(db, "op1", Status::unknown, Phase::activating, std::nullopt, at(21));
  });
  EXPECT_FALSE(job().error);  // with one it's cleared
  // A job of status unknown still counts as open.
  EXPECT_EQ(read([](DatabaseConnection& db) { return ReaderStore::openTransfer(db, "R"); })->opId, "op1");
  write([&](DatabaseConnection& db) { ReaderStore::commitTransfer(db, "op1", "R", at(22)); });
  EXPECT_EQ(job().status, Status::committed);
  EXPECT_EQ(job().phase, Phase::complete);
  EXPECT_FALSE(read([](DatabaseConnection& db) { return ReaderStore::openTransfer(db, "R"); }));
  EXPECT_EQ(journal("sync"), std::vector<QString>{"Synced Desk"});
}

// Each case records its own job at baseline 7, leaves it open and settles it with a generation and
// a listing.
TEST_F(TransferRecords, SettlesAnOpenTransferFromWhatTheReaderLists) {
  const std::vector<CatalogEntry> planned = {{sha("e").left(16), 5000, sha("pe")}, {sha("p").left(16), 5000, sha("pp")}};
  // The planned books in reverse order plus an uncommitted hand copy, neither of which may keep
  // the plan from matching.
  const std::vector<DeviceBook> switched = {{planned[1].id, 5000, planned[1].hash, true, true, false, false},
                                            {planned[0].id, 5000, planned[0].hash, true, true, false, false},
                                            {"hhhhhhhhhhhhhhhh", 9, "", false, true, true, false}};
  // An empty `observed` leaves the recorded text as it is; otherwise it replaces that text.
  struct Case {
    const char* name;
    std::uint32_t generation;
    std::vector<DeviceBook> books;
    QString observed;
    bool committed;
    std::optional<QString> error;
  };
  SyncPlanner::Plan plan;
  plan.entries = planned;
  // The target is 8 throughout. "not json" is read as an empty plan, so it commits against an
  // empty reader and fails against one listing two books.
  const std::vector<Case> cases = {
      {"switched, other order", 8, switched, {}, true, std::nullopt},
      {"still the baseline", 7, {}, {}, false, std::nullopt},
      {"a third generation", 9, switched, {}, false,
       QString::fromUtf8("The reader’s library changed in between; it is synced again.")},
      {"undecodable plan, empty reader", 8, {}, "not json", true, std::nullopt},
      {"undecodable plan, books listed", 8, switched, "not json", false,
       QString::fromUtf8("The reader’s library changed in between; it is synced again.")},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString op = QString("op%1").arg(++n);
    write([&](DatabaseConnection& db) {
      ReaderStore::recordTransfer(db, op, "R", 7, at(19), at(19), plan, {}, {});
      if (!c.observed.isEmpty()) db.execute("UPDATE transfer_job SET observed = ? WHERE op_id = ?", c.observed, op);
      // Status unknown keeps the job among those openTransfer returns.
      ReaderStore::updateTransfer(db, op, Status::unknown, Phase::activating, std::nullopt, at(19));
    });
    const auto open = read([](DatabaseConnection& db) { return ReaderStore::openTransfer(db, "R"); });
    ASSERT_TRUE(open);
    EXPECT_EQ(store_.settleTransfer(*open, c.generation, c.books), c.committed);
    const auto row = read([&](DatabaseConnection& db) { return db.fetchByKey<TransferJobRecord>(op); });
    EXPECT_EQ(row->status, c.committed ? Status::committed : Status::notCommitted);
    EXPECT_EQ(row->phase, c.committed ? Phase::complete : Phase::interrupted);
    EXPECT_EQ(row->error, c.error);
    // The job must be closed either way, or the next case could pick up this one.
    EXPECT_FALSE(read([](DatabaseConnection& db) { return ReaderStore::openTransfer(db, "R"); }));
  }
  // Two of the five cases commit, and only a commit writes a journal line.
  EXPECT_EQ(journal("sync").size(), 2u);
}

}  // namespace
}  // namespace vesk::sync
