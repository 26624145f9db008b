#include "vesk/hub/hub_test_library.h"

#include "base/hex.h"
#include "base/sha256.h"
#include "tests/support/esp_rom/signed_bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

namespace vesk::hub {
namespace {

using links::RequestKind;
using vesk::testing::FakeFault;
using Kind = ReaderHub::FirmwareUpdate::Kind;
using namespace std::chrono_literals;

// A USB reader and the signed firmware this copy of vesk carries.
class HubFirmware : public testing::HubLibrary {
 protected:
  void SetUp() override {
    HubLibrary::SetUp();
    bundle = vesk::testing::SignedBundle::write(std::filesystem::path(dir_.filePath("Firmware").toStdString()));
    bundle_ = [this] { return firmware::FirmwareBundle::load(bundle.folder, bundle.publicKey); };
  }
  QString connect() {
    makeHub();
    fake = &newReader();
    fake->firmware = "1.1.0";
    plug(serve(*fake, 7));
    EXPECT_TRUE(until([&] { return synced_.size() == 1; }));
    return onlyReader();
  }
  std::optional<ReaderHub::FirmwareUpdate> state(const QString& id) const {
    const auto all = hub_->firmware();
    return all.contains(id) ? std::optional(all.value(id)) : std::nullopt;
  }
  bool reached(const QString& id, Kind kind) {
    return until([&] { return state(id) && state(id)->kind == kind; });
  }

