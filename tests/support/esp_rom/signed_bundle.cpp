#include "tests/support/esp_rom/signed_bundle.h"

#include "base/hex.h"
#include "base/sha256.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <fstream>
#include <stdexcept>

namespace vesk::testing {

namespace {

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

Bytes filled(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 7));
  return out;
}

}  // namespace

SignedBundle SignedBundle::write(const std::filesystem::path& folder, std::uint8_t sizeCode) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium didn't start");
  SignedBundle bundle;
  bundle.folder = folder;
  bundle.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
  crypto_sign_keypair(bundle.publicKey.data(), bundle.secretKey.data());
  bundle.bootloader = filled(20000, 3);
  bundle.bootloader[0] = 0xE9;
  bundle.bootloader[3] = static_cast<std::uint8_t>(sizeCode << 4 | 0x0F);
  bundle.partitions = filled(3072, 7);
  bundle.app = filled(200000, 11);
  std::filesystem::create_directories(folder);
  bundle.rewriteManifest();
  return bundle;
}

std::string SignedBundle::sign(std::span<const std::uint8_t> message) const {
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secretKey.data());
  return toHex(signature);
}

void SignedBundle::rewriteManifest() const {
  writeFile(folder / "bootloader.bin", bootloader);
  writeFile(folder / "partition-table.bin", partitions);
  writeFile(folder / "app.bin", app);
  const auto region = [this](std::uint64_t address, const char* file, const Bytes& bytes) {
    return nlohmann::json{{"address", address}, {"file", file}, {"sha256", sha256Hex(bytes)}, {"signature", sign(sha256(bytes))}};
  };
  nlohmann::json regions = {region(0x0, "bootloader.bin", bootloader), region(0x8000, "partition-table.bin", partitions),
                            region(0x10000, "app.bin", app)};
  for (std::size_t i = 0; i < extra.size(); ++i) {
    const std::string file = "extra-" + std::to_string(i) + ".bin";
    writeFile(folder / file, extra[i].second);
    regions.push_back(region(extra[i].first, file.c_str(), extra[i].second));
  }
  nlohmann::json images = nlohmann::json::array();
  for (const char* family : {"c3", "s3"}) {
    images.push_back({{"image", family},
                      {"version", version},
                      {"file", std::string("vesk-") + family + ".bin"},
                      {"size", app.size()},
                      {"sha256", sha256Hex(app)},
                      {"signature", sign(sha256(app))},
                      {"flash", regions}});
  }
  std::ofstream(folder / "manifest.json") << nlohmann::json{{"version", version}, {"images", images}}.dump(2);
}

}  // namespace vesk::testing
