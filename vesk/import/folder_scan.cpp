#include "vesk/import/folder_monitor.h"

namespace vesk::import {

QCoro::Task<> FolderMonitor::scan(QString, Scope) { co_return; }

}  // namespace vesk::import
