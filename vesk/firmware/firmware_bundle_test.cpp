/*
 * Checks manifest decoding, the choice of image per device, and the digest and signature checks on
 * flash regions. The verification tests write a signed bundle into a temporary folder, then spoil
 * one thing, either in the files before loading or in a copy of the parsed Image. Results are
 * compared as short strings, so each expectation pins down both the kind of problem and the file
 * blamed, and with them the order in which verifiedRegions runs its checks.
 */
#include "vesk/firmware/firmware_bundle.h"

#include "base/sha256.h"
#include "tests/support/esp_rom/signed_bundle.h"
#include "vesk/firmware/data_folder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace vesk::firmware {
namespace {

using library::DeviceProfile;
using Kind = FirmwareBundle::Problem::Kind;

// Turns success and failure into one comparable string: three regions give "ok 3", a bad digest
// gives "damaged app.bin". A missing region file carries no name, which leaves "missing " with its
// trailing space. Exceptions of other types pass through and fail the test.
std::string outcome(const std::function<FirmwareBundle::Regions()>& run) {
  try {
    const auto regions = run();
    return "ok " + std::to_string(regions.size());
  } catch (const FirmwareBundle::Problem& problem) {
    return std::string(problem.what()) + " " + problem.file;
  }
}

// Unknown keys and a region without a signature are accepted, while an absent images list, an
// image without a signature, a negative size, a non-object root and broken JSON each reject the
// whole manifest.
TEST(FirmwareBundle, ManifestDecoding) {
  struct Case {
    const char* json;
    bool decodes;
  } cases[] = {
      {R"({"images": []})", true},
      {R"({"version": "1", "images": [{"image": "c3", "version": "1", "file": "f", "size": 1, "sha256": "", "signature": "", "flash": [{"address": 0, "file": "b", "sha256": ""}]}], "extra": 1})", true},
      {R"({"version": "1"})", false},
      {R"({"images": [{"image": "c3", "version": "1", "file": "f", "size": 1, "sha256": "", "flash": []}]})", false},
      {R"({"images": [{"image": "c3", "version": "1", "file": "f", "size": -1, "sha256": "", "signature": "", "flash": []}]})", false},
      {R"([1, 2])", false},
      {"{", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FirmwareBundle::Manifest::parse(c.json).has_value(), c.decodes) << c.json;
}

TEST(FirmwareBundle, ImageForAModelFamily) {
  QTemporaryDir dir;
  std::ofstream(dir.filePath("manifest.json").toStdString())
      << R"({"images": [{"image": "c3", "version": "c", "file": "f", "size": 1, "sha256": "", "signature": "", "flash": []},
                        {"image": "s3", "version": "s", "file": "f", "size": 1, "sha256": "", "signature": "", "flash": []}]})";
  // An empty key is enough here, because load doesn't look at the key and image just searches the
  // manifest.
  const auto bundle = FirmwareBundle::load(dir.path().toStdString(), {});
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->image(*DeviceProfile::profile("x4pro"))->version, "s");
  EXPECT_EQ(bundle->image(*DeviceProfile::profile("x3"))->version, "c");
  EXPECT_FALSE(FirmwareBundle::load("/nonexistent", {}));
}

TEST(FirmwareBundle, ShippedBundleCarriesNoImages) {
  const auto bundle = FirmwareBundle::load(dataFolder() / "Firmware", FirmwareBundle::builtInKey());
  // The manifest itself must still exist and decode; just its images may be absent.
  ASSERT_TRUE(bundle);
  for (const DeviceProfile& profile : DeviceProfile::all()) EXPECT_EQ(bundle->image(profile), nullptr);
}

