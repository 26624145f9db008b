#pragma once

#include "vesk/library/device_profile.h"
#include "vesk/links/bytes.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::firmware {

using links::Bytes;

// The reader firmware this copy of vesk carries: "manifest.json" in a folder
// "Firmware", one image per chip family, each a list of files written at fixed flash
// addresses. Nothing is handed out before its digest and signature check out.
class FirmwareBundle {
 public:
  static constexpr std::uint64_t appAddress = 0x10000;

  struct Region {
    std::uint64_t address = 0;
    std::string file;
    std::string sha256;
    std::optional<std::string> signature;  // Ed25519 over the file's raw SHA-256, hex
  };
  struct Image {
    std::string image;  // "c3" or "s3"
    std::string version;
    std::string file;
    std::uint64_t size = 0;
    std::string sha256;
    std::string signature;
    std::vector<Region> flash;
  };
  struct Manifest {
    std::optional<std::string> version;
    std::vector<Image> images;
    // Nothing when the JSON doesn't decode into this shape.
    static std::optional<Manifest> parse(std::string_view json);
  };

  // Why carried firmware can't be used; callers word it.
  struct Problem : std::exception {
    enum class Kind { damaged, unsignedImage, missing };
    Kind kind;
    std::string file;
    Problem(Kind kind, std::string file = {}) : kind(kind), file(std::move(file)) {}
    const char* what() const noexcept override;
    bool operator==(const Problem& other) const { return kind == other.kind && file == other.file; }
  };

  using Regions = std::vector<std::pair<std::uint64_t, Bytes>>;

  // The manifest of `directory` ("Firmware" in the data folder), checked against
  // `publicKey` (32 raw bytes; any other length makes every image unsigned).
  static std::optional<FirmwareBundle> load(const std::filesystem::path& directory, Bytes publicKey);
  // The key this build was given (VESK_FIRMWARE_PUBLIC_KEY), empty when none.
  static Bytes builtInKey();

  const Manifest& manifest() const { return manifest_; }
  const Image* image(const library::DeviceProfile& profile) const;
  // Every region of `image`, read and checked, in manifest order.
  Regions verifiedRegions(const Image& image) const;
  Bytes appImage(const Image& image) const;

 private:
  FirmwareBundle(std::filesystem::path directory, Manifest manifest, Bytes key)
      : directory_(std::move(directory)), manifest_(std::move(manifest)), key_(std::move(key)) {}

  std::filesystem::path directory_;
  Manifest manifest_;
  Bytes key_;
};

// Whether `signature` (hex) is `key`'s Ed25519 signature of `message`.
bool verifyEd25519(const Bytes& key, const std::string& signatureHex, std::span<const std::uint8_t> message);

}  // namespace vesk::firmware
