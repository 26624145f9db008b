#include "vesk/library/library_location.h"

#include <QDir>
#include <QStandardPaths>

namespace vesk::library {

LibraryLocation LibraryLocation::defaultLocation() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // Every supported desktop reports one; fall back to the XDG default rather than the working folder.
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
  return {base + QStringLiteral("/vesk")};
}

}  // namespace vesk::library
