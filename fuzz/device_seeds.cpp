// Seeds for the targets of files that come back from disks and units: backup folders,
// flash backups, carried firmware, bootloader frames and memory-card catalogs.
#include "fuzz/seed_writer.h"

#include "base/sha256.h"
#include "fuzz/archive_entries.h"
#include "tests/support/esp_rom/signed_bundle.h"
#include "vesk/backup/folder_backup.h"
#include "vesk/firmware/esp_loader.h"
#include "vesk/firmware/flash_backup.h"
#include "vesk/sync/card_catalog.h"

#include <nlohmann/json.hpp>

#include <QTemporaryDir>
#include <QTimeZone>

#include <fstream>
#include <iterator>

namespace vesk::fuzz {
namespace {

// A constant instead of the current time, so that the dated seeds don't change from run to run.
QDateTime seedDate() { return QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc()); }

void writeBackupSeeds(SeedWriter& seeds) {
  using backup::FolderBackup;
  // The marker target checks its input against this very manifest beside "a catalog".
  const std::string catalog = "a catalog";
  // Library id, date and catalog entry must equal those the marker target sets up. The marker
  // holds the hash of the encoded text, so a difference in one field would leave this seed with a
  // hash that no longer matches.
  FolderBackup::Manifest manifest;
  manifest.libraryID = QStringLiteral("fuzz");
  manifest.created = seedDate();
  manifest.catalog = {QStringLiteral("library.sqlite"), QString::fromStdString(sha256Hex(catalog)),
                      qint64(catalog.size())};
  const std::string encoded = manifest.encode();
  const nlohmann::json marker = {{"complete", true}, {"manifestSha256", sha256Hex(encoded)}};
  seeds.write("backup_marker", "complete", marker.dump());

  // Both objects share the hash of "a pack", whose six bytes are the size given below. They are
  // added after the marker was made, because they change the encoded text.
  const QString object = QString::fromStdString(sha256Hex(std::string("a pack")));
  manifest.objects = {{QStringLiteral("objects/packs/") + object, object, 6},
                      {QStringLiteral("objects/originals/") + object, object, 6}};
  manifest.scope = FolderBackup::Scope::complete;
  seeds.write("backup_manifest", "manifest", manifest.encode());
}

void writeFirmwareSeeds(SeedWriter& seeds) {
  using firmware::EspLoader;
  // The bundle is written into this folder, which is deleted with the object, so its manifest has
  // to be read before the function returns.
  QTemporaryDir dir;
  const auto bundle = testing::SignedBundle::write(dir.path().toStdString());
  std::ifstream in(bundle.folder / "manifest.json", std::ios::binary);
  seeds.write("firmware_manifest", "bundle", std::string(std::istreambuf_iterator<char>(in), {}));

  // 0xFF is what erased flash reads as, so all beyond the bootloader looks unwritten. The copy
  // below has no bounds check: the bootloader must fit in these 64 KiB.
  Bytes flash(64 * 1024, 0xFF);
  std::copy(bundle.bootloader.begin(), bundle.bootloader.end(), flash.begin());
  const auto backup = firmware::FlashBackup::make("ESP32-S3", "00:00:00:00:00:00", {"x4"}, flash, seedDate());
  seeds.write("firmware_backup", "backup", backup.zipData());
  // The same backup as the list of its files, which the target archives itself.
  const std::string manifest = firmware::FlashBackup::manifestJSON(backup.manifest);
  seeds.write("firmware_backup", "backup-files",
              joinEntries({{"backup.json", Bytes(manifest.begin(), manifest.end()), false, false, {}, false},
                           {"full-flash.bin", backup.flash, false, false, {}, false}}));

  // Answers as the ROM (four status bytes) and the stub (two) send them, framed.
  const auto answer = [](EspLoader::Op op, std::uint32_t value, Bytes data, std::size_t status) {
    // The eight-byte header is direction, operation, a two-byte length and a four-byte value, both
    // little-endian. The length counts data and status together, and its high byte is fixed at 0,
    // so the sum must stay below 256: the MD5 answer has 32 + 4 = 36.
    Bytes body{0x01, static_cast<std::uint8_t>(op), static_cast<std::uint8_t>(data.size() + status), 0,
               static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    body.insert(body.end(), data.begin(), data.end());
    // Zero status bytes report success.
    body.insert(body.end(), status, 0);
    return EspLoader::slipEncode(body);
  };
  const std::string md5 = "0123456789ABCDEF0123456789abcdef";
  Bytes stream = answer(EspLoader::Op::readReg, 0x1B31506F, {}, 4);
  // 0xC0 ends a SLIP frame and 0xDB starts an escape, so having them in both value and data makes
  // the decoder undo escapes in the header as well as in the body.
  const Bytes stub = answer(EspLoader::Op::readReg, 0xC0DB, {0xC0, 0xDB, 0xDC}, 2);
  const Bytes hex = answer(EspLoader::Op::spiFlashMD5, 0, Bytes(md5.begin(), md5.end()), 4);
  // All three frames go into one seed, so the decoder also has to find where one ends and the next
  // begins.
  stream.insert(stream.end(), stub.begin(), stub.end());
  stream.insert(stream.end(), hex.begin(), hex.end());
  seeds.write("firmware_frames", "answers", stream);
}

void writeCardSeeds(SeedWriter& seeds) {
  sync::CardCatalog empty;
  empty.generation = 1;
  // Unlike the empty catalog, this one sets the slot and has entries, so the two seeds reach
  // different parts of the format.
  sync::CardCatalog two;
  two.generation = 7;
  two.slot = sync::CardCatalog::Slot::b;
  two.entries = {{QStringLiteral("0123456789abcdef"), 48'000, QString::fromStdString(sha256Hex(std::string("one")))},
                 {QStringLiteral("fedcba9876543210"), 1'200, QString::fromStdString(sha256Hex(std::string("two")))}};
  seeds.write("sync_card_catalog", "empty", empty.encode());
  seeds.write("sync_card_catalog", "two", two.encode());
}

}  // namespace

void writeDeviceSeeds(SeedWriter& seeds) {
  writeBackupSeeds(seeds);
  writeFirmwareSeeds(seeds);
  writeCardSeeds(seeds);
}

}  // namespace vesk::fuzz
