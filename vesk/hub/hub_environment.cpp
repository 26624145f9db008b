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
  return e;
}

}  // namespace vesk::hub
