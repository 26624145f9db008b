/*
 * Loads a firmware manifest and hands out the flash contents it lists once their digests and
 * Ed25519 signatures match. load reads and parses manifest.json but opens no region file. A caller
 * then picks an Image for its device and passes it to verifiedRegions, which does the reading and
 * checking; appImage goes through it too. Load failures come back as an empty optional, check
 * failures as a thrown Problem.
 */
#include "vesk/firmware/firmware_bundle.h"

#include "vesk/firmware/file_bytes.h"

#include "base/hex.h"
#include "base/sha256.h"

#include "vesk/core/json_fields.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <fstream>
#include <sstream>

namespace vesk::firmware {

namespace {

}  // namespace

const char* FirmwareBundle::Problem::what() const noexcept {
  switch (kind) {
    case Kind::damaged: return "damaged";
    case Kind::unsignedImage: return "unsigned";
    case Kind::missing: return "missing";
  }
  return "problem";
}

std::optional<FirmwareBundle::Manifest> FirmwareBundle::Manifest::parse(std::string_view text) {
  // With exceptions off, bad JSON gives a discarded value, which fails is_object just as an array
  // does.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  try {
    Manifest manifest;
    if (json.contains("version")) manifest.version = json.at("version").get<std::string>();
    for (const auto& entry : json.at("images")) {
      Image image;
      image.image = entry.at("image").get<std::string>();
      image.version = entry.at("version").get<std::string>();
      image.file = entry.at("file").get<std::string>();
      image.size = unsignedAt(entry, "size");
      image.sha256 = entry.at("sha256").get<std::string>();
      image.signature = entry.at("signature").get<std::string>();
      for (const auto& item : entry.at("flash")) {
        Region region;
        region.address = unsignedAt(item, "address");
        region.file = item.at("file").get<std::string>();
        region.sha256 = item.at("sha256").get<std::string>();
        // A region without a signature still decodes; verifiedRegions rejects it later as
        // unsigned.
        if (item.contains("signature")) region.signature = item.at("signature").get<std::string>();
        image.flash.push_back(std::move(region));
      }
      manifest.images.push_back(std::move(image));
    }
    return manifest;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<FirmwareBundle> FirmwareBundle::load(const std::filesystem::path& directory, Bytes publicKey) {
  const auto bytes = readFileBytes(directory / "manifest.json");
  if (!bytes) return std::nullopt;
  auto manifest = Manifest::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!manifest) return std::nullopt;
  return FirmwareBundle(directory, std::move(*manifest), std::move(publicKey));
}

Bytes FirmwareBundle::builtInKey() {
#ifdef VESK_FIRMWARE_PUBLIC_KEY
  // Malformed hex falls back to an empty key, whose length verifyEd25519 refuses.
  return fromHex(VESK_FIRMWARE_PUBLIC_KEY).value_or(Bytes{});
#else
  return {};
#endif
}

const FirmwareBundle::Image* FirmwareBundle::image(const library::DeviceProfile& profile) const {
  const std::string family = profile.image == library::DeviceProfile::Image::s3 ? "s3" : "c3";
  // The first entry for a family wins. The result points into manifest_, so it must not outlive
  // this bundle.
  for (const Image& image : manifest_.images)
    if (image.image == family) return &image;
  return nullptr;
}

bool verifyEd25519(const Bytes& key, const std::string& signatureHex, std::span<const std::uint8_t> message) {
  const auto signature = fromHex(signatureHex);
  // libsodium takes bare pointers and reads 64 signature bytes and 32 key bytes, so both lengths
  // are checked first.
  if (!signature || signature->size() != crypto_sign_BYTES || key.size() != crypto_sign_PUBLICKEYBYTES) return false;
  return crypto_sign_verify_detached(signature->data(), message.data(), message.size(), key.data()) == 0;
}

FirmwareBundle::Regions FirmwareBundle::verifiedRegions(const Image& image) const {
  Regions kept;
  for (const Region& region : image.flash) {
    // Each file is read once per call: the bytes hashed here are the bytes returned, whatever
    // happens to the file afterwards.
    const auto bytes = readFileBytes(directory_ / region.file);
    if (!bytes) throw Problem(Problem::Kind::missing);
    const Sha256Digest digest = sha256(*bytes);
    // This compares text, and toHex writes lower case, so an upper-case digest in the manifest
    // counts as damaged.
    if (toHex(digest) != region.sha256) throw Problem(Problem::Kind::damaged, region.file);
    // Every region is signed, not only the application: a bootloader or partition
    // table resting on a digest alone could be swapped along with its manifest line.
    if (!region.signature || !verifyEd25519(key_, *region.signature, digest))
      throw Problem(Problem::Kind::unsignedImage, region.file);
    kept.emplace_back(region.address, std::move(*bytes));
  }
  const auto app = std::find_if(kept.begin(), kept.end(), [](const auto& r) { return r.first == appAddress; });
  // image.file serves just as a label here; the size is held against the region at 0x10000. An
  // empty flash list or a size one byte off ends up as damaged.
  if (app == kept.end() || app->second.size() != image.size) throw Problem(Problem::Kind::damaged, image.file);
  const Sha256Digest digest = sha256(app->second);
  // The app's bytes already matched their region entry, so a mismatch here means the image's own
  // digest or signature disagrees with that entry. It is reported as unsigned, not damaged.
  if (toHex(digest) != image.sha256 || !verifyEd25519(key_, image.signature, digest))
    throw Problem(Problem::Kind::unsignedImage, image.file);
  return kept;
}

Bytes FirmwareBundle::appImage(const Image& image) const {
  Regions regions = verifiedRegions(image);
  for (auto& [address, bytes] : regions)
    if (address == appAddress) return std::move(bytes);
  throw Problem(Problem::Kind::missing);
}

}  // namespace vesk::firmware
