// Any bytes as a backup's "manifest.json": decoding and the check of its paths either
// answer or refuse; a decoded manifest encodes again.
#include "vesk/backup/folder_backup.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vesk::backup::FolderBackup;
  const auto manifest = FolderBackup::Manifest::decode(std::span(reinterpret_cast<const char*>(data), size));
  if (manifest) {
    (void)manifest->holdsOnlyBackupPaths();
    (void)manifest->encode();
  }
  return 0;
}
