/*
 * Turns a local path into a file URL for the model's reveal hook or, without one, for
 * MonitoringOperations.
 */
#include "vesk/settings/settings_context.h"

#include "vesk/import/monitoring_operations.h"
#include "vesk/shell/app_model.h"

namespace vesk::settings {

void revealInFiles(const shell::AppModel& model, const QString& path) {
  const QUrl url = QUrl::fromLocalFile(path);
  if (model.hooks().reveal)
    model.hooks().reveal(url);
  else
    import::MonitoringOperations::revealInFiles(url);
}

}  // namespace vesk::settings
