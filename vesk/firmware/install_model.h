#pragma once

#include "vesk/database/app_database.h"
#include "vesk/firmware/install_hub.h"
#include "vesk/library/object_store.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace vesk::firmware {

// What the install session asks of the application model. The model implements it and
// hands itself to the session right after making it.
class InstallModel {
 public:
  // The open library, as far as the session uses it.
  struct Environment {
    bool prototype = false;
    AppDatabase database;
    library::ObjectStore objects;
    std::function<QDateTime()> now;
  };

  virtual ~InstallModel() = default;
  virtual std::optional<Environment> environment() const = 0;  // none while no library is open
  virtual InstallHub* hub() const = 0;                          // none in the prototype or before start-up
  virtual std::optional<QString> readerName(const QString& id) const = 0;
  // Trims the name; an empty one changes nothing.
  virtual void renameReader(const QString& id, const QString& name) = 0;
  // Selects the reader's row in the sidebar.
  virtual void selectReader(const QString& id) = 0;
};

}  // namespace vesk::firmware
