#include "vesk/hub/reader_hub.h"

#include <QPointer>

namespace vesk::hub {

using links::ReaderPort;
using shell::TaskToken;

ReaderHub::ReaderHub(HubEnvironment environment, HubPlatform platform, QObject* parent)
    : QObject(parent), env_(std::move(environment)), platform_(std::move(platform)) {
  store_ = sync::ReaderStore{env_.database, env_.clock.get()};
}

ReaderHub::~ReaderHub() {
  // Flows hold the hub weakly: they end at their next step. What they wait on is ended here.
  if (watcher_) watcher_->cancel();
  for (const TaskToken& token : std::as_const(pending_)) token.cancel();
  for (const Running& running : std::as_const(tasks_)) {
    running.token.cancel();
    running.cancel->store(true);
  }
  for (const TaskToken& token : std::as_const(flows_)) token.cancel();
  if (platform_.ports) platform_.ports->onChange = {};
  if (platform_.volumes) {
    platform_.volumes->onMounted = {};
    platform_.volumes->onUnmounted = {};
  }
  // Every link the hub opened is closed, so that a library opened next finds the ports free.
  for (const std::weak_ptr<Live>& weak : links_)
    if (auto live = weak.lock()) live->link->close();
}

shell::ReaderHubFactory ReaderHub::systemFactory() {
  return [](const std::shared_ptr<shell::AppEnvironment>& environment) -> std::shared_ptr<shell::ReaderHubInterface> {
    return std::make_shared<ReaderHub>(
        HubEnvironment::of(environment),
        HubPlatform::system(QString::fromLatin1(applicationIdentifier) + QStringLiteral(".wireless"),
                            QStringLiteral("identity")));
  };
}

// --- observed members ---

void ReaderHub::changed() const {
  if (onChange) onChange();
}

void ReaderHub::setConnection(const QString& reader, Connection connection) {
  connections_[reader] = std::move(connection);
  emit connectionsChanged();
}

void ReaderHub::removeConnection(const QString& reader) {
  if (connections_.erase(reader) > 0) emit connectionsChanged();
}

void ReaderHub::setBusy(const QString& reader, bool busy) {
  auto it = connections_.find(reader);
  if (it == connections_.end() || it->second.busy == busy) return;
  it->second.busy = busy;
  emit connectionsChanged();
}

void ReaderHub::setFirmware(const QString& reader, std::optional<FirmwareUpdate> update) {
  if (!update) {
    if (firmware_.remove(reader) > 0) emit firmwareChanged();
    return;
  }
  if (auto it = firmware_.constFind(reader); it != firmware_.constEnd() && *it == *update) return;
  firmware_.insert(reader, *update);
  emit firmwareChanged();
}

void ReaderHub::setConnecting(quint64 id, bool on) {
  if (connecting_.contains(id) == on) return;
  if (on)
    connecting_.insert(id);
  else
    connecting_.remove(id);
  emit connectingChanged();
}

void ReaderHub::setUnknown(std::vector<UnknownPort> list) {
  if (list == unknown_) return;
  unknown_ = std::move(list);
  emit unknownChanged();
}

void ReaderHub::removeUnknown(quint64 id) {
  std::vector<UnknownPort> kept;
  for (const UnknownPort& entry : unknown_)
    if (entry.port.id != id) kept.push_back(entry);
  setUnknown(std::move(kept));
}

void ReaderHub::setSync(const QString& reader, const Sync& sync) {
  if (auto it = syncs_.constFind(reader); it != syncs_.constEnd() && *it == sync) return;
  syncs_.insert(reader, sync);
  emit syncsChanged();
}

void ReaderHub::removeSync(const QString& reader) {
  if (syncs_.remove(reader) > 0) emit syncsChanged();
}

void ReaderHub::setNotice(const QString& reader, std::optional<QString> text) {
  if (!text) {
    if (notices_.remove(reader) > 0) emit noticesChanged();
    return;
  }
  if (auto it = notices_.constFind(reader); it != notices_.constEnd() && *it == *text) return;
  notices_.insert(reader, *text);
  emit noticesChanged();
}

void ReaderHub::setLog(const QString& key, std::optional<std::vector<QString>> lines) {
  if (!lines) {
    if (logs_.remove(key) > 0) emit logsChanged();
    return;
  }
  if (auto it = logs_.constFind(key); it != logs_.constEnd() && *it == *lines) return;
  logs_.insert(key, *lines);
  emit logsChanged();
}

void ReaderHub::setPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  emit pausedChanged();
}

// --- helpers ---

std::shared_ptr<ReaderHub::Live> ReaderHub::track(std::unique_ptr<links::ReaderLink> link,
                                                  std::chrono::nanoseconds timeout) {
  auto live = std::make_shared<Live>();
  live->clock = env_.clock;
  live->link = std::move(link);
  live->session = std::make_unique<links::ReaderSession>(*live->link, *env_.clock, timeout);
  std::erase_if(links_, [](const std::weak_ptr<Live>& weak) { return weak.expired(); });
  links_.push_back(live);
  return live;
}

bool ReaderHub::isLinkOf(const QString& reader, const std::shared_ptr<Live>& live) const {
  auto it = connections_.find(reader);
  return it != connections_.end() && it->second.live == live;
}

