/*
 * Keeps the reader serial ports current from udev and reports changes through onChange. start()
 * subscribes and lists the devices already there; later the notifier wakes drain(), which gathers
 * the waiting events into a batch, and apply() passes them in order to arrived() and removed().
 * Only these two change ports_, and they call onChange afterwards. Set onChange before start(), or
 * the first report is lost.
 */
#include "vesk/links/device_monitor.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <algorithm>
#include <cstring>

namespace vesk::links {

namespace {

std::string_view text(const char* value) {
  // udev returns null for a value the device lacks, and a string_view can't be built from null.
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

DeviceMonitor::DeviceMonitor() = default;

DeviceMonitor::~DeviceMonitor() {
  // The notifier goes first because it watches the descriptor that belongs to the monitor.
  notifier_.reset();
  if (monitor_ != nullptr) udev_monitor_unref(monitor_);
  if (udev_ != nullptr) udev_unref(udev_);
}

std::optional<ReaderPort> DeviceMonitor::portOf(udev_device* device) {
  // The parent is owned by `device` and must not be unreferenced here. A tty with no USB device
  // above it gives nullopt.
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
  if (usb == nullptr) return std::nullopt;
  return ReaderPort::fromDevice(
      text(udev_device_get_devnode(device)), text(udev_device_get_sysattr_value(usb, "idVendor")),
      text(udev_device_get_sysattr_value(usb, "idProduct")),
      text(udev_device_get_sysattr_value(usb, "serial")), udev_device_get_devnum(device));
}

void DeviceMonitor::start() {
  if (udev_ != nullptr) return;
  udev_ = udev_new();
  if (udev_ == nullptr) return;
  // Subscribing comes before the scan, so a port plugged in between isn't missed; if both see it,
  // the second report overwrites the same entry.
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  // When a step fails there is no notifier, but the ports present are still listed below.
  if (monitor_ != nullptr && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) == 0 &&
      udev_monitor_enable_receiving(monitor_) == 0) {
    notifier_ = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
  }

  std::vector<ReaderPort> present;
  udev_enumerate* enumerate = udev_enumerate_new(udev_);
  if (enumerate != nullptr) {
    udev_enumerate_add_match_subsystem(enumerate, "tty");
    udev_enumerate_scan_devices(enumerate);
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumerate); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
      udev_device* device = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
      if (device == nullptr) continue;
      if (auto port = portOf(device)) present.push_back(std::move(*port));
      udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
  }
  arrived(present);
}

void DeviceMonitor::drain() {
  std::vector<Event> batch;
  while (udev_device* device = udev_monitor_receive_device(monitor_)) {
    const std::string_view action = text(udev_device_get_action(device));
    if (action == "add") {
      if (auto port = portOf(device)) batch.push_back({std::move(*port), 0});
    } else if (action == "remove") {
      // A removal carries just the device number, and it is queued for ttys that aren't readers
      // too; removed() passes over numbers it doesn't know.
      batch.push_back({std::nullopt, udev_device_get_devnum(device)});
    }
    udev_device_unref(device);
  }
  apply(batch);
}

void DeviceMonitor::apply(const std::vector<Event>& batch) {
  for (auto run = batch.begin(); run != batch.end();) {
    const bool arrivals = run->arrival.has_value();
    // Finds the end of a run of one kind: remove 5, add 5, add 6 becomes removed({5}), then
    // arrived({5, 6}).
    const auto end = std::find_if(run, batch.end(), [&](const Event& e) { return e.arrival.has_value() != arrivals; });
    if (arrivals) {
      std::vector<ReaderPort> ports;
      for (auto it = run; it != end; ++it) ports.push_back(*it->arrival);
      arrived(ports);
    } else {
      std::vector<std::uint64_t> ids;
      for (auto it = run; it != end; ++it) ids.push_back(it->removal);
      removed(ids);
    }
    run = end;
  }
}

std::vector<ReaderPort> DeviceMonitor::ports() const {
  std::vector<ReaderPort> all;
  for (const auto& [id, port] : ports_) all.push_back(port);
  return all;
}

void DeviceMonitor::arrived(const std::vector<ReaderPort>& ports) {
  if (ports.empty()) return;
  // A known id has its port replaced and is still reported as added.
  for (const auto& port : ports) ports_[port.id] = port;
  if (onChange) onChange(this->ports(), ports, {});
}

void DeviceMonitor::removed(const std::vector<std::uint64_t>& ids) {
  std::vector<ReaderPort> gone;
  for (const auto id : ids) {
    if (const auto it = ports_.find(id); it != ports_.end()) {
      // Copied out before erase() destroys the entry.
      gone.push_back(it->second);
      ports_.erase(it);
    }
  }
  // ports() is read after the erasing, so the full list no longer holds what is in `gone`.
  if (!gone.empty() && onChange) onChange(ports(), {}, gone);
}

}  // namespace vesk::links
