#include "vesk/hub/hub_environment.h"

#include "vesk/firmware/data_folder.h"
#include "vesk/shell/app_environment.h"

namespace vesk::hub {

HubEnvironment HubEnvironment::of(const std::shared_ptr<shell::AppEnvironment>& environment) {
  HubEnvironment e;
  e.database = environment->database();
  e.objects = &environment->objects();
  e.preparation = &environment->preparation();
  e.clock = environment->clock();
  const shell::AppEnvironment* services = environment.get();
  e.takeRevision = [services](const QString& reason) { services->revisions().take(reason, services->now()); };
  e.firmwareBundle = [] {
    return firmware::FirmwareBundle::load(firmware::dataFolder() / "Firmware", firmware::FirmwareBundle::builtInKey());
  };
  e.owner = environment;
  e.beginRun = [services]() -> std::shared_ptr<const void> {
    return std::make_shared<shell::LibraryRuns::Run>(services->runs().begin());
  };
  return e;
}

}  // namespace vesk::hub