void ReaderHub::touch(const QString& reader) {
  try {
    const QDateTime at = store_.now();
    env_.database.writer->write([&](DatabaseConnection& db) { sync::ReaderStore::touch(db, reader, at); });
  } catch (...) {
    // Only the last-seen moment is lost.
  }
}

void ReaderHub::cancelPending(const QString& reader) {
  if (auto it = pending_.find(reader); it != pending_.end()) {
    it->cancel();
    pending_.erase(it);
  }
}

// --- queries ---

QSet<QString> ReaderHub::connectionIds() const {
  QSet<QString> ids;
  for (const auto& [id, connection] : connections_) ids.insert(id);
  return ids;
}

QSet<QString> ReaderHub::cardIds() const {
  QSet<QString> ids;
  for (auto it = cards_.cbegin(); it != cards_.cend(); ++it) ids.insert(it.key());
  return ids;
}

std::optional<ReaderCapabilities> ReaderHub::capabilities(const QString& reader) const {
  if (const Connection* c = connection(reader)) return c->caps;
  return std::nullopt;
}

const ReaderHub::Connection* ReaderHub::connection(const QString& reader) const {
  auto it = connections_.find(reader);
  return it == connections_.end() ? nullptr : &it->second;
}

bool ReaderHub::isReachable(const QString& reader) const {
  return connections_.count(reader) > 0 || cards_.contains(reader);
}

bool ReaderHub::hasCardOnly(const QString& reader) const {
  return connections_.count(reader) == 0 && cards_.contains(reader);
}

bool ReaderHub::isConnectedWirelessly(const QString& reader) const {
  const Connection* c = connection(reader);
  return c && c->transport.kind == Transport::Kind::wireless;
}

bool ReaderHub::isConnectedOverUSB(const QString& reader) const {
  const Connection* c = connection(reader);
  return c && c->transport.kind == Transport::Kind::usb;
}

std::vector<ReaderPort> ReaderHub::serialPorts() const {
  if (!started_ || !platform_.ports) return {};
  return platform_.ports->ports();
}

std::optional<QString> ReaderHub::connectedReader(const QString& serial) const {
  const auto wanted = ReaderPort::macAddress(serial.toStdString());
  if (!wanted) return std::nullopt;
  for (const auto& [id, c] : connections_) {
    std::optional<QString> mac;
    if (c.transport.kind == Transport::Kind::wireless) {
      mac = c.transport.mac;
    } else if (c.transport.port.productID == ReaderPort::product) {
      if (auto m = ReaderPort::macAddress(c.transport.port.serial)) mac = QString::fromStdString(*m);
    }
    if (mac && *mac == QString::fromStdString(*wanted)) return id;
  }
  return std::nullopt;
}

ReaderHub::Sync ReaderHub::syncState(const QString& reader) const { return syncs_.value(reader); }

std::vector<shell::ReaderHubInterface::Unknown> ReaderHub::unknown() const {
  std::vector<Unknown> list;
  for (const UnknownPort& entry : unknown_)
    list.push_back({QString::fromStdString(entry.port.path), QString::fromStdString(entry.port.serial),
                    entry.port.id, entry.port.productID, entry.why});
  return list;
}

// --- scheduling, stop, eject, pause ---

void ReaderHub::syncSoon(const QSet<QString>& readers, std::chrono::milliseconds delay, bool force) {
  for (const QString& reader : readers) {
    if (!isReachable(reader) || stopped_.contains(reader)) continue;
    if (!force && pending_.contains(reader)) continue;
    cancelPending(reader);
    TaskToken token;
    pending_.insert(reader, token);
    [[maybe_unused]] auto task = scheduled(reader, delay, token);
  }
}

void ReaderHub::stop(const QString& reader) {
  stopped_.insert(reader);
  again_.remove(reader);
  cancelPending(reader);
  auto it = syncs_.constFind(reader);
  if (it == syncs_.constEnd() || it->phase != library::SyncPhase::syncing || it->stage > 3) return;
  // Switching and reading back run to their end: stopping them could leave the reader unclear.
  if (auto running = tasks_.find(reader); running != tasks_.end()) {
    running->cancel->store(true);
    running->token.cancel();
  }
}

void ReaderHub::eject(const QString& reader) {
  auto it = connections_.find(reader);
  if (it == connections_.end()) {
    if (auto card = cards_.constFind(reader); card != cards_.constEnd() && !card->busy)
      unmountAndEject(card->root, {});
    return;
  }
  if (it->second.busy) return;
  if (it->second.transport.kind == Transport::Kind::wireless)
    ejectedWireless_.insert(it->second.transport.deviceID);
  else
    ejected_.insert(it->second.transport.port.id);
  it->second.live->link->close();
  removeConnection(reader);
  touch(reader);
  changed();
}

void ReaderHub::pause() {
  setPaused(true);
  std::vector<QString> released;
  for (const auto& [id, c] : connections_)
    if (c.transport.kind == Transport::Kind::usb && !c.busy) released.push_back(id);
  for (const QString& id : released) {
    connections_.at(id).live->link->close();
    removeConnection(id);
  }
  setUnknown({});
  changed();
}

void ReaderHub::resume() {
  setPaused(false);
  ejected_.clear();
  for (const ReaderPort& port : serialPorts()) portArrived(port);
}

}  // namespace vesk::hub
