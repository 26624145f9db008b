#include "vesk/shell/reader_hub_interface.h"

#include <QStringList>

namespace vesk::shell {

QString ReaderHubInterface::countsSummary(int added, int updated, int removed) {
  QStringList parts;
  if (added > 0) parts << QString::number(added) + QStringLiteral(" added");
  if (updated > 0) parts << QString::number(updated) + QStringLiteral(" updated");
  if (removed > 0) parts << QString::number(removed) + QStringLiteral(" removed");
  return parts.join(QStringLiteral(" · "));
}

}  // namespace vesk::shell
