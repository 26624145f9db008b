#include "vesk/hub/hub_platform.h"

#include "vesk/links/serial_link.h"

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

}  // namespace

HubPlatform HubPlatform::system(const QString& keyService, const QString& keyAccount) {
  HubPlatform platform;
  platform.ports = std::make_unique<MonitorPorts>();
  platform.open = [](const links::ReaderPort& port) -> std::unique_ptr<links::ReaderLink> {
    return links::SerialLink::open(port.path, true);
  };
  platform.keys = std::make_unique<links::SecretServiceKeyStore>(keyService.toStdString(), keyAccount.toStdString());
  return platform;
}

}  // namespace vesk::hub
