#include "vesk/links/wireless_channel.h"

#include "tests/support/reader/fake_reader_connection.h"
#include "tests/support/reader/task_outcomes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace vesk::links {
namespace {

using testing::FakeFault;
using testing::FakeReaderConnection;
using testing::failureOf;
using testing::runTask;

class MemoryKeyStore final : public KeyStore {
 public:
  std::optional<Bytes> stored;
  bool refuse = false;
  std::optional<Key32> load() override {
    if (!stored || stored->size() != 32) return std::nullopt;
    Key32 key;
    std::copy(stored->begin(), stored->end(), key.begin());
    return key;
  }
  bool save(const Key32& key) override {
    if (refuse) return false;
    stored = Bytes(key.begin(), key.end());
    return true;
  }
};

TEST(WirelessChannel, PairsAndSetsUpWifiOverTheSession) {
  FakeReaderConnection c;
  c.reader.pairingReplies = {1};  // asks its user first
  c.reader.networks = {{"Home", -60, 1}, {"Café", -71, 0}, {"Odd", -80, 7}};
  c.reader.scanPolls = 2;
  c.reader.joinPolls = 2;
  c.reader.connectedNetwork = "Home";
  c.connect();
  ReaderSession& s = *c.session;
  runTask(s.hello());

  MemoryKeyStore store;
  const auto identity = WirelessChannel::identity(store);
  EXPECT_EQ(WirelessChannel::identity(store).privateKey, identity.privateKey) << "made once, then kept";

  EXPECT_EQ(runTask(WirelessChannel::pair(s, identity.publicKey, "Desk")).kind, PairingReply::Kind::waiting);
  const PairingReply paired = runTask(WirelessChannel::pair(s, identity.publicKey, "Desk"));
  ASSERT_EQ(paired.kind, PairingReply::Kind::key);
  EXPECT_EQ(paired.key, c.reader.readerPublic);

  const WirelessInfo info = runTask(WirelessChannel::info(s, identity.publicKey));
  EXPECT_EQ(info, (WirelessInfo{"Home", WirelessInfo::Paired::thisComputer, "Desk"}));

  const auto networks = runTask(WirelessChannel::scan(s));
  EXPECT_EQ(networks, (std::vector<WifiNetwork>{{"Home", -60, WifiNetwork::Security::personal},
                                                {"Café", -71, WifiNetwork::Security::open},
                                                {"Odd", -80, WifiNetwork::Security::unsupported}}));
  runTask(WirelessChannel::join(s, "Home", "password1"));
  EXPECT_EQ(runTask(WirelessChannel::waitForJoin(s)), WifiJoinState::joined);
  runTask(WirelessChannel::endJoin(s));
  auto lock = c.reader.lock();
  EXPECT_EQ(c.reader.joinedSSID, "Home");
  EXPECT_EQ(c.reader.joinedPassword, "password1");
  EXPECT_EQ(c.reader.wifiSubOperations, (std::vector<std::uint8_t>{7, 1, 2, 2, 2, 3, 4, 5, 5, 5, 8}));
}

TEST(WirelessChannel, RefusesBadInputAndMalformedAnswers) {
  FakeReaderConnection c;
  c.connect();
  ReaderSession& s = *c.session;
  const auto bounds =
      ProtocolFailure::malformed("A network name of 1–32 bytes, and a password empty or of 8–63 characters.");
  EXPECT_EQ(failureOf(WirelessChannel::join(s, std::string(33, 's'), "")), bounds);
  EXPECT_EQ(failureOf(WirelessChannel::join(s, "", "")), bounds);
  EXPECT_EQ(failureOf(WirelessChannel::join(s, "net", "1234567")), bounds);
  runTask(WirelessChannel::join(s, "net", ""));

  const struct {
    Bytes reply;
    RequestKind kind;
    const char* message;
  } cases[] = {
      {{0, 0, 0, 1, 'x', 'y'}, RequestKind::wifi, "The reader returned malformed network information."},
      {{0, 0, 0, 1}, RequestKind::wifi, "The reader returned malformed network information."},
      {Bytes(32, 0), RequestKind::pair, "The reader returned a malformed pairing."},
      {{}, RequestKind::pair, "The reader returned a malformed pairing."},
      {{3}, RequestKind::pair, "The reader returned a malformed pairing."},
  };
  for (const auto& each : cases) {
    c.reader.addFault(FakeFault::replyWith(each.kind, each.reply));
    const auto failure = each.kind == RequestKind::pair ? failureOf(WirelessChannel::pair(s, Key32{}, "Desk"))
                                                        : failureOf(WirelessChannel::info(s, Key32{}));
    EXPECT_EQ(failure, ProtocolFailure::malformed(each.message));
  }
  c.reader.addFault(FakeFault::replyWith(RequestKind::wifi, Bytes{}));  // scan start
  c.reader.addFault(FakeFault::replyWith(RequestKind::wifi, Bytes{0, 1, 0xC4, 1, 5, 'a'}));
  EXPECT_EQ(failureOf(WirelessChannel::scan(s)),
            ProtocolFailure::malformed("The reader returned a malformed scan."));
  const auto set = [&](auto change) {
    auto lock = c.reader.lock();
    change(c.reader);
  };
  set([](auto& r) { r.scanFails = true; });
  EXPECT_EQ(failureOf(WirelessChannel::scan(s)), ProtocolFailure::refused(6, "The reader’s scan failed."));
  set([](auto& r) { r.scanFails = false, r.scanPolls = 1000; });
  EXPECT_EQ(failureOf(WirelessChannel::scan(s)), ProtocolFailure::silent()) << "still scanning after 10 s";
  set([](auto& r) { r.joinPolls = 1000; });
  EXPECT_EQ(runTask(WirelessChannel::waitForJoin(s)), WifiJoinState::failed) << "still joining after 25 s";
  set([](auto& r) { r.joinPolls = 0, r.joinOutcome = 9; });
  EXPECT_EQ(runTask(WirelessChannel::waitForJoin(s)), WifiJoinState::failed);
  set([](auto& r) { r.joinOutcome = 3; });
  EXPECT_EQ(runTask(WirelessChannel::waitForJoin(s)), WifiJoinState::wrongPassword);
}

TEST(WirelessChannel, AJoinWaitEndsWhenCancelled) {
  FakeReaderConnection c;
  c.reader.joinPolls = 1000;  // joining for ever
  c.connect();
  runTask(c.session->hello());
  std::atomic<bool> cancel = true;
  EXPECT_THROW(runTask(WirelessChannel::waitForJoin(*c.session, &cancel)), links::Cancelled);

  // Cancelled while it waits between two polls.
  cancel = false;
  c.clock.setSleepsPassAtOnce(false);
  auto waiting = WirelessChannel::waitForJoin(*c.session, &cancel);
  const QDeadlineTimer bound(10'000);
  while (c.clock.sleeping() == 0 && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(c.clock.sleeping(), 1u);
  cancel = true;
  c.clock.advance(std::chrono::milliseconds(500));
  EXPECT_THROW(runTask(std::move(waiting)), links::Cancelled);
}

TEST(WirelessChannel, KeyIsRemadeWhenUnusableAndNeverLeftUnsaved) {
  MemoryKeyStore store;
  store.stored = Bytes(31, 7);
  const auto identity = WirelessChannel::identity(store);
  ASSERT_EQ(store.stored->size(), 32u) << "the 31-byte item was replaced";
  EXPECT_EQ(Bytes(identity.privateKey.begin(), identity.privateKey.end()), *store.stored);

  MemoryKeyStore refusing;
  refusing.refuse = true;
  EXPECT_EQ(failureOf([&]() -> QCoro::Task<void> {
              WirelessChannel::identity(refusing);
              co_return;
            }()),
            ProtocolFailure::malformed(
                "This computer’s key for Wireless sync couldn’t be made or kept in the keyring."));
}

TEST(WirelessChannel, ComputerNameFitsFortyEightBytes) {
  EXPECT_EQ(WirelessChannel::fitName(std::string(60, 'a')), std::string(48, 'a'));
  // A character that would pass the limit is skipped; later, shorter ones still fit.
  // Appended in place: g++ 12 misjudges the bounds of a temporary's `+` (array-bounds).
  std::string tooLong(46, 'a'), fitted(46, 'a');
  tooLong += "€b";
  fitted += 'b';
  EXPECT_EQ(WirelessChannel::fitName(tooLong), fitted);
  EXPECT_EQ(WirelessChannel::fitName(""), "Computer");
  EXPECT_LE(WirelessChannel::computerName().size(), 48u);
}

}  // namespace
}  // namespace vesk::links
