#include "vesk/hub/hub_test_library.h"

#include <gtest/gtest.h>

namespace vesk::hub {
namespace {

using links::RequestKind;
using vesk::testing::FakeFault;
using namespace std::chrono_literals;

using HubUSB = testing::HubLibrary;

// The clock stands at whole seconds; the reader's clock is `ahead` of it.
std::uint32_t readerClock(const QDateTime& now, std::chrono::seconds ahead) {
  return std::uint32_t(now.toSecsSinceEpoch() + ahead.count());
}

TEST_F(HubUSB, PlugOpensAfterTheSettleWaitSetsTheClockRecordsAndSyncs) {
  addPrepared("B1", "Emma", "e1", 3000);
  ReaderHub& hub = makeHub();
  auto& reader = newReader();
  reader.clock = readerClock(clock_.now(), 12s);
  const auto port = serve(reader, 7);

  ports_->arrive(port);
  EXPECT_TRUE(hub.connecting().contains(7));
  clock_.advance(299ms);
  settle();
  EXPECT_EQ(opened_, 0) << "not before 300 ms";
  clock_.advance(1ms);
  ASSERT_TRUE(until([&] { return !onlyReader().isEmpty() && hub.syncState(onlyReader()).phase == library::SyncPhase::done; }));
  const QString id = onlyReader();
  EXPECT_FALSE(hub.connecting().contains(7));
  EXPECT_TRUE(hub.isConnectedOverUSB(id));
  EXPECT_EQ(hub.connectedReader(QStringLiteral("a0b1c2d3e4f5")), id);
  EXPECT_EQ(hub.connectedReader(QStringLiteral("000000000000")), std::nullopt);
  EXPECT_EQ(logOf(id), (std::vector<QString>{"Its clock was 12 s fast; set from this computer.",
                                             QString::fromUtf8("Put on “Emma” (3.0 kB)."), "Up to date: 1 added."}))
      << "the log: " << ::testing::PrintToString(logOf(id));
  EXPECT_EQ(hub.syncState(id).summary, "1 added");
  EXPECT_EQ(synced_, std::vector<QString>{id});
  EXPECT_FALSE(hub.connection(id)->busy);
  EXPECT_EQ(readerRows(), 1);

  // Unplugged while idle: gone without a notice.
  ports_->leave(7);
  EXPECT_FALSE(hub.isReachable(id));
  EXPECT_FALSE(hub.notices().contains(id));

  // Plugged in again: recognised, nothing more to add.
  reader.stop();
  hub.syncSoon({id}, 5s, true);
  EXPECT_TRUE(hub.syncState(id).phase == library::SyncPhase::done) << "an unreachable reader isn't scheduled";
  plug(serve(reader, 8));
  ASSERT_TRUE(until([&] { return synced_.size() == 2; }));
  EXPECT_EQ(onlyReader(), id);
  EXPECT_EQ(readerRows(), 1);
  EXPECT_EQ(logOf(id).back(), "Up to date.");
  EXPECT_TRUE(hub.syncState(id).log.front().endsWith("12 s fast; set from this computer."));
}

TEST(HubClockNote, RoundsToWholeSecondsHalvesAwayFromZero) {
  const qint64 secs = 1'765'000'000;
  const struct {
    qint64 nowMs;
    std::optional<std::uint32_t> reader;
    std::optional<QString> note;
  } cases[] = {
      {secs * 1000, std::nullopt, "Its clock was set from this computer; it had none."},
      {secs * 1000 + 400, secs - 4, std::nullopt},  // 4.4 s slow
      {secs * 1000 + 500, secs - 4, "Its clock was 5 s slow; set from this computer."},
      {secs * 1000 - 500, secs + 4, "Its clock was 5 s fast; set from this computer."},
      {secs * 1000 + 500, secs + 4, std::nullopt},  // 3.5 s fast
      {secs * 1000, secs + 12, "Its clock was 12 s fast; set from this computer."},
      {secs * 1000, secs - 60, "Its clock was 60 s slow; set from this computer."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReaderHub::clockNote(QDateTime::fromMSecsSinceEpoch(c.nowMs, QTimeZone::utc()), c.reader), c.note)
        << c.nowMs << " against " << (c.reader ? *c.reader : 0);
}

TEST_F(HubUSB, UnplugWhileStagingEndsIdleWithBothLibrariesAsTheyWere) {
  addPrepared("B1", "Emma", "e1", 3000);
  ReaderHub& hub = makeHub();
  auto& reader = newReader();
  const std::uint32_t generation = reader.generation;
  QObject::connect(&hub, &ReaderHub::syncsChanged, [&] {
    const QString id = onlyReader();
    if (!id.isEmpty() && hub.syncState(id).stage == 2) ports_->leave(7);
  });
  plug(serve(reader, 7));
  ASSERT_TRUE(until([&] { return synced_.size() == 1; }));
  const QString id = synced_.front();
  EXPECT_FALSE(hub.isReachable(id));
  EXPECT_EQ(hub.notices().value(id), ReaderHub::wentAwayText);
  const auto state = hub.syncState(id);
  EXPECT_EQ(state.phase, library::SyncPhase::idle);
  ASSERT_TRUE(state.message);
  EXPECT_TRUE(state.message->startsWith("Syncing stopped: ")) << state.message->toStdString();
  EXPECT_TRUE(state.message->endsWith(". The reader keeps its previous library."));
  auto lock = reader.lock();
  EXPECT_EQ(reader.generation, generation);
  EXPECT_TRUE(reader.books.empty());
  EXPECT_EQ(read([](DatabaseConnection& db) {
              return *db.fetchValue<qint64>("SELECT count(*) FROM transfer_job WHERE status = 'committed'");
            }),
            0);
}

TEST_F(HubUSB, UnplugWhileSwitchingIsUnclearUntilTheReaderIsReadBack) {
  addPrepared("B1", "Emma", "e1", 3000);
  ReaderHub& hub = makeHub();
  auto& reader = newReader();
  bool pulled = false;
  QObject::connect(&hub, &ReaderHub::syncsChanged, [&] {
    const QString id = onlyReader();
    if (!pulled && !id.isEmpty() && hub.syncState(id).stage == 4) {
      pulled = true;
      ports_->leave(7);
    }
  });
  plug(serve(reader, 7));
  ASSERT_TRUE(until([&] { return synced_.size() == 1; }));
  const QString id = synced_.front();
  EXPECT_EQ(hub.syncState(id).phase, library::SyncPhase::unknown);

  reader.stop();
  plug(serve(reader, 9));
  ASSERT_TRUE(until([&] { return synced_.size() == 2; }));
  const std::vector<QString> log = logOf(id);
  const bool readBack =
      std::find_if(log.begin(), log.end(), [](const QString& line) {
        return line.startsWith("Read back after it reconnected: the reader ");
      }) != log.end();
  EXPECT_TRUE(readBack) << ::testing::PrintToString(log);
  EXPECT_EQ(hub.syncState(id).phase, library::SyncPhase::done) << "the next sync puts the book on";
  auto lock = reader.lock();
  EXPECT_EQ(reader.books.size(), 1u);
}

TEST_F(HubUSB, AReaderThatNeverAnswersIsAsleepAfterTheHelloWindowWithItsConsoleLines) {
  clocked_ = true;
  ReaderHub& hub = makeHub();
  auto& reader = newReader();
  reader.addFault(FakeFault(RequestKind::hello, FakeFault::Action::mutter, -1));
  const auto start = clock_.monotonic();
  plug(serve(reader, 7));
  bool unknownAt60 = true;
  ASSERT_TRUE(until([&] {
    if (clock_.monotonic() - start < 60s) unknownAt60 = !hub.unknownPorts().empty();
    return !hub.unknownPorts().empty();
  }));
  EXPECT_FALSE(unknownAt60);
  const auto elapsed = clock_.monotonic() - start;
  EXPECT_GE(elapsed, 64s);
  EXPECT_LT(elapsed, 70s);
  EXPECT_EQ(hub.unknownPorts().front().why, ReaderHub::asleepText);
  EXPECT_FALSE(hub.connecting().contains(7));
  const std::vector<QString> lines = hub.logs().value("port-7");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[vesk] card not ready, waiting");
  EXPECT_TRUE(hub.connectionIds().isEmpty());

  // Try Again clears the port's lines first; Ignore Until Unplugged keeps it alone until it goes.
  reader.clearFaults();
  hub.retryPort(7);
  EXPECT_TRUE(hub.unknownPorts().empty());
  EXPECT_FALSE(hub.logs().contains("port-7"));
  EXPECT_TRUE(hub.connecting().contains(7));
  clock_.advance(ReaderHub::settleWait);
  ASSERT_TRUE(until([&] { return !onlyReader().isEmpty(); }));
}

TEST_F(HubUSB, APortUnpluggedDuringAdoptionLeavesNoConnectionAndItsNextPlugConnects) {
  ReaderHub& hub = makeHub();
  auto& reader = newReader();
  reader.clock = readerClock(clock_.now(), 12s);  // the clock note is logged mid-adoption
  bool pulled = false;
  QObject::connect(&hub, &ReaderHub::syncsChanged, [&] {
    if (!pulled && hub.connectionIds().isEmpty()) {
      pulled = true;
      ports_->leave(7);
    }
  });
  plug(serve(reader, 7));
  ASSERT_TRUE(until([&] { return pulled && !hub.connecting().contains(7); }));
  settle();
  EXPECT_TRUE(hub.connectionIds().isEmpty());
  EXPECT_TRUE(hub.unknownPorts().empty());

  reader.stop();
  plug(serve(reader, 7));
  ASSERT_TRUE(until([&] { return synced_.size() == 1; }));
  EXPECT_TRUE(hub.isConnectedOverUSB(synced_.front()));
}

TEST_F(HubUSB, APortUnpluggedWhileASleepingReaderIsAskedLeavesNoEntryAndConnectsWhenBack) {
  clocked_ = true;
  ReaderHub& hub = makeHub();
  auto& reader = newReader();
  reader.addFault(FakeFault(RequestKind::hello, FakeFault::Action::mutter, -1));
  plug(serve(reader, 7));
  ASSERT_TRUE(until([&] {
    auto lock = reader.lock();
    return reader.received.size() >= 2;
  }));
  ports_->leave(7);
  reader.stop();  // the cable is out: the link breaks
  ASSERT_TRUE(until([&] { return !hub.connecting().contains(7); }));
  EXPECT_TRUE(hub.unknownPorts().empty());
  EXPECT_FALSE(hub.logs().contains("port-7"));

  reader.clearFaults();
  plug(serve(reader, 7));
  ASSERT_TRUE(until([&] { return synced_.size() == 1; }));
  EXPECT_TRUE(hub.isConnectedOverUSB(synced_.front()));
}

TEST_F(HubUSB, DestroyingTheHubMidSyncEndsItsFlowsAndFreesThePort) {
  addPrepared("B1", "Emma", "e1", 3000);
  makeHub();
  auto& reader = newReader();
  const auto port = serve(reader, 7);
  bool staging = false;
  QObject::connect(hub_.get(), &ReaderHub::syncsChanged, [&] {
    if (!onlyReader().isEmpty() && hub_->syncState(onlyReader()).stage == 2) staging = true;
  });
  plug(port);
  ASSERT_TRUE(until([&] { return staging; }));
  hub_.reset();
  // The next library's hub finds the port free.
  ASSERT_TRUE(until([&] {
    try {
      links::SerialLink::open(port.path, false, lines_)->close();
      return true;
    } catch (const links::SerialLink::OpenError&) {
      return false;
    }
  }));
  settle();
  EXPECT_TRUE(synced_.empty()) << "nothing reaches the model from a hub that is gone";
  auto lock = reader.lock();
  EXPECT_TRUE(reader.books.empty());
}

TEST_F(HubUSB, APortHeldByAnotherProgramIsBusyWithoutAHello) {
  ReaderHub& hub = makeHub();
  auto& reader = newReader();
  const auto port = serve(reader, 7);
  auto held = links::SerialLink::open(port.path, false, lines_);
  plug(port);
  ASSERT_TRUE(until([&] { return !hub.unknownPorts().empty(); }));
  EXPECT_EQ(hub.unknownPorts().front().why, ReaderHub::portBusyText);
  held->close();
  auto lock = reader.lock();
  EXPECT_TRUE(reader.received.empty());
}

TEST_F(HubUSB, IgnoredAndEjectedPortsStayAloneUntilTheyGoOrTheHubResumes) {
  ReaderHub& hub = makeHub();
  auto& reader = newReader();
  hub.ignoreUntilUnplugged(7);
  plug(serve(reader, 7));
  settle();
  EXPECT_FALSE(hub.connecting().contains(7));
  EXPECT_EQ(opened_, 0);

  ports_->leave(7);
  reader.stop();
  plug(serve(reader, 7));
  ASSERT_TRUE(until([&] { return !onlyReader().isEmpty() && synced_.size() == 1; }));
  const QString id = onlyReader();

  hub.eject(id);
  EXPECT_TRUE(hub.connectionIds().isEmpty());
  hub.portArrived(ports_->now.front());
  EXPECT_FALSE(hub.connecting().contains(7)) << "ejected: left alone while plugged in";

  // The install flow borrows the ports; resuming connects them again, the ejected one too.
  hub.pause();
  EXPECT_TRUE(hub.paused());
  EXPECT_TRUE(hub.serialPorts().size() == 1);
  hub.resume();
  EXPECT_TRUE(hub.connecting().contains(7));
  clock_.advance(ReaderHub::settleWait);
  ASSERT_TRUE(until([&] { return !onlyReader().isEmpty() && synced_.size() == 2; }));
}

TEST_F(HubUSB, PauseReleasesIdleUSBReadersAndAHelloDuringThePauseAdoptsNothing) {
  ReaderHub& hub = makeHub();
  auto& reader = newReader();
  plug(serve(reader, 7));
  ASSERT_TRUE(until([&] { return synced_.size() == 1; }));
  hub.pause();
  EXPECT_TRUE(hub.connectionIds().isEmpty());
  EXPECT_TRUE(hub.unknownPorts().empty());

  // Arrivals while paused are left for the install flow.
  auto& other = newReader();
  ports_->arrive(serve(other, 8, "a0b1c2d3e4f6"));
  EXPECT_FALSE(hub.connecting().contains(8));
  hub.stop(QStringLiteral("nobody"));
  EXPECT_TRUE(hub.stopped().contains("nobody"));
}

}  // namespace
}  // namespace vesk::hub
