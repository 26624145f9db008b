#include "vesk/hub/hub_test_library.h"

#include "base/hex.h"

#include <gtest/gtest.h>

namespace vesk::hub {
namespace {

using links::RequestKind;
using SetupError = shell::ReaderHubInterface::SetupError;
using namespace std::chrono_literals;

// Waits for a set-up request and keeps what it ended with.
struct Outcome {
  bool done = false;
  std::optional<QString> error;
};
QCoro::Task<> keep(QCoro::Task<> task, Outcome& outcome) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    outcome.error = QString::fromUtf8(e.what());
  }
  outcome.done = true;
}

// A reader on USB that has Wi-Fi.
class HubSetup : public testing::HubLibrary {
 protected:
  QString connect() {
    makeHub();
    fake = &newReader();
    fake->features->flags |= 0x20;
    plug(serve(*fake, 7));
    EXPECT_TRUE(until([&] { return synced_.size() == 1; }));
    return onlyReader();
  }
  // Runs a set-up to its end, moving the clock a second at a time while it waits.
  Outcome setUp(const QString& id, std::optional<std::string> ssid, std::string password = "") {
    Outcome outcome;
    progress.clear();
    [[maybe_unused]] auto task = keep(
        hub_->setUpWireless(id, std::move(ssid), std::move(password), [this](const QString& t) { progress.push_back(t); }),
        outcome);
    // Time moves only while the set-up itself waits on the clock (the watcher's ticks aside).
    std::size_t seen = clock_.sleeps().size();
    while (!outcome.done) {
      std::optional<Clock::Duration> next;
      const bool waiting = until([&] {
        const auto all = clock_.sleeps();
        for (std::size_t k = seen; k < all.size(); ++k)
          if (all[k] != ReaderHub::watcherPeriod) next = all[k];
        return outcome.done || next.has_value();
      });
      seen = clock_.sleeps().size();
      if (!waiting) break;
      if (next) clock_.advance(*next);
    }
    EXPECT_TRUE(until([&] { return outcome.done; }));
    return outcome;
  }
  std::vector<std::uint8_t> kinds() {
    auto lock = fake->lock();
    std::vector<std::uint8_t> list;
    for (const links::Frame& f : fake->received) list.push_back(std::uint8_t(f.type - 1));
    return list;
  }
  std::optional<QString> storedKey() {
    return read([](DatabaseConnection& db) {
      return db.fetchValue<QString>("SELECT wireless_key FROM reader WHERE wireless_key IS NOT NULL");
    });
  }

  vesk::testing::FakeReader* fake = nullptr;
  std::vector<QString> progress;
};

TEST_F(HubSetup, JoinsThenPairsAndStoresTheReadersKey) {
  const QString id = connect();
  {
    auto lock = fake->lock();
    fake->readerPublic.fill(0xAB);
    fake->received.clear();
  }
  const Outcome outcome = setUp(id, "Home", "secret-password");
  ASSERT_FALSE(outcome.error) << outcome.error->toStdString();
  EXPECT_EQ(progress, (std::vector<QString>{QString::fromUtf8("Joining “Home” on the reader…"),
                                             QString::fromUtf8("Pairing…")}));
  EXPECT_EQ(storedKey(), QStringLiteral("ab").repeated(32)) << "lower-case hexadecimal";
  EXPECT_TRUE(hub_->isPaired(id));
  EXPECT_EQ(logOf(id).back(), "Paired for Wireless sync.");
  EXPECT_FALSE(hub_->connection(id)->busy);
  EXPECT_EQ(kinds().back(), std::uint8_t(RequestKind::finish));
  {
    auto lock = fake->lock();
    EXPECT_EQ(fake->joinedSSID, "Home");
    EXPECT_EQ(fake->joinedPassword, "secret-password");
  }

  hub_->forgetWireless(id);
  EXPECT_FALSE(hub_->isPaired(id));
  EXPECT_FALSE(storedKey());
}

TEST_F(HubSetup, PendingAnswersAreAskedAgainEachSecondUntilTheNinetySecondsPass) {
  const QString id = connect();
  {
    auto lock = fake->lock();
    fake->pairingReplies.assign(200, 1);
  }
  const auto start = clock_.monotonic();
  const Outcome outcome = setUp(id, std::nullopt);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(*outcome.error, QString::fromUtf8(SetupError(SetupError::Kind::timedOut).what()));
  EXPECT_GE(clock_.monotonic() - start, 90s);
  EXPECT_LT(clock_.monotonic() - start, 93s);
  EXPECT_EQ(progress, (std::vector<QString>{
                          QString::fromUtf8("Pairing…"),
                          QString::fromUtf8("Confirm on the reader: it asks whether to pair with this computer in "
                                            "place of the one paired now.")}))
      << "the confirmation is shown once; no join without a network";
  EXPECT_FALSE(storedKey());
  EXPECT_FALSE(hub_->connection(id)->busy);
  EXPECT_EQ(kinds().back(), std::uint8_t(RequestKind::finish));
}

TEST_F(HubSetup, RefusalsEndWithTheirSentenceAfterTheFinish) {
  const QString id = connect();
  const struct {
    std::function<void()> arrange;
    std::optional<std::string> ssid;
    SetupError error;
  } cases[] = {
      {[&] { fake->joinOutcome = 3; }, "Home", SetupError(SetupError::Kind::network, links::WifiJoinState::wrongPassword)},
      {[&] { fake->joinOutcome = 4; }, "Far", SetupError(SetupError::Kind::network, links::WifiJoinState::notFound)},
      {[&] { fake->pairingReplies = {1, 2}; }, std::nullopt, SetupError(SetupError::Kind::declined)},
  };
  for (const auto& c : cases) {
    {
      auto lock = fake->lock();
      c.arrange();
    }
    const Outcome outcome = setUp(id, c.ssid, "password1");
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, QString::fromUtf8(c.error.what()));
    EXPECT_EQ(kinds().back(), std::uint8_t(RequestKind::finish));
    EXPECT_FALSE(hub_->connection(id)->busy);
    EXPECT_FALSE(storedKey());
  }

  // No Wi-Fi in its firmware: finished, then refused.
  {
    auto lock = fake->lock();
    fake->features->flags &= ~0x20u;
  }
  Outcome outcome;
  [[maybe_unused]] auto scanning = [&]() -> QCoro::Task<> {
    try {
      auto task = hub_->scanNetworks(id);
      co_await std::move(task);
    } catch (const std::exception& e) {
      outcome.error = QString::fromUtf8(e.what());
    }
    outcome.done = true;
  }();
  ASSERT_TRUE(until([&] { return outcome.done; }));
  EXPECT_EQ(outcome.error, QString::fromUtf8(SetupError(SetupError::Kind::noWifi).what()));
  EXPECT_EQ(kinds().back(), std::uint8_t(RequestKind::finish));
}

TEST_F(HubSetup, OnlyAFreeUSBReaderCanBeSetUp) {
  makeHub();
  Outcome outcome;
  [[maybe_unused]] auto task = keep(hub_->setUpWireless("nobody", std::nullopt, "", {}), outcome);
  ASSERT_TRUE(until([&] { return outcome.done; }));
  EXPECT_EQ(outcome.error, QString::fromUtf8(SetupError(SetupError::Kind::notUSB).what()));
}

}  // namespace
}  // namespace vesk::hub
