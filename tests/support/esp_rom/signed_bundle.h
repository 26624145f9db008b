#pragma once

// Carried firmware for tests: a key pair made at test time, a second-stage bootloader
// (0xE9, with a flash size code), a partition table and an application, signed and
// described in "manifest.json" in a folder of the test's choice.

#include "vesk/links/bytes.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vesk::testing {

using links::Bytes;

struct SignedBundle {
  // Writes the files and the manifest into `folder` with images for both chip families.
  // `sizeCode` goes into the high four bits of the bootloader's byte 3 (4: 16 MB).
  static SignedBundle write(const std::filesystem::path& folder, std::uint8_t sizeCode = 4);

  // Hex Ed25519 signature of `message` with this bundle's key.
  std::string sign(std::span<const std::uint8_t> message) const;
  // Rewrites the manifest from the fields below (after a test changed them).
  void rewriteManifest() const;

  std::filesystem::path folder;
  Bytes publicKey;
  std::array<std::uint8_t, 64> secretKey{};
  Bytes bootloader, partitions, app;
  // Further signed regions ("extra-N.bin") after the application, by address.
  std::vector<std::pair<std::uint64_t, Bytes>> extra;
  std::string version = "1.2.0";
};

}  // namespace vesk::testing
