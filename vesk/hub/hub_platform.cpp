#include "vesk/hub/hub_platform.h"

#include "vesk/links/serial_link.h"
#include "vesk/platform/system_events.h"
#include "vesk/platform/volume_eject.h"
#include "vesk/platform/volume_identity.h"

#include <QObject>

namespace vesk::hub {

namespace {

class MonitorPorts final : public PortSource {
 public:
  MonitorPorts() {
    monitor_.onChange = [this](const std::vector<links::ReaderPort>& all, const std::vector<links::ReaderPort>& added,
                               const std::vector<links::ReaderPort>& removed) {
      if (onChange) onChange(all, added, removed);
    };
  }
  void start() override { monitor_.start(); }
  std::vector<links::ReaderPort> ports() const override { return monitor_.ports(); }

 private:
  links::DeviceMonitor monitor_;
};

// Block-device file systems as they are mounted and unmounted.
class SystemVolumes final : public VolumeSource {
 public:
  void start() override {
    if (events_) return;
    events_ = SystemEvents::watch();
    QObject::connect(events_.get(), &SystemEvents::mountAdded, [this](const SystemEvents::Mount& mount) {
      if (mount.isBlockDevice() && onMounted) onMounted(mount.point);
    });
    QObject::connect(events_.get(), &SystemEvents::mountRemoved, [this](const SystemEvents::Mount& mount) {
      if (mount.isBlockDevice() && onUnmounted) onUnmounted(mount.point);
    });
  }
  std::vector<QString> mounted() const override {
    std::vector<QString> points;
    if (events_)
      for (const SystemEvents::Mount& mount : events_->mountedNow())
        if (mount.isBlockDevice()) points.push_back(mount.point);
    return points;
  }
  std::optional<QString> name(const QString& root) const override { return volumeLabel(root.toStdString()); }
  std::optional<QString> uuid(const QString& root) const override { return volumeUUID(root.toStdString()); }
  void unmountAndEject(const QString& root, std::function<void(std::optional<QString>)> done) override {
    QString device;
    if (events_)
      for (const SystemEvents::Mount& mount : events_->mountedNow())
        if (mount.point == root && mount.isBlockDevice()) device = mount.source;
    if (device.isEmpty()) {
      if (done) done(QStringLiteral("It isn’t mounted any more."));
      return;
    }
    vesk::unmountAndEject(device, std::move(done));
  }

 private:
  std::unique_ptr<SystemEvents> events_;
};

class AvahiBrowser final : public BrowserSource {
 public:
  AvahiBrowser() {
    browser_.onChange = [this] {
      if (onChange) onChange();
    };
  }
  void start() override { browser_.start(); }
  std::map<std::string, links::ReaderBrowser::Found> found() const override { return browser_.found(); }
  std::optional<links::ReaderBrowser::Problem> problem() const override { return browser_.problem(); }

 private:
  links::ReaderBrowser browser_;
};

}  // namespace

HubPlatform HubPlatform::system(const QString& keyService, const QString& keyAccount) {
  HubPlatform platform;
  platform.ports = std::make_unique<MonitorPorts>();
  platform.open = [](const links::ReaderPort& port) -> std::unique_ptr<links::ReaderLink> {
    return links::SerialLink::open(port.path, true);
  };
  platform.volumes = std::make_unique<SystemVolumes>();
  platform.browser = std::make_unique<AvahiBrowser>();
  platform.keys = std::make_shared<links::SecretServiceKeyStore>(keyService.toStdString(), keyAccount.toStdString());
  return platform;
}

}  // namespace vesk::hub
