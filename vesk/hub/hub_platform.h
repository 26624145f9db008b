#pragma once

#include "vesk/links/device_monitor.h"
#include "vesk/links/key_store.h"
#include "vesk/links/reader_browser.h"
#include "vesk/links/reader_link.h"
#include "vesk/links/reader_port.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vesk::hub {

// Reader USB ports as they come and go; reports on the main thread.
class PortSource {
 public:
  virtual ~PortSource() = default;
  // All ports, the ports just added, the ports just removed.
  links::DeviceMonitor::OnChange onChange;
  // Reports the ports present now as added; a second call does nothing.
  virtual void start() = 0;
  virtual std::vector<links::ReaderPort> ports() const = 0;
};

// Mounted volumes; reports on the main thread.
class VolumeSource {
 public:
  virtual ~VolumeSource() = default;
  std::function<void(const QString& root)> onMounted, onUnmounted;
  virtual void start() = 0;
  // The mount points of block devices now, in the order the system lists them.
  virtual std::vector<QString> mounted() const = 0;
  // The volume's label; none when it has none.
  virtual std::optional<QString> name(const QString& root) const = 0;
  virtual std::optional<QString> uuid(const QString& root) const = 0;
  // Unmounts the volume, then ejects or powers off its drive; `done` gets the failure's reason
  // or none, on the main thread.
  virtual void unmountAndEject(const QString& root, std::function<void(std::optional<QString>)> done) = 0;
};

// Readers announced on the network; reports on the main thread.
class BrowserSource {
 public:
  virtual ~BrowserSource() = default;
  std::function<void()> onChange;
  virtual void start() = 0;
  virtual std::map<std::string, links::ReaderBrowser::Found> found() const = 0;
  virtual std::optional<links::ReaderBrowser::Problem> problem() const = 0;
};

// What the hub reaches of the computer; tests put fakes in.
struct HubPlatform {
  std::unique_ptr<PortSource> ports;
  // Opens a reader's port with DTR and RTS set; throws links::SerialLink::OpenError.
  std::function<std::unique_ptr<links::ReaderLink>(const links::ReaderPort&)> open;
  std::unique_ptr<VolumeSource> volumes;  // none: no cards
  std::unique_ptr<BrowserSource> browser;  // none: no Wi-Fi readers
  std::shared_ptr<links::KeyStore> keys;    // read away from the main thread

  // udev, the serial ports, mountinfo and UDisks2, Avahi, and the keyring under `keyService`
  // and `keyAccount`.
  static HubPlatform system(const QString& keyService, const QString& keyAccount);
};

}  // namespace vesk::hub
