#include "vesk/hub/hub_test_library.h"

#include "base/hex.h"
#include "noise/noise.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vesk::hub {
namespace {

using testing::at;

using namespace std::chrono_literals;

links::Key32 keyOf(std::uint8_t seed) {
  links::Key32 key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = std::uint8_t(seed + i * 7);
  return key;
}
links::Key32 publicOf(const links::Key32& secret) {
  links::Key32 key{};
  vesk_noise_public_key(key.data(), secret.data());
  return key;
}

// A loopback port nothing listens on.
std::uint16_t closedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(s, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

const std::string kDevice = "a0b1c2d3e4f50617";  // the fake reader's

// A reader paired with this computer, reached over loopback Noise.
class HubWireless : public testing::HubLibrary {
 protected:
  void SetUp() override {
    HubLibrary::SetUp();
    keys_->key = computer_;
    write([&](DatabaseConnection& db) {
      ReaderRecord r = library::testrows::reader("R", "Desk", "x3", at(1));
      r.deviceId = QString::fromStdString(kDevice);
      r.mac = QStringLiteral("a0:b1:c2:d3:e4:f5");
      r.wirelessKey = QString::fromStdString(toHex(publicOf(reader_)));
      db.insert(r);
    });
  }
  void announce(std::uint16_t port) { browser_->announce({kDevice, "x3", {"127.0.0.1", port}}); }
  qint64 failures() const {
    auto it = hub_->wirelessFailures().constFind(QString::fromStdString(kDevice));
    return it == hub_->wirelessFailures().constEnd() ? 0 : it->count;
  }
  bool attemptEnded() {
    settle();
    return until([&] { return hub_->connectingWireless().isEmpty(); });
  }

  links::Key32 computer_ = keyOf(1), reader_ = keyOf(2);
};

TEST_F(HubWireless, APairedReaderOnTheNetworkIsAdoptedAndSynced) {
  addPrepared("B1", "Emma", "e1", 3000);
  ReaderHub& hub = makeHub();
  auto& reader = newReader();
  announce(reader.startNoise(reader_, publicOf(computer_)));
  ASSERT_TRUE(until([&] { return synced_.size() == 1; }));
  EXPECT_TRUE(hub.isConnectedWirelessly("R"));
  const auto log = logOf("R");
  EXPECT_NE(std::find(log.begin(), log.end(), "Connected over Wi-Fi."), log.end()) << ::testing::PrintToString(log);
  EXPECT_EQ(log.back(), "Up to date: 1 added.");
  EXPECT_EQ(hub.connectedReader("a0b1c2d3e4f5"), "R");

  // The same reader plugged in over USB is left to its Wi-Fi connection.
  ports_->arrive(serve(newReader(), 7));
  EXPECT_FALSE(hub.connecting().contains(7));
}

TEST_F(HubWireless, AnUnreachableReaderIsRetriedWithGrowingWaitsAndNoticedFromTheThirdFailure) {
  ReaderHub& hub = makeHub();
  announce(closedPort());
  ASSERT_TRUE(attemptEnded());
  std::vector<qint64> at{0};  // seconds since the first failure, at each failure
  std::vector<bool> noticed{hub.notices().contains("R")};
  for (int second = 1; second <= 200 && at.size() < 8; ++second) {
    clock_.advance(1s);
    ASSERT_TRUE(attemptEnded());
    if (failures() > qint64(at.size())) {
      at.push_back(second);
      noticed.push_back(hub.notices().contains("R"));
    }
  }
  std::vector<qint64> waits;
  for (std::size_t i = 1; i < at.size(); ++i) waits.push_back(at[i] - at[i - 1]);
  EXPECT_EQ(waits, (std::vector<qint64>{2, 4, 8, 16, 32, 60, 60}));
  EXPECT_EQ(noticed, (std::vector<bool>{false, false, true, true, true, true, true, true}));
  EXPECT_TRUE(hub.notices().value("R").startsWith("vesk sees this reader on the network but can’t reach it."));

  // Once it leaves the network its back-off is forgotten.
  browser_->withdraw(kDevice);
  EXPECT_EQ(failures(), 0);
}

TEST_F(HubWireless, AReaderThatRefusesThisComputersKeyIsNoticedAtOnce) {
  ReaderHub& hub = makeHub();
  auto& reader = newReader();
  announce(reader.startNoise(reader_, publicOf(keyOf(9))));  // trusts another computer
  ASSERT_TRUE(attemptEnded());
  EXPECT_EQ(failures(), 1);
  EXPECT_TRUE(hub.notices().value("R").startsWith("The reader refused this computer’s key"))
      << hub.notices().value("R").toStdString();
  EXPECT_TRUE(hub.connectionIds().isEmpty());
}

TEST_F(HubWireless, AnUnusableStoredKeyIsSkippedQuietly) {
  write([](DatabaseConnection& db) { db.execute("UPDATE reader SET wireless_key = ?", QString(62, QLatin1Char('a'))); });
  ReaderHub& hub = makeHub();
  announce(closedPort());
  ASSERT_TRUE(attemptEnded());
  EXPECT_EQ(failures(), 0);
  EXPECT_FALSE(hub.notices().contains("R"));
}

}  // namespace
}  // namespace vesk::hub
