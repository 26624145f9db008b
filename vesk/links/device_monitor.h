#pragma once

#include "vesk/links/reader_port.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
struct udev;
struct udev_monitor;
struct udev_device;

namespace vesk::links {

// Follows reader USB serial ports as they come and go (tty devices of the reader's USB
// vendor and product), on the main thread.
class DeviceMonitor {
 public:
  // All ports now, the ports just added, the ports just removed; called only when
  // something was added or removed.
  using OnChange =
      std::function<void(const std::vector<ReaderPort>& all, const std::vector<ReaderPort>& added,
                         const std::vector<ReaderPort>& removed)>;

  DeviceMonitor();
  ~DeviceMonitor();
  DeviceMonitor(const DeviceMonitor&) = delete;
  DeviceMonitor& operator=(const DeviceMonitor&) = delete;

  OnChange onChange;

  // Subscribes to arrivals and removals and reports the ports already present. A
  // second call does nothing; without udev the monitor stays silent.
  void start();

  std::vector<ReaderPort> ports() const;

  // Where the system's notifications land: one batch of arrivals, or of removals by id.
  void arrived(const std::vector<ReaderPort>& ports);
  void removed(const std::vector<std::uint64_t>& ids);

  // One notification of a batch: an arrival (with its port) or a removal (by id).
  struct Event {
    std::optional<ReaderPort> arrival;
    std::uint64_t removal = 0;
  };
  // Applies a batch in the order it came: a port removed and added again in one batch (a
  // reader restarting) is kept. Each run of arrivals or removals is reported once.
  void apply(const std::vector<Event>& batch);

 private:
  void drain();
  static std::optional<ReaderPort> portOf(udev_device* device);

  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::map<std::uint64_t, ReaderPort> ports_;
};

}  // namespace vesk::links
