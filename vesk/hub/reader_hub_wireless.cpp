#include "vesk/hub/reader_hub.h"

#include "base/hex.h"
#include "vesk/core/work_threads.h"
#include "vesk/links/network_link.h"
#include "vesk/links/wireless_channel.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace vesk::hub {

using links::ReaderBrowser;

namespace {

constexpr auto openWithin = std::chrono::seconds(10);

const QString answersAsAnotherText =
    QStringLiteral("A reader on the network has this reader’s key but answers as another. Pair this reader again over "
                   "USB.");
const QString refusedKeyText = QStringLiteral(
    "The reader refused this computer’s key: it is paired with another computer now, or was paired again. To sync it "
    "wirelessly, pair it with this computer over USB.");
const QString unreachableText = QStringLiteral(
    "vesk sees this reader on the network but can’t reach it. Networks for guests often keep their devices apart: put "
    "the reader and this computer on the same, ordinary network.");

bool isNotTrusted(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const links::WirelessFailure& failure) {
    return failure.kind == links::WirelessFailure::Kind::notTrusted;
  } catch (...) {
    return false;
  }
}

}  // namespace

void ReaderHub::startBrowser() {
  if (!platform_.browser) return;
  QPointer<ReaderHub> self(this);
  platform_.browser->onChange = [self] {
    if (self) self->refreshWireless();
  };
  platform_.browser->start();
}

std::vector<ReaderRecord> ReaderHub::pairedReaders() const {
  try {
    return env_.database.writer->read([](DatabaseConnection& db) { return sync::ReaderStore::pairedReaders(db); });
  } catch (...) {
    return {};
  }
}

void ReaderHub::setWirelessProblem(std::optional<ReaderBrowser::Problem> problem) {
  if (wirelessProblem_ == problem) return;
  wirelessProblem_ = std::move(problem);
  emit wirelessProblemChanged();
}

void ReaderHub::refreshWireless() {
  if (!platform_.browser) return;
  const std::map<std::string, ReaderBrowser::Found> found = platform_.browser->found();
  auto listed = [&](const QString& device) { return found.count(device.toStdString()) > 0; };
  setWirelessProblem(platform_.browser->problem());
  for (auto it = ejectedWireless_.begin(); it != ejectedWireless_.end();)
    it = listed(*it) ? std::next(it) : ejectedWireless_.erase(it);
  for (auto it = wirelessFailures_.begin(); it != wirelessFailures_.end();)
    it = listed(it.key()) ? std::next(it) : wirelessFailures_.erase(it);

  const std::vector<ReaderRecord> paired = pairedReaders();
  for (const auto& [device, announcement] : found) {
    if (const std::optional<ReaderRecord> reader = wirelessCandidate(announcement, paired)) {
      connectingWireless_.insert(QString::fromStdString(device));
      [[maybe_unused]] auto task = connectWireless(announcement, *reader);
    }
  }
  std::vector<QString> gone;
  for (const auto& [id, c] : connections_)
    if (c.transport.kind == Transport::Kind::wireless && !c.busy && !listed(c.transport.deviceID) &&
        c.live->link->isClosed())
      gone.push_back(id);
  for (const QString& id : gone) leaveWireless(id);
  changed();
}

void ReaderHub::watcherTick() {
  std::vector<QString> gone;
  for (const auto& [id, c] : connections_)
    if (c.transport.kind == Transport::Kind::wireless && !c.busy && c.live->link->isClosed()) gone.push_back(id);
  for (const QString& id : gone) leaveWireless(id);

  // Without a reader on the network there is nothing to read.
  if (!platform_.browser) return;
  const std::map<std::string, ReaderBrowser::Found> found = platform_.browser->found();
  if (found.empty()) return;
  const std::vector<ReaderRecord> paired = pairedReaders();
  for (const auto& [device, announcement] : found) {
    if (wirelessCandidate(announcement, paired)) {
      refreshWireless();
      return;
    }
  }
}

std::optional<ReaderRecord> ReaderHub::wirelessCandidate(const ReaderBrowser::Found& found,
                                                         const std::vector<ReaderRecord>& paired) const {
  const QString device = QString::fromStdString(found.deviceID);
  auto record = std::find_if(paired.begin(), paired.end(), [&](const ReaderRecord& r) { return r.deviceId == device; });
  if (record == paired.end()) return std::nullopt;
  if (connections_.count(record->id) > 0 || connectingWireless_.contains(device) || ejectedWireless_.contains(device))
    return std::nullopt;
  if (auto failure = wirelessFailures_.constFind(device);
      failure != wirelessFailures_.constEnd() && env_.clock->boot() < failure->retryAt)
    return std::nullopt;
  return *record;
}

