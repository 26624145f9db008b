/*
 * Returns the first candidate that holds a "Firmware" subfolder; a probe that fails counts as
 * absent, and without a QCoreApplication the build tree's folder is returned unprobed.
 */
#include "vesk/firmware/data_folder.h"

#include <QCoreApplication>

namespace vesk::firmware {

std::filesystem::path dataFolder() {
  std::error_code error;
  if (QCoreApplication::instance() != nullptr) {
    const std::filesystem::path executable = QCoreApplication::applicationDirPath().toStdString();
    for (const auto& candidate : {executable / "data", executable / ".." / "share" / "vesk"})
      if (std::filesystem::is_directory(candidate / "Firmware", error)) return candidate;
  }
  return VESK_BUILD_DATA_DIR;
}

}  // namespace vesk::firmware
