#include "vesk/hub/reader_hub.h"

namespace vesk::hub {

void ReaderHub::startBrowser() {}

void ReaderHub::leaveWireless(const QString& reader) {
  auto it = connections_.find(reader);
  if (it == connections_.end()) return;
  it->second.live->link->close();
  removeConnection(reader);
  touch(reader);
  changed();
}

void ReaderHub::watcherTick() {
  std::vector<QString> gone;
  for (const auto& [id, c] : connections_)
    if (c.transport.kind == Transport::Kind::wireless && !c.busy && c.live->link->isClosed()) gone.push_back(id);
  for (const QString& id : gone) leaveWireless(id);
}

}  // namespace vesk::hub
