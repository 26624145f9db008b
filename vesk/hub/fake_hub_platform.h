#pragma once

// What the hub reaches of a computer, as a test plugs readers in and mounts cards.

#include "vesk/hub/hub_platform.h"
#include "vesk/links/serial_link.h"

#include <algorithm>
#include <map>

namespace vesk::hub::testing {

using links::ReaderPort;

// Ports that come and go when the test says.
class FakePorts final : public PortSource {
 public:
  void start() override {
    if (started) return;
    started = true;
    if (onChange && !now.empty()) onChange(now, now, {});
  }
  std::vector<ReaderPort> ports() const override { return now; }
  void arrive(const ReaderPort& port) {
    now.push_back(port);
    if (started && onChange) onChange(now, {port}, {});
  }
  void leave(std::uint64_t id) {
    auto it = std::find_if(now.begin(), now.end(), [id](const ReaderPort& p) { return p.id == id; });
    if (it == now.end()) return;
    const ReaderPort port = *it;
    now.erase(it);
    if (started && onChange) onChange(now, {}, {port});
  }
  bool started = false;
  std::vector<ReaderPort> now;
};

// Folders that "mount" when the test says.
class FakeVolumes final : public VolumeSource {
 public:
  void start() override { started = true; }
  std::vector<QString> mounted() const override { return roots; }
  std::optional<QString> name(const QString& root) const override {
    auto it = names.find(root);
    return it == names.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<QString> uuid(const QString& root) const override {
    auto it = uuids.find(root);
    return it == uuids.end() ? std::nullopt : std::optional(it->second);
  }
  void unmountAndEject(const QString& root, std::function<void(std::optional<QString>)> done) override {
    ejected.push_back(root);
    if (done) done(ejectFailure);
  }
  void mount(const QString& root, const QString& uuid) {
    roots.push_back(root);
    uuids[root] = uuid;
    if (started && onMounted) onMounted(root);
  }
  void unmount(const QString& root) {
    std::erase(roots, root);
    if (started && onUnmounted) onUnmounted(root);
  }
  bool started = false;
  std::vector<QString> roots;
  std::map<QString, QString> names, uuids;
  std::vector<QString> ejected;
  std::optional<QString> ejectFailure;
};

class FakeBrowser final : public BrowserSource {
 public:
  void start() override { started = true; }
  std::map<std::string, links::ReaderBrowser::Found> found() const override { return listed; }
  std::optional<links::ReaderBrowser::Problem> problem() const override { return trouble; }
  void announce(links::ReaderBrowser::Found f) {
    listed[f.deviceID] = std::move(f);
    if (onChange) onChange();
  }
  void withdraw(const std::string& device) {
    listed.erase(device);
    if (onChange) onChange();
  }
  bool started = false;
  std::map<std::string, links::ReaderBrowser::Found> listed;
  std::optional<links::ReaderBrowser::Problem> trouble;
};

class MemoryKeys final : public links::KeyStore {
 public:
  std::optional<links::Key32> load() override { return key; }
  bool save(const links::Key32& k) override {
    key = k;
    return true;
  }
  std::optional<links::Key32> key;
};

// Modem lines a pty can't have.
class StandInLines final : public links::ModemLines {
 public:
  std::optional<int> get(int) override { return bits; }
  void set(int, int value) override { bits = value; }
  bool raise(int, int value) override {
    bits |= value;
    return true;
  }
  int bits = 0;
};

}  // namespace vesk::hub::testing
