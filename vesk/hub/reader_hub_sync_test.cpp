#include "vesk/hub/hub_test_library.h"

#include <gtest/gtest.h>

#include "vesk/database/job_record.h"

#include <QLocale>

namespace vesk::hub {
namespace {

using testing::at;
using testing::sha;

using library::SyncPhase;
using namespace std::chrono_literals;

// A reader plugged in and through its first sync.
class HubSync : public testing::HubLibrary {
 protected:
  QString connect() {
    makeHub();
    auto& reader = newReader();
    fake_ = &reader;
    plug(serve(reader, 7));
    EXPECT_TRUE(until([&] { return synced_.size() == 1; }));
    return onlyReader();
  }
  // Runs until `n` syncs have ended, then lets other work settle.
  bool syncs(std::size_t n) {
    const bool reached = until([&] { return synced_.size() >= n; });
    settle();
    return reached && synced_.size() == n;
  }
  // Book B1 (tag e1, put on readers) has its X3 copy being prepared, or nothing is.
  void setPreparing(bool on) {
    const library::EngineIdentity engine = library::EngineIdentity::current();
    const QString key = library::preparationKey(
        library::PrepareOptions::forProfile(*library::DeviceProfile::profile(QStringLiteral("x3")), {}),
        engine.fontSet, engine.build);
    write([&](DatabaseConnection& db) {
      db.execute("DELETE FROM job");
      if (!on) return;
      JobRecord job =
          library::testrows::job("J1", JobRecord::Kind::prepare, JobRecord::State::running, at(2));
      job.dedupeKey = QStringLiteral("prepare:") + sha("e1") + QLatin1Char(':') + key;
      db.insert(job);
      db.execute("UPDATE book SET on_readers_at = ? WHERE id = 'B1'", at(2));
    });
  }
  vesk::testing::FakeReader* fake_ = nullptr;
};

TEST_F(HubSync, SyncSoonWithForceRestartsTheCountdownWithoutKeepsIt) {
  const QString id = connect();
  hub_->syncSoon({QStringLiteral("elsewhere")}, 5s, true);  // neither connected nor a card

  hub_->syncSoon({id}, 5s, false);
  clock_.advance(3s);
  hub_->syncSoon({id}, 5s, true);
  clock_.advance(3s);
  EXPECT_TRUE(syncs(1)) << "the forced schedule started over";
  clock_.advance(2s);
  EXPECT_TRUE(syncs(2));

  hub_->syncSoon({id}, 5s, false);
  clock_.advance(3s);
  hub_->syncSoon({id}, 5s, false);
  clock_.advance(2s);
  EXPECT_TRUE(syncs(3)) << "the first schedule stood";
  EXPECT_EQ(synced_, (std::vector<QString>(3, id)));
}

TEST_F(HubSync, StopCancelsUpToCheckingButNotTheSwitch) {
  addPrepared("B1", "Emma", "e1", 3000);
  addPrepared("B2", "Persuasion", "b2", 3000);
  const QString id = connect();
  ASSERT_EQ(hub_->syncState(id).phase, SyncPhase::done);
  EXPECT_EQ(logOf(id).back(), "Up to date: 2 added.");

  // A second run, stopped while staging.
  write([](DatabaseConnection& db) { db.execute("UPDATE book SET on_readers_at = NULL WHERE id = 'B2'"); });
  bool asked = false;
  auto stopAt = [&](int stage) {
    return QObject::connect(hub_.get(), &ReaderHub::syncsChanged, [&, stage] {
      if (!asked && hub_->syncState(id).stage == stage) {
        asked = true;
        hub_->stop(id);
      }
    });
  };
  addPrepared("B3", "Sanditon", "c3", 3000);
  auto watching = stopAt(2);
  hub_->sync(id);
  ASSERT_TRUE(syncs(2));
  QObject::disconnect(watching);
  EXPECT_EQ(hub_->syncState(id).phase, SyncPhase::canceled);
  EXPECT_EQ(logOf(id).back(), "Stopped. The reader keeps the library it had.");
  EXPECT_TRUE(hub_->stopped().contains(id));
  hub_->syncSoon({id}, 1s, true);
  clock_.advance(1s);
  EXPECT_TRUE(syncs(2)) << "a stopped reader isn't scheduled";

  // An explicit sync still runs; stopping it while it switches lets it end.
  asked = false;
  watching = stopAt(4);
  hub_->sync(id);
  ASSERT_TRUE(syncs(3));
  QObject::disconnect(watching);
  EXPECT_TRUE(asked);
  EXPECT_EQ(hub_->syncState(id).phase, SyncPhase::done);
  EXPECT_TRUE(logOf(id).back().startsWith("Up to date: 1 added")) << logOf(id).back().toStdString();

  // Sync Now takes the reader out of the stopped ones: schedules reach it again.
  hub_->unstop(id);
  hub_->sync(id);
  ASSERT_TRUE(syncs(4));
  hub_->syncSoon({id}, 1s, true);
  clock_.advance(1s);
  EXPECT_TRUE(syncs(5)) << "a scheduled sync reaches the reader again";
}

// A book that fits only once a removal is committed takes a second pass; stopped there, the
// reader already holds the first pass's library.
TEST_F(HubSync, AStopAfterAPassSwitchedTheReaderSaysItHasItsNewLibrary) {
  addPrepared("B1", "Emma", "e1", 3000);
  const QString id = connect();
  {
    auto lock = fake_->lock();
    fake_->freeBytes = sync::SyncPlanner::reserveBytes + 1000;
  }
  write([](DatabaseConnection& db) { db.execute("UPDATE book SET on_readers = 0 WHERE id = 'B1'"); });
  addPrepared("B2", "Persuasion", "b2", 3000);
  bool switching = false, asked = false;
  QObject::connect(hub_.get(), &ReaderHub::syncsChanged, [&] {
    const int stage = hub_->syncState(id).stage;
    if (stage == 4 && !switching) {
      switching = true;
      auto lock = fake_->lock();
      fake_->freeBytes += 3000;  // the removed book's file is gone
    } else if (stage == 2 && switching && !asked) {
      asked = true;
      hub_->stop(id);
    }
  });
  hub_->sync(id);
  ASSERT_TRUE(syncs(2));
  ASSERT_TRUE(asked) << "no second pass";
  EXPECT_EQ(hub_->syncState(id).phase, SyncPhase::canceled);
  EXPECT_TRUE(hub_->syncState(id).switched);
  EXPECT_EQ(logOf(id).back(), "Stopped. The reader has its new library; the rest waits for the next sync.");
}

// The link is cut at each request of a two-book sync in turn, just after the reader acted on
// it: whichever library the reader then holds, what the hub says of it is true.
TEST_F(HubSync, ALinkCutAtAnyRequestEndsInATrueSentence) {
  addPrepared("B1", "Emma", "e1", 3000);
  addPrepared("B2", "Persuasion", "b2", 3000);
  connect();
  std::vector<links::RequestKind> kinds;
  {
    auto lock = fake_->lock();
    for (const links::Frame& frame : fake_->received) kinds.push_back(links::RequestKind(frame.type - 1));
  }
  ASSERT_GT(kinds.size(), 20u);

  for (std::size_t cut = 0; cut < kinds.size(); ++cut) {
    makeHub();
    synced_.clear();
    auto& reader = newReader();
    reader.deviceID.back() = std::uint8_t(0x80 + cut);  // a reader of its own each time
    vesk::testing::FakeFault fault(kinds[cut], vesk::testing::FakeFault::Action::actThenHangUp);
    fault.skip = int(std::count(kinds.begin(), kinds.begin() + std::ptrdiff_t(cut), kinds[cut]));
    reader.addFault(fault);
    const std::uint32_t before = reader.generation;
    plug(serve(reader, 100 + cut, QStringLiteral("a0b1c2d3e5%1").arg(cut, 2, 16, QLatin1Char('0')).toStdString()));
    ASSERT_TRUE(until([&] { return !synced_.empty() || !hub_->unknownPorts().empty(); })) << "cut " << cut;
    settle();
    bool switched;
    {
      auto lock = reader.lock();
      switched = reader.generation != before;
    }
    std::vector<QString> said;
    for (const ReaderHub::Sync& s : hub_->syncs()) {
      if (s.message) said.push_back(*s.message);
      said.insert(said.end(), s.log.begin(), s.log.end());
    }
    const QStringList falseNow = switched ? QStringList{"previous library", "kept its library", "the library it had"}
                                          : QStringList{"has its new library", "reader switched to its new library"};
    for (const QString& line : said)
      for (const QString& claim : falseNow)
        EXPECT_FALSE(line.contains(claim)) << "cut at request " << cut << (switched ? " (switched): " : " (kept): ")
                                           << line.toStdString();
  }
}

TEST_F(HubSync, ASyncAskedForWhileBusyRunsOnceMoreASecondAfter) {
  addPrepared("B1", "Emma", "e1", 3000);
  makeHub();
  auto& reader = newReader();
  QString id;
  QObject::connect(hub_.get(), &ReaderHub::syncsChanged, [&] {
    if (!id.isEmpty() || onlyReader().isEmpty() || hub_->syncState(onlyReader()).stage != 2) return;
    id = onlyReader();
    hub_->sync(id);  // busy: waits for the run's end
    hub_->syncSoon({id}, 30s, true);
  });
  plug(serve(reader, 7));
  ASSERT_TRUE(syncs(1));
  EXPECT_FALSE(hub_->connection(id)->busy);
  clock_.advance(999ms);
  EXPECT_TRUE(syncs(1));
  clock_.advance(1ms);
  EXPECT_TRUE(syncs(2)) << "the forced schedule of a second replaced the one of 30";
  clock_.advance(30s);
  EXPECT_TRUE(syncs(2));
}

// The percent shown moves as the reader acknowledges the pack, before it is asked to verify it.
TEST_F(HubSync, ThePercentMovesWhileThePackIsSent) {
  addPrepared("B1", "Emma", "e1", 20000);  // five chunks
  makeHub();
  auto& reader = newReader();
  std::vector<std::pair<int, bool>> staged;  // percent, and whether the reader was asked to verify yet
  QObject::connect(hub_.get(), &ReaderHub::syncsChanged, [&] {
    if (onlyReader().isEmpty() || hub_->syncState(onlyReader()).stage != 2) return;
    auto lock = reader.lock();
    const bool verified = std::any_of(reader.received.begin(), reader.received.end(), [](const links::Frame& f) {
      return f.type == static_cast<std::uint8_t>(links::RequestKind::verifyObject) + 1;
    });
    staged.emplace_back(hub_->syncState(onlyReader()).percent, verified);
  });
  plug(serve(reader, 7));
  ASSERT_TRUE(syncs(1));
  const std::vector<std::pair<int, bool>> expected = {{0, false},  {20, false}, {40, false},
                                                      {61, false}, {81, false}, {100, false}};
  EXPECT_EQ(staged, expected);
}

TEST_F(HubSync, AScheduledSyncWaitsForCopiesBeingPreparedUpToTwoMinutes) {
  addBook("B1", "Emma", "e1");
  setPreparing(true);
  const QString id = connect();
  auto seconds = [&](int n) {
    for (int i = 0; i < n; ++i) {
      clock_.advance(1s);
      settle();
    }
  };

  hub_->syncSoon({id}, 1s, false);
  seconds(30);
  EXPECT_TRUE(syncs(1)) << "waiting for its copy";
  setPreparing(false);
  seconds(1);
  EXPECT_TRUE(syncs(2)) << "its copy is ready (or given up)";

  setPreparing(true);
  hub_->syncSoon({id}, 1s, false);
  seconds(60);
  hub_->syncSoon({id}, 1s, true);  // a new schedule doesn't restart the wait
  seconds(59);
  EXPECT_TRUE(syncs(2));
  seconds(2);
  EXPECT_TRUE(syncs(3)) << "two minutes after the first wait began it syncs with what is ready";
}

TEST_F(HubSync, TheLogKeepsTheLastThirtyLines) {
  const QString id = connect();
  const std::size_t before = hub_->syncState(id).log.size();
  hub_->log(QString(), id);
  EXPECT_EQ(hub_->syncState(id).log.size(), before) << "an empty line isn't logged";
  for (int i = 1; i <= 31; ++i) hub_->log(QStringLiteral("line %1").arg(i), id);
  const std::vector<QString> log = logOf(id);
  ASSERT_EQ(log.size(), 30u);
  EXPECT_EQ(log.front(), "line 2");
  EXPECT_EQ(log.back(), "line 31");
  const QString stamped = hub_->syncState(id).log.back();
  EXPECT_TRUE(stamped.startsWith(clock_.now().toLocalTime().toString(QStringLiteral("HH:mm")) + "  "))
      << stamped.toStdString();
}

TEST_F(HubSync, AReaderStoredTwiceIsMergedAfterARevision) {
  // One row knows the reader by its device id, another by the MAC its USB serial gives.
  write([](DatabaseConnection& db) {
    ReaderRecord byDevice = library::testrows::reader("D", "Desk", "x3", at(1));
    byDevice.deviceId = QStringLiteral("a0b1c2d3e4f50617");
    db.insert(byDevice);
    ReaderRecord byMac = library::testrows::reader("M", "Bedside", "x3", at(2));
    byMac.deviceId = QStringLiteral("ffffffffffffffff");
    byMac.mac = QStringLiteral("a0:b1:c2:d3:e4:f5");
    db.insert(byMac);
  });
  const QString id = connect();
  ASSERT_EQ(merged_.size(), 1u);
  EXPECT_EQ(merged_[0].second, id);
  EXPECT_EQ(revisions_, std::vector<QString>{"Before recognising a reader"});
  // A whole copy of the catalog: never on the thread that draws the windows.
  EXPECT_NE(revisionThreads_.front(), QThread::currentThread());
  EXPECT_EQ(readerRows(), 1);
}

// A hub that goes (its window closed, another library opened) while its flows wait on the
// clock: they end without reaching it, however far time then runs on.
enum class Waiting { plugSettling, syncScheduled, copiesBeingPrepared };

class HubGoneWhileWaiting : public HubSync, public ::testing::WithParamInterface<Waiting> {};

TEST_P(HubGoneWhileWaiting, ItsFlowsEndWithoutReachingIt) {
  addBook("B1", "Emma", "e1");
  if (GetParam() == Waiting::copiesBeingPrepared) setPreparing(true);
  if (GetParam() == Waiting::plugSettling) {
    makeHub();
    ports_->arrive(serve(newReader(), 7));
  } else {
    const QString id = connect();
    hub_->syncSoon({id}, GetParam() == Waiting::syncScheduled ? 5s : 1s, true);
  }
  if (GetParam() == Waiting::copiesBeingPrepared) {
    for (int i = 0; i < 2; ++i) {
      clock_.advance(1s);
      settle();
    }
    ASSERT_EQ(synced_.size(), 1u) << "still waiting for its copy";
  }
  const int opened = opened_;
  const std::size_t synced = synced_.size();
  hub_.reset();
  // Second by second first: a loop that went on would reach the hub at its next step.
  for (const std::chrono::seconds step : {1s, 1s, std::chrono::seconds(ReaderHub::copiesWait)}) {
    clock_.advance(step);
    settle();
  }
  EXPECT_EQ(opened_, opened) << "no port opened";
  EXPECT_EQ(synced_.size(), synced) << "no sync ran";
}

INSTANTIATE_TEST_SUITE_P(Flows, HubGoneWhileWaiting,
                         ::testing::Values(Waiting::plugSettling, Waiting::syncScheduled,
                                           Waiting::copiesBeingPrepared),
                         [](const ::testing::TestParamInfo<Waiting>& info) {
                           switch (info.param) {
                             case Waiting::plugSettling: return "PlugSettling";
                             case Waiting::syncScheduled: return "SyncScheduled";
                             case Waiting::copiesBeingPrepared: return "CopiesBeingPrepared";
                           }
                           return "";
                         });

}  // namespace
}  // namespace vesk::hub