TEST(FirmwareBundle, ChecksDigestsAndSignatures) {
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  using Tamper = std::function<void(testing::SignedBundle&)>;
  struct Case {
    const char* name;
    Tamper tamper;
    std::string outcome;
  } cases[] = {
      {"sound", [](auto&) {}, "ok 3"},
      {"app changed, digests kept",
       [](auto& b) {
         b.rewriteManifest();
         // The flip comes after rewriteManifest, so the manifest keeps the digest of the old bytes
         // and app.bin no longer matches it.
         b.app[100] ^= 1;
         std::ofstream(b.folder / "app.bin", std::ios::binary).write(reinterpret_cast<const char*>(b.app.data()), b.app.size());
       },
       "damaged app.bin"},
      {"bootloader swapped with its manifest line re-hashed but not re-signed",
       [](auto& b) {
         // Taken before the flip below, so this signature belongs to the original bootloader's
         // digest.
         const std::string signature = b.sign(sha256(b.bootloader));
         b.bootloader[9] ^= 1;
         b.rewriteManifest();
         auto text = [&] {
           std::ifstream in(b.folder / "manifest.json");
           return std::string(std::istreambuf_iterator<char>(in), {});
         }();
         const std::string fresh = b.sign(sha256(b.bootloader));
         // Puts the old signature wherever the new one stands, leaving the new digest in place.
         // The digest check then passes and the signature check is what fails. Ed25519 signing is
         // deterministic, so signing the same digest again gives text that can be found in the
         // manifest.
         for (auto at = text.find(fresh); at != std::string::npos; at = text.find(fresh)) text.replace(at, fresh.size(), signature);
         std::ofstream(b.folder / "manifest.json") << text;
       },
       "unsigned bootloader.bin"},
      {"signed by another key",
       [](auto& b) {
         const auto other = testing::SignedBundle::write(b.folder / "other");
         // publicKey stays the original one, so signatures made with the other secret key fail at
         // the first region, the bootloader.
         b.secretKey = other.secretKey;
         b.rewriteManifest();
       },
       "unsigned bootloader.bin"},
      {"region file missing", [](auto& b) { std::filesystem::remove(b.folder / "partition-table.bin"); }, "missing "},
  };
  for (const Case& c : cases) {
    auto built = testing::SignedBundle::write(folder / c.name);
    c.tamper(built);
    // Loading has to follow the tampering, since the manifest is read here and kept in memory.
    const auto bundle = FirmwareBundle::load(built.folder, built.publicKey);
    ASSERT_TRUE(bundle) << c.name;
    const auto* image = bundle->image(*DeviceProfile::profile("x3"));
    EXPECT_EQ(outcome([&] { return bundle->verifiedRegions(*image); }), c.outcome) << c.name;
  }
}

TEST(FirmwareBundle, ApplicationImageChecks) {
  QTemporaryDir dir;
  auto built = testing::SignedBundle::write(dir.path().toStdString());
  // Returns a copy, because the bundle loaded inside the lambda is gone once the return statement
  // ends. Every call therefore starts from an unaltered Image that a case can change freely.
  const auto image = [&] { return *FirmwareBundle::load(built.folder, built.publicKey)->image(*DeviceProfile::profile("x4")); };
  const auto bundle = FirmwareBundle::load(built.folder, built.publicKey);
  EXPECT_EQ(bundle->appImage(image()), built.app);

  // These cases alter the parsed Image and leave the files alone. Dropping the last flash entry
  // removes the app region, so the blame falls on the image's own file name, vesk-c3.bin, instead
  // of app.bin. The last case signs the 64 hex characters of the digest, which differs from
  // signing its 32 raw bytes.
  struct Case {
    const char* name;
    std::function<void(FirmwareBundle::Image&)> change;
    std::string outcome;
  } cases[] = {
      {"no region at 0x10000", [](auto& i) { i.flash.pop_back(); }, "damaged vesk-c3.bin"},
      {"size differs", [](auto& i) { i.size += 1; }, "damaged vesk-c3.bin"},
      {"digest in upper case", [](auto& i) { for (char& ch : i.sha256) ch = static_cast<char>(std::toupper(ch)); }, "unsigned vesk-c3.bin"},
      {"region digest in upper case", [](auto& i) { for (char& ch : i.flash[0].sha256) ch = static_cast<char>(std::toupper(ch)); }, "damaged bootloader.bin"},
      {"signature of odd length", [](auto& i) { i.signature.pop_back(); }, "unsigned vesk-c3.bin"},
      {"signature of the hex text", [&](auto& i) { i.signature = built.sign(Bytes(i.sha256.begin(), i.sha256.end())); }, "unsigned vesk-c3.bin"},
  };
  for (const Case& c : cases) {
    FirmwareBundle::Image changed = image();
    c.change(changed);
    EXPECT_EQ(outcome([&] { return bundle->verifiedRegions(changed); }), c.outcome) << c.name;
  }
  // Without the key every image is unsigned.
  const auto keyless = FirmwareBundle::load(built.folder, {});
  // The bootloader is named because it is the first region checked and its digest still matches.
  EXPECT_EQ(outcome([&] { return keyless->verifiedRegions(image()); }), "unsigned bootloader.bin");
}

}  // namespace
}  // namespace vesk::firmware