  vesk::testing::SignedBundle bundle;
  vesk::testing::FakeReader* fake = nullptr;
};

TEST_F(HubFirmware, SendsVerifiesSwitchesAndFinishesWhenTheReaderReturnsWithTheVersion) {
  const QString id = connect();
  EXPECT_TRUE(hub_->canUpdateFirmware(id));
  fake->firmwareAfterSwitch = bundle.version;
  std::vector<double> fractions;
  QObject::connect(hub_.get(), &ReaderHub::firmwareChanged, [&] {
    if (state(id) && state(id)->kind == Kind::sending) fractions.push_back(state(id)->fraction);
  });
  hub_->updateFirmware(id);
  EXPECT_TRUE(hub_->connection(id)->busy);
  ASSERT_TRUE(reached(id, Kind::restarting));
  EXPECT_EQ(state(id)->expect, QString::fromStdString(bundle.version));
  ASSERT_TRUE(until([&] { return !hub_->connection(id); })) << "the link is let go after the switch";
  ASSERT_FALSE(fractions.empty());
  EXPECT_EQ(fractions.front(), 0.0);
  EXPECT_EQ(fractions.back(), 1.0);
  {
    auto lock = fake->lock();
    const auto digest = sha256(bundle.app);
    const auto object = fake->objects.find(links::Bytes(digest.begin(), digest.end()));
    ASSERT_NE(object, fake->objects.end());
    EXPECT_EQ(object->second.type, 2);
    EXPECT_TRUE(object->second.verified);
    EXPECT_TRUE(object->second.label.ends_with("vesk")) << "after the image's signature";
  }

  // It restarts: gone from USB for ten seconds, then back on the same port.
  ports_->leave(7);
  fake->stop();
  clock_.advance(9s);
  settle();
  EXPECT_EQ(state(id)->kind, Kind::restarting);
  ports_->now.push_back(serve(*fake, 7));  // seen by the next look, as a port that came back
  clock_.advance(3s);
  settle();
  EXPECT_TRUE(hub_->connecting().contains(7)) << "connected at the first check that sees its port";
  clock_.advance(ReaderHub::settleWait);
  ASSERT_TRUE(reached(id, Kind::finished));
  EXPECT_EQ(state(id)->text, "vesk 1.2.0 is running: the reader restarted into it and checked itself.");
  ASSERT_TRUE(until([&] { return synced_.size() == 2; })) << "synced again once it is back";
}

// The bundle's check reads a signature in either case; what goes to the reader is the same.
TEST_F(HubFirmware, AnUpperCaseSignatureGoesOutWhole) {
  const std::filesystem::path manifest = bundle.folder / "manifest.json";
  std::string text;
  {
    std::ifstream in(manifest);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::regex signatureField(R"re("signature"\s*:\s*"([0-9a-f]+)")re");
  std::string upper;
  std::smatch found;
  std::string rest = text;
  while (std::regex_search(rest, found, signatureField)) {
    std::string digits = found[1];
    std::transform(digits.begin(), digits.end(), digits.begin(), [](char c) { return char(std::toupper(c)); });
    upper += found.prefix().str() + "\"signature\": \"" + digits + "\"";
    rest = found.suffix();
  }
  upper += rest;
  ASSERT_NE(upper, text);
  std::ofstream(manifest, std::ios::trunc) << upper;

  const QString id = connect();
  hub_->updateFirmware(id);
  ASSERT_TRUE(reached(id, Kind::restarting)) << (state(id) ? state(id)->text.toStdString() : "");
  auto lock = fake->lock();
  const auto begin = std::find_if(fake->received.begin(), fake->received.end(), [](const links::Frame& f) {
    return f.type == std::uint8_t(RequestKind::beginObject) + 1;
  });
  ASSERT_NE(begin, fake->received.end());
  const links::Bytes sent(begin->payload.begin() + 37, begin->payload.end() - 4);
  const auto carried = firmware::FirmwareBundle::load(bundle.folder, bundle.publicKey);
  ASSERT_TRUE(carried);
  const auto* image = carried->image(*library::DeviceProfile::profile(fake->profileNum));
  ASSERT_TRUE(image);
  EXPECT_EQ(sent, fromHex(image->signature).value());
  EXPECT_EQ(sent.size(), 64u);
}

TEST_F(HubFirmware, AReaderThatDoesntComeBackFailsAfterFortyFiveSeconds) {
  const QString id = connect();
  hub_->updateFirmware(id);
  ASSERT_TRUE(reached(id, Kind::restarting));
  ASSERT_TRUE(until([&] { return !hub_->connection(id); }));
  ports_->leave(7);
  clock_.advance(42s);
  settle();
  EXPECT_EQ(state(id)->kind, Kind::restarting);
  clock_.advance(3s);
  ASSERT_TRUE(reached(id, Kind::failed));
  EXPECT_TRUE(state(id)->text.startsWith(QString::fromUtf8("The reader hasn’t come back after its restart.")));
}

TEST_F(HubFirmware, AReaderThatComesBackWithOtherFirmwareSaysSo) {
  const QString id = connect();
  hub_->updateFirmware(id);
  ASSERT_TRUE(reached(id, Kind::restarting));
  ASSERT_TRUE(until([&] { return !hub_->connection(id); }));
  fake->stop();
  plug(serve(*fake, 8));
  ASSERT_TRUE(reached(id, Kind::failed));
  EXPECT_EQ(state(id)->text, QString::fromUtf8("The reader came back running vesk 1.1.0, not 1.2.0: the update didn’t "
                                               "start, and it went back to the firmware it had."));
}

TEST_F(HubFirmware, AFailedStepEndsTheSessionAndFreesTheReader) {
  const struct {
    FakeFault fault;
    const char* why;
  } cases[] = {
      {FakeFault::replyWith(RequestKind::beginObject, {1, 2, 3}), "The reader returned an invalid firmware resume point"},
      {FakeFault::replyWith(RequestKind::beginObject, {0xff, 0xff, 0xff, 0x7f}),
       "The reader returned an invalid firmware resume point"},
      {FakeFault::replyWith(RequestKind::verifyObject, {0}), "The reader did not verify the firmware"},
  };
  const QString id = connect();
  for (const auto& c : cases) {
    {
      auto lock = fake->lock();
      fake->objects.clear();
      fake->received.clear();
    }
    fake->addFault(c.fault);
    hub_->updateFirmware(id);
    ASSERT_TRUE(reached(id, Kind::failed)) << c.why;
    EXPECT_EQ(state(id)->text, QStringLiteral("The update stopped before the reader switched to it: ") + c.why +
                                   QStringLiteral(". The reader keeps its current vesk."));
    ASSERT_TRUE(until([&] { return !hub_->connection(id)->busy; }));
    auto lock = fake->lock();
    EXPECT_EQ(fake->received.back().type, std::uint8_t(RequestKind::finish) + 1) << "finished before it was freed";
    const bool switched = std::any_of(fake->received.begin(), fake->received.end(), [](const links::Frame& f) {
      return f.type == std::uint8_t(RequestKind::switchFirmware) + 1;
    });
    EXPECT_FALSE(switched);
  }
}

TEST_F(HubFirmware, NothingHappensWithoutCarriedFirmware) {
  bundle_ = {};
  const QString id = connect();
  hub_->updateFirmware(id);
  EXPECT_FALSE(state(id));
  EXPECT_FALSE(hub_->connection(id)->busy);
}

}  // namespace
}  // namespace vesk::hub
