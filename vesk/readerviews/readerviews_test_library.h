#pragma once

// The reader views' tests: a fake hub that answers what each test puts in it, and a model on
// a temporary library or on the prototype's sample library, on the manual clock.

#include "vesk/database/database_connection.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/links/protocol_failure.h"
#include "vesk/shell/actor_call.h"
#include "vesk/shell/app_launch.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/prototype_library.h"
#include "vesk/core/clock.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/window/view_screenshots.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QPromise>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>

#include <memory>

namespace vesk::readerviews::test {

using shell::AppModel;
using shell::ReaderHubInterface;

// A key store in memory.
class MemoryKeyStore final : public links::KeyStore {
 public:
  std::optional<links::Key32> load() override { return key; }
  bool save(const links::Key32& k) override {
    if (refuse) return false;
    key = k;
    return true;
  }
  std::optional<links::Key32> key;
  bool refuse = false;
};

// A hub that holds what the test puts in it and records what it is asked. The Wi-Fi requests
// answer at once, or wait for the test to open their gate.
class FakeHub final : public ReaderHubInterface {
 public:
  void start() override {}
  QSet<QString> connectionIds() const override { return QSet<QString>(usb) | wifi; }
  QSet<QString> cardIds() const override { return cards; }
  std::optional<ReaderCapabilities> capabilities(const QString& r) const override {
    if (!connectionIds().contains(r)) return std::nullopt;
    return caps.value(r, ReaderCapabilities{});
  }
  bool isReachable(const QString& r) const override { return connectionIds().contains(r) || cards.contains(r); }
  void syncSoon(const QSet<QString>& readers, std::chrono::milliseconds, bool) override {
    for (const QString& r : readers) calls << QStringLiteral("syncSoon ") + r;
  }
  void sync(const QString& r) override { calls << QStringLiteral("sync ") + r; }
  QSet<QString> stopped() const override { return {}; }
  void stop(const QString& r) override { calls << QStringLiteral("stop ") + r; }
  void unstop(const QString&) override {}
  void eject(const QString& r) override {
    calls << QStringLiteral("eject ") + r;
    usb.remove(r);
    wifi.remove(r);
  }
  Sync syncState(const QString& r) const override { return syncs.value(r); }

  bool isConnectedOverUSB(const QString& r) const override { return usb.contains(r); }
  bool isConnectedWirelessly(const QString& r) const override { return wifi.contains(r); }
  QHash<QString, QString> notices() const override { return noticeTexts; }
  QHash<QString, FirmwareUpdate> firmware() const override { return updates; }
  bool canUpdateFirmware(const QString& r) const override {
    return usb.contains(r) || (wifi.contains(r) && wirelessUpdates);
  }
  void updateFirmware(const QString& r) override { calls << QStringLiteral("updateFirmware ") + r; }
  bool isPaired(const QString& r) const override { return paired.contains(r); }
  std::optional<links::ReaderBrowser::Problem> wirelessProblem() const override { return problem; }
  links::KeyStore* keyStore() const override { return keys.get(); }
  void forgetWireless(const QString& r) override {
    calls << QStringLiteral("forgetWireless ") + r;
    paired.remove(r);
    if (onChange) onChange();
  }

  QCoro::Task<std::vector<links::WifiNetwork>> scanNetworks(QString reader) override {
    calls << QStringLiteral("scan ") + reader;
    if (scanGate) {
      auto wait = scanGate->future();
      co_await wait;
    }
    if (scanError) std::rethrow_exception(scanError);
    // A copy: g++ 12 moves from a member named in co_return.
    std::vector<links::WifiNetwork> found = networks;
    co_return found;
  }
  QCoro::Task<links::WirelessInfo> wirelessInfo(QString reader, links::Key32) override {
    calls << QStringLiteral("info ") + reader;
    if (infoError) std::rethrow_exception(infoError);
    links::WirelessInfo answer = info;
    co_return answer;
  }
  QCoro::Task<void> setUpWireless(QString reader, std::optional<std::string> ssid, std::string password,
                                  std::function<void(const QString&)> progress) override {
    joins.push_back({reader, ssid, password});
    if (ssid) progress(QStringLiteral("Joining “%1” on the reader…").arg(QString::fromStdString(*ssid)));
    progress(QStringLiteral("Pairing…"));
    if (joinGate) {
      auto wait = joinGate->future();
      co_await wait;
    }
    if (joinError) std::rethrow_exception(joinError);
    paired.insert(reader);
  }

  struct Join {
    QString reader;
    std::optional<std::string> ssid;
    std::string password;
  };

