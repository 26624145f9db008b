// A backup archive from disk: the ZIP reader, the manifest and the image checks.
#include "vesk/firmware/flash_backup.h"

#include <cstddef>
#include <cstdint>

using vesk::firmware::FlashBackup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)FlashBackup::parseManifest(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    const FlashBackup backup = FlashBackup::fromZip(bytes, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    backup.check("ESP32-S3", "00:00:00:00:00:00", 16);
  } catch (const FlashBackup::Problem&) {
  }
  return 0;
}
