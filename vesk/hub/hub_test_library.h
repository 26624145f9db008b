#pragma once

// A hub over a catalog in a temporary folder, with fake ports, volumes and keys, the one
// manual clock, and fake readers served over ptys.

#include "tests/support/reader/fake_reader.h"
#include "vesk/hub/fake_hub_platform.h"
#include "vesk/core/work_threads.h"
#include "vesk/hub/reader_hub.h"
#include "vesk/links/serial_link.h"
#include "vesk/sync/sync_test_library.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <map>

namespace vesk::hub::testing {

using sync::testing::at;
using sync::testing::sha;

// A link on which time passes only while the session waits for bytes that don't come: each
// empty read moves the manual clock on by the read's time-out.
class ClockedLink final : public links::ReaderLink {
 public:
  ClockedLink(std::unique_ptr<links::ReaderLink> inner, ManualClock& clock) : inner_(std::move(inner)), clock_(clock) {}
  QCoro::Task<void> write(links::Bytes bytes) override {
    auto writing = inner_->write(std::move(bytes));
    co_await std::move(writing);
  }
  QCoro::Task<links::Bytes> read(Duration timeout) override {
    auto reading = inner_->read(std::chrono::milliseconds(1));
    links::Bytes bytes = co_await std::move(reading);
    if (bytes.empty()) clock_.advance(timeout);
    co_return bytes;
  }
  void close() override { inner_->close(); }
  bool isClosed() const override { return inner_->isClosed(); }

 private:
  std::unique_ptr<links::ReaderLink> inner_;
  ManualClock& clock_;
};

// A link that counts itself while it lives. Flows of a destroyed hub run on until their next
// step; each holds its link, so none is left once the count is back to zero.
class CountedLink final : public links::ReaderLink {
 public:
  CountedLink(std::unique_ptr<links::ReaderLink> inner, std::shared_ptr<int> count)
      : inner_(std::move(inner)), count_(std::move(count)) {
    ++*count_;
  }
  ~CountedLink() override { --*count_; }
  QCoro::Task<void> write(links::Bytes bytes) override { return inner_->write(std::move(bytes)); }
  QCoro::Task<links::Bytes> read(Duration timeout) override { return inner_->read(timeout); }
  void close() override { inner_->close(); }
  bool isClosed() const override { return inner_->isClosed(); }

