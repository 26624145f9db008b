#include "vesk/shell/app_model.h"

namespace vesk::shell {

void AppModel::loadBackupDestination() {}

void AppModel::autoBackupCheck() {}

}  // namespace vesk::shell
