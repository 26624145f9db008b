#pragma once

#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/firmware/firmware_bundle.h"
#include "vesk/library/object_store.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::preparation {
class PreparationQueue;
}

namespace vesk::shell {
class AppEnvironment;
}

namespace vesk::hub {

// What the hub uses of the open library. Plain so that tests build it from a catalog in a
// temporary folder; `of` takes it from the application's environment.
struct HubEnvironment {
  AppDatabase database;
  const library::ObjectStore* objects = nullptr;
  preparation::PreparationQueue* preparation = nullptr;  // none: nothing is ever being prepared
  std::shared_ptr<Clock> clock;
  // Takes a catalog revision with this reason; throws when it can't.
  std::function<void(const QString& reason)> takeRevision;
  // The firmware this copy of vesk carries, checked; none without one.
  std::function<std::optional<firmware::FirmwareBundle>()> firmwareBundle;
  // Keeps the services above alive.
  std::shared_ptr<const void> owner;
  // A sync on the library, under way while the value is held: closing the library lets the hub
  // go, which stops its syncs, and waits for their ends. None: nothing waits.
  std::function<std::shared_ptr<const void>()> beginRun;

  QDateTime now() const { return clock->now(); }

  static HubEnvironment of(const std::shared_ptr<shell::AppEnvironment>& environment);
};

}  // namespace vesk::hub