  QSet<QString> usb, wifi, cards, paired;
  QHash<QString, ReaderCapabilities> caps;
  QHash<QString, Sync> syncs;
  QHash<QString, QString> noticeTexts;
  QHash<QString, FirmwareUpdate> updates;
  bool wirelessUpdates = false;
  std::optional<links::ReaderBrowser::Problem> problem;
  std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
  links::WirelessInfo info;
  std::vector<links::WifiNetwork> networks;
  std::exception_ptr scanError, infoError, joinError;
  std::shared_ptr<QPromise<void>> scanGate, joinGate;
  std::vector<Join> joins;
  QStringList calls;
};

// Capabilities of a reader whose vesk offers Wireless sync (or not).
inline ReaderCapabilities wifiCapabilities(bool offers = true) {
  ReaderCapabilities caps;
  caps.firmware = "2.1.0";
  caps.free = 100'000'000;
  caps.total = 512'000'000;
  caps.features = ReaderCapabilities::Features{1, offers ? 0x6Fu : 0x4Fu, 128, 4096, 1, 1};
  return caps;
}

// Runs the event loop until `done` holds; the bound only keeps a broken build from hanging.
template <class P>
bool until(P done) {
  const QDeadlineTimer deadline(30'000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Moves the manual clock on in small steps, letting the model's tasks run at each.
inline void advance(ManualClock& clock, std::chrono::milliseconds by) {
  using namespace std::chrono_literals;
  const auto step = 20ms;
  for (auto gone = 0ms; gone < by; gone += step) {
    clock.advance(step);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
}

class ReaderViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.isValid());
    qputenv("XDG_DATA_HOME", data_.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", data_.filePath("config").toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, data_.filePath("config"));
    QSettings().clear();
  }

  void TearDown() override {
    // The library goes with its test, a started one too (its folder monitor was stopped at
    // the start): the work still holding it ends first.
    std::shared_ptr<shell::AppEnvironment> environment = model_ ? model_->environment() : nullptr;
    model_.reset();
    environment_.reset();
    if (environment) {
      EXPECT_TRUE(until([&] { return environment.use_count() == 1; })) << "background work still holds the library";
      environment.reset();
    }
    sample_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The prototype's sample library with the simulated reader "myvesk".
  AppModel& openPrototype() {
    qputenv("VESK_TEST_HOST", "1");
    sample_ = std::make_unique<shell::PrototypeLibrary>(library::Scenario::everyday, clock_->now());
    environment_ = std::make_shared<shell::AppEnvironment>(shell::AppEnvironment::Mode::prototype, sample_->location(),
                                                           nullptr, clock_,
                                                           shell::AppEnvironment::Options{.watchSystem = false});
    shell::AppModelServices services;
    services.clock = clock_;
    model_ = std::make_unique<AppModel>(environment_, services);
    model_->setSidebar(library::SidebarItem::ofReader(AppModel::sampleReaderID()));
    return *model_;
  }

  // A temporary library with the fake hub.
  AppModel& openWithHub() {
    qunsetenv("VESK_TEST_HOST");
    shell::AppModelServices services;
    services.clock = clock_;
    services.hub = [this](const std::shared_ptr<shell::AppEnvironment>&) { return hub_; };
    model_ = std::make_unique<AppModel>(shell::launchLibrary({clock_, {.watchSystem = false}, {}}), std::move(services));
    if (model_->environment()) {
      auto monitor = model_->environment()->monitor();
      until([&] { return shell::callActorBlocking(*monitor, [monitor] { return monitor->started(); }); });
      shell::callActorBlocking(*monitor, [monitor] { monitor->stop(); });
    }
    return *model_;
  }

  void addReader(const QString& id, const QString& name, const QString& profile = QStringLiteral("x4")) {
    model_->environment()->database().writer->write([&](DatabaseConnection& c) {
      c.insert(library::testrows::reader(id, name, profile, library::testrows::at(2)));
    });
    until([&] { return model_->reader(id).has_value(); });
  }

  // Tells the model the fake hub changed, as the real hub's onChange does.
  void hubChanged() {
    if (hub_->onChange) hub_->onChange();
    QCoreApplication::processEvents();
  }

  QTemporaryDir data_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<FakeHub> hub_ = std::make_shared<FakeHub>();
  std::unique_ptr<shell::PrototypeLibrary> sample_;
  std::shared_ptr<shell::AppEnvironment> environment_;
  std::unique_ptr<AppModel> model_;
};

}  // namespace vesk::readerviews::test
