#pragma once

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <optional>

#include "vesk/library/enumerations.h"
#include "vesk/library/library_location.h"

namespace vesk::shell {

// The sample library of `vesk --prototype`: a real catalog in a temporary folder, with books
// typeset by the engine, collections, two readers, saved items and jobs and journal rows of
// every kind, so that every view can be shown without a reader. Deleted with the object.
class PrototypeLibrary {
 public:
  static constexpr const char* scenarioNames[] = {"everyday", "firstRun", "recovery"};
  static std::optional<library::Scenario> scenarioNamed(const QString& name);

  // Makes the folder and, except for the first run's empty library, fills it. Throws with a
  // sentence when the folder or the catalog can't be written.
  PrototypeLibrary(library::Scenario scenario, const QDateTime& now);

  library::LibraryLocation location() const;
  // A bundle that lists firmware for both chip families and carries no image: the install
  // window's walk simulates every step.
  std::filesystem::path firmwareFolder() const;
  library::Scenario scenario() const { return scenario_; }

  // Fills the library at `root` with the sample content (the catalog must not exist yet).
  static void seed(const QString& root, const QDateTime& now);

 private:
  QTemporaryDir folder_;
  library::Scenario scenario_;
};

}  // namespace vesk::shell
