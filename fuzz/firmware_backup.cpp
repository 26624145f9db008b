// A backup archive from disk: the ZIP reader, the manifest and the image checks. An input
// that starts as a ZIP is the archive itself; any other input lists its files
// (fuzz/archive_entries.h) and is archived here with the right CRCs and the image's right
// hash in its manifest, so that mutations reach past both checksums.
#include "base/sha256.h"
#include "fuzz/archive_entries.h"
#include "vesk/firmware/flash_backup.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using vesk::firmware::FlashBackup;

namespace {

vesk::firmware::Bytes archive(std::span<const std::uint8_t> bytes) {
  std::vector<std::pair<std::string, vesk::firmware::Bytes>> files;
  for (vesk::test::ZipEntry& entry : vesk::fuzz::splitEntries(bytes)) files.emplace_back(entry.name, std::move(entry.data));
  const auto json = std::find_if(files.begin(), files.end(), [](const auto& file) { return file.first == "backup.json"; });
  if (json != files.end()) {
    auto manifest = FlashBackup::parseManifest(std::string_view(reinterpret_cast<const char*>(json->second.data()), json->second.size()));
    if (manifest && !manifest->regions.empty()) {
      auto& region = manifest->regions.front();
      const auto image = std::find_if(files.begin(), files.end(), [&](const auto& file) { return file.first == region.file; });
      if (image != files.end()) {
        region.size = image->second.size();
        region.sha256 = vesk::sha256Hex(image->second);
        const std::string text = FlashBackup::manifestJSON(*manifest);
        json->second.assign(text.begin(), text.end());
      }
    }
  }
  return FlashBackup::storedZip(files);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::uint8_t kZip[4] = {0x50, 0x4B, 0x03, 0x04};
  std::span<const std::uint8_t> bytes(data, size);
  (void)FlashBackup::parseManifest(std::string_view(reinterpret_cast<const char*>(data), size));
  vesk::firmware::Bytes archived;
  if (size < 4 || !std::equal(kZip, kZip + 4, data)) {
    archived = archive(bytes);
    bytes = archived;
  }
  try {
    const FlashBackup backup = FlashBackup::fromZip(bytes, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    backup.check("ESP32-S3", "00:00:00:00:00:00", 16);
  } catch (const FlashBackup::Problem&) {
  }
  return 0;
}