void ReaderHub::noteWirelessFailure(const QString& device) {
  const qint64 count = wirelessFailures_.value(device).count + 1;
  const auto delay = count >= 6 ? std::chrono::seconds(60) : std::chrono::seconds(1LL << count);
  wirelessFailures_.insert(device, WirelessFailure{count, env_.clock->boot() + delay});
}

QCoro::Task<> ReaderHub::connectWireless(ReaderBrowser::Found found, ReaderRecord record) {
  QPointer<ReaderHub> self(this);
  const QString device = QString::fromStdString(found.deviceID);
  auto end = [&] {
    connectingWireless_.remove(device);
    changed();
  };

  const std::optional<links::Bytes> readerKey =
      record.wirelessKey ? fromHex(record.wirelessKey->toStdString()) : std::nullopt;
  if (!readerKey || readerKey->size() != 32) {
    end();
    co_return;
  }
  links::Key32 readerPublic{};
  std::copy(readerKey->begin(), readerKey->end(), readerPublic.begin());

  // The keyring is read away from the main thread. A key that can't be read isn't replaced here:
  // the reader was paired with it.
  std::shared_ptr<links::KeyStore> keys = platform_.keys;
  QFuture<std::optional<links::Key32>> loading = QtConcurrent::run(WorkThreads::runs(), [keys]() -> std::optional<links::Key32> {
    try {
      return keys ? keys->load() : std::nullopt;
    } catch (...) {
      return std::nullopt;
    }
  });
  const std::optional<links::Key32> computerPrivate = co_await loading;
  if (!self) co_return;
  if (!computerPrivate) {
    setNotice(record.id, QStringLiteral("This computer’s key for Wireless sync couldn’t be made or kept in the keyring."));
    end();
    co_return;
  }

  auto network = std::make_unique<links::NetworkLink>(found.endpoint, *computerPrivate, readerPublic, *env_.clock);
  links::NetworkLink* opening = network.get();
  const std::shared_ptr<Live> live = track(std::move(network), helloTimeout);
  std::exception_ptr error;
  ReaderCapabilities caps;
  try {
    auto open = opening->open(openWithin);
    co_await std::move(open);
    auto hello = live->session->hello();
    caps = co_await std::move(hello);
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  if (!error && caps.deviceID != record.deviceId) {
    live->link->close();
    setNotice(record.id, answersAsAnotherText);
    noteWirelessFailure(device);
    end();
    co_return;
  }
  if (!error) {
    try {
      auto adoption = adopt(live, caps, Transport::wireless(device, record.mac));
      co_await std::move(adoption);
    } catch (...) {
      error = std::current_exception();
    }
    if (!self) co_return;
    if (!error) {
      wirelessFailures_.remove(device);
      end();
      co_return;
    }
  }
  live->link->close();
  noteWirelessFailure(device);
  if (isNotTrusted(error))
    setNotice(record.id, refusedKeyText);
  else if (wirelessFailures_.value(device).count >= 3)
    setNotice(record.id, unreachableText);
  end();
}

void ReaderHub::leaveWireless(const QString& reader) {
  auto it = connections_.find(reader);
  if (it == connections_.end()) return;
  const Transport transport = it->second.transport;
  it->second.live->link->close();
  removeConnection(reader);
  touch(reader);
  log(QStringLiteral("Left Wireless sync."), reader);
  std::optional<QString> mac;
  if (transport.kind == Transport::Kind::wireless)
    mac = transport.mac;
  else if (transport.port.productID == links::ReaderPort::product)
    if (auto m = links::ReaderPort::macAddress(transport.port.serial)) mac = QString::fromStdString(*m);
  if (mac) {
    for (const links::ReaderPort& port : serialPorts()) {
      if (port.productID != links::ReaderPort::product) continue;
      const auto portMac = links::ReaderPort::macAddress(port.serial);
      if (portMac && QString::fromStdString(*portMac) == *mac) portArrived(port);
    }
  }
  changed();
}

}  // namespace vesk::hub
