#pragma once

#include "vesk/links/reader_port.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace vesk::firmware {

// What the install session asks of the reader hub: to stand aside while it holds a
// unit's port, the ports it sees, and the readers that came back. The hub implements it.
class InstallHub {
 public:
  virtual ~InstallHub() = default;
  // Closes and forgets every USB connection and opens none until resume().
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual std::vector<links::ReaderPort> serialPorts() const = 0;
  // The connected reader whose MAC (from its USB serial or its Wi-Fi connection) is the
  // MAC in `serial`; none when the text yields no MAC or no connection matches.
  virtual std::optional<QString> connectedReader(const QString& serial) const = 0;
  virtual QSet<QString> connectionIds() const = 0;
  virtual QSet<QString> cardIds() const = 0;
};

}  // namespace vesk::firmware