 private:
  std::unique_ptr<links::ReaderLink> inner_;
  std::shared_ptr<int> count_;
};

class HubLibrary : public sync::testing::SyncLibrary {
 protected:
  void SetUp() override {
    SyncLibrary::SetUp();
    vesk::testing::ensureCoreApplication();
    QCoreApplication::setOrganizationName(QStringLiteral("vesk"));
    QCoreApplication::setApplicationName(QStringLiteral("vesk"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.filePath(QStringLiteral("config")));
    QSettings().clear();
  }
  void TearDown() override {
    hub_.reset();
    for (auto& reader : readers_) reader->stop();
    // Left running, a flow of this hub would wake in the next test and reach this one's clock.
    EXPECT_TRUE(until([&] { return *openLinks_ == 0; })) << "a flow outlived its hub";
  }

  HubEnvironment environment() {
    HubEnvironment e;
    e.database = db_;
    e.objects = &*objects_;
    e.clock = std::shared_ptr<Clock>(std::shared_ptr<void>(), &clock_);
    e.takeRevision = [this](const QString& reason) {
      revisions_.push_back(reason);
      revisionThreads_.push_back(QThread::currentThread());
    };
    e.firmwareBundle = [this] { return bundle_ ? bundle_() : std::nullopt; };
    return e;
  }

  ReaderHub& makeHub() {
    HubPlatform platform;
    auto ports = std::make_unique<FakePorts>();
    auto volumes = std::make_unique<FakeVolumes>();
    auto browser = std::make_unique<FakeBrowser>();
    ports_ = ports.get();
    volumes_ = volumes.get();
    browser_ = browser.get();
    platform.browser = std::move(browser);
    platform.ports = std::move(ports);
    platform.volumes = std::move(volumes);
    platform.keys = keys_;
    platform.open = [this](const ReaderPort& port) -> std::unique_ptr<links::ReaderLink> {
      ++opened_;
      std::unique_ptr<links::ReaderLink> link = links::SerialLink::open(port.path, true, lines_);
      if (clocked_) link = std::make_unique<ClockedLink>(std::move(link), clock_);
      return std::make_unique<CountedLink>(std::move(link), openLinks_);
    };
    hub_ = std::make_unique<ReaderHub>(environment(), std::move(platform));
    hub_->onChange = [this] { ++changes_; };
    hub_->onMerged = [this](const QString& old, const QString& kept) { merged_.push_back({old, kept}); };
    hub_->onSynced = [this](const QString& reader) { synced_.push_back(reader); };
    hub_->start();
    return *hub_;
  }

  // A fake reader on a new pty; its port as the port source reports it.
  vesk::testing::FakeReader& newReader() {
    readers_.push_back(std::make_unique<vesk::testing::FakeReader>());
    readers_.back()->features->flags = 0x5F;  // reads this version's books, keeps a clock
    readers_.back()->totalBytes = 64'000'000;
    return *readers_.back();
  }
  ReaderPort serve(vesk::testing::FakeReader& reader, std::uint64_t id, std::string serial = "a0b1c2d3e4f5") {
    return ReaderPort{reader.startPty(), std::move(serial), id, ReaderPort::product};
  }
  // Plugs the reader in and lets the settle wait pass.
  void plug(const ReaderPort& port) {
    ports_->arrive(port);
    clock_.advance(ReaderHub::settleWait);
  }

  // Runs the event loop until `done` holds; false when it doesn't within a generous real
  // limit (the fake readers answer on their own threads).
  template <class F>
  bool until(F done) {
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(20000);
    // Looks again now and then for what other threads do without telling this one.
    QTimer again;
    again.start(10);
    while (!done()) {
      if (!limit.isActive()) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
  }
  // Lets what is due now run: resumed sleeps hop through the event loop.
  // Lets what fell due run, with the work it hands to other threads.
  void settle() {
    for (int i = 0; i < 10; ++i) {
      WorkThreads::runs()->waitForDone(10'000);
      WorkThreads::helpers()->waitForDone(10'000);
      QCoreApplication::processEvents();
    }
  }

  QString onlyReader() const {
    const QSet<QString> ids = hub_->connectionIds();
    return ids.size() == 1 ? *ids.begin() : QString();
  }
  // The reader's log without its time stamps.
  std::vector<QString> logOf(const QString& reader) const {
    std::vector<QString> lines;
    for (const QString& line : hub_->syncState(reader).log) lines.push_back(line.section(QStringLiteral("  "), 1));
    return lines;
  }
  qint64 readerRows() {
    return read([](DatabaseConnection& db) { return *db.fetchValue<qint64>("SELECT count(*) FROM reader"); });
  }

  std::shared_ptr<MemoryKeys> keys_ = std::make_shared<MemoryKeys>();
  StandInLines lines_;
  bool clocked_ = false;
  int opened_ = 0;
  std::shared_ptr<int> openLinks_ = std::make_shared<int>(0);
  std::vector<std::unique_ptr<vesk::testing::FakeReader>> readers_;
  FakePorts* ports_ = nullptr;
  FakeVolumes* volumes_ = nullptr;
  FakeBrowser* browser_ = nullptr;
  std::unique_ptr<ReaderHub> hub_;
  int changes_ = 0;
  std::vector<std::pair<QString, QString>> merged_;
  std::vector<QString> synced_;
  std::vector<QString> revisions_;
  std::vector<QThread*> revisionThreads_;  // where each was taken
  std::function<std::optional<firmware::FirmwareBundle>()> bundle_;
};

}  // namespace vesk::hub::testing
