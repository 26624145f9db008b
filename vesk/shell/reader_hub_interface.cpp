#include "vesk/shell/reader_hub_interface.h"

#include <QStringList>

namespace vesk::shell {

QString ReaderHubInterface::countsSummary(int added, int updated, int removed) {
  QStringList parts;
  if (added) parts << QString::number(added) + QStringLiteral(" added");
  if (updated) parts << QString::number(updated) + QStringLiteral(" updated");
  if (removed) parts << QString::number(removed) + QStringLiteral(" removed");
  return parts.join(QStringLiteral(" · "));
}

}  // namespace vesk::shell
