/*
 * Tests the backup archive from both ends: what the writer lays out byte by byte, and what the
 * reader accepts or refuses. sample() makes a predictable image, and outcome() turns the result of
 * fromZip() into a word that tables can compare. Broken archives are made either by changing bytes
 * of a good one or by packing a wrong manifest with storedZip(), which decides whether the ZIP
 * layer or the manifest checks refuse them. The last test covers check(), which ties an image to
 * one reader.
 */
#include "vesk/firmware/flash_backup.h"

#include "base/crc32.h"
#include "base/little_endian.h"
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fstream>

namespace vesk::firmware {
namespace {

using BackupKind = FlashBackup::Problem::Kind;

// Two different dates, so a test can tell the date of capture from the date of reading back.
const QDateTime made = QDateTime::fromString("2026-03-01T09:30:00Z", Qt::ISODate);
const QDateTime later = QDateTime::fromString("2026-03-02T10:00:05Z", Qt::ISODate);

FlashBackup sample(std::size_t size = 1u << 20) {
  Bytes flash(size);
  // The i >> 9 term shifts the pattern by one every 512 bytes: byte 0 is 0 and byte 512 is 1. A
  // swapped or repeated block would therefore show, up to the 128 KiB after which the pattern
  // starts over.
  for (std::size_t i = 0; i < size; ++i) flash[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
  return FlashBackup::make("ESP32-C3", "5e:1f:09:a4:1c:7e", {"X3"}, std::move(flash), made);
}

// Any kind besides notABackup and damaged reads as "otherReader". An exception of another type
// isn't caught and fails the test.
std::string outcome(std::span<const std::uint8_t> zip) {
  try {
    FlashBackup::fromZip(zip, later);
    return "ok";
  } catch (const FlashBackup::Problem& problem) {
    return problem.kind == BackupKind::notABackup ? "notABackup" : problem.kind == BackupKind::damaged ? "damaged" : "otherReader";
  }
}

TEST(FlashBackup, NameAndManifest) {
  const FlashBackup backup = sample();
  EXPECT_EQ(backup.fileName(), "vesk-firmware-backup-esp32c3-5e1f09a41c7e.zip");
  // Pins the README's length, so an edit to that text has to change this number too.
  EXPECT_EQ(FlashBackup::readme.size(), 512u);
  const std::string json = FlashBackup::manifestJSON(backup.manifest);
  // Keys sorted, one a line.
  EXPECT_LT(json.find("\"chip\""), json.find("\"coverage\""));
  // The default sample is 1 MiB, hence flashMb 1. "flashMb" sorts before "format" because l comes
  // before o.
  EXPECT_LT(json.find("\"flashMb\": 1"), json.find("\"format\": \"vesk-firmware-backup\""));
  EXPECT_NE(json.find("\"made\": \"2026-03-01T09:30:00Z\""), std::string::npos);
  EXPECT_EQ(FlashBackup::parseManifest(json), backup.manifest);
}

TEST(FlashBackup, ArchiveLayoutAndRoundTrip) {
  const FlashBackup backup = sample();
  const Bytes zip = backup.zipData();
  // Local headers in order, the central directory right after them.
  const std::uint32_t centralAt = loadLE32(zip.data() + zip.size() - 6);
  // centralAt comes from the last six bytes, a 4-byte offset and a 2-byte comment length. That
  // position holds because storedZip() writes no comment.
  EXPECT_EQ(loadLE32(zip.data() + centralAt), 0x02014B50u);
  // The name follows the 30-byte local header and is 14 characters long, so it ends at 44.
  EXPECT_EQ(std::string(zip.begin() + 30, zip.begin() + 44), "full-flash.bin");
  std::vector<std::string> names;
  // Stepping by 46 plus the name length is enough, as storedZip() writes neither extra fields nor
  // entry comments. The end record's different signature stops the loop.
  for (std::uint64_t at = centralAt; loadLE32(zip.data() + at) == 0x02014B50; at += 46 + loadLE16(zip.data() + at + 28))
    names.emplace_back(zip.begin() + static_cast<std::ptrdiff_t>(at) + 46,
                       zip.begin() + static_cast<std::ptrdiff_t>(at) + 46 + loadLE16(zip.data() + at + 28));
  EXPECT_EQ(names, (std::vector<std::string>{"full-flash.bin", "backup.json", "README.txt"}));

  const FlashBackup read = FlashBackup::fromZip(zip, later);
  EXPECT_EQ(read.flash, backup.flash);
  EXPECT_EQ(read.manifest.hints, backup.manifest.hints);
  EXPECT_EQ(read.manifest.regions, backup.manifest.regions);
  // The date is the one field expected to change: it becomes the time of reading.
  EXPECT_EQ(read.manifest.made, "2026-03-02T10:00:05Z");

  // An archive comment doesn't hide the end record.
  Bytes commented = zip;
  // The second-last byte is the low half of the comment length, so 5 announces the five bytes of
  // "hello".
  commented[commented.size() - 2] = 5;
  links::append(commented, std::string_view("hello"));
  EXPECT_EQ(outcome(commented), "ok");
}

// Has an independent program judge the archive, since a mistake shared by storedZip() and unzip()
// would pass a round trip.
TEST(FlashBackup, ArchiveTestedByUnzip) {
  const QString unzip = QStandardPaths::findExecutable("unzip");
  if (unzip.isEmpty()) GTEST_SKIP() << "unzip isn't installed";
  QTemporaryDir dir;
  const std::string path = dir.filePath("backup.zip").toStdString();
  const Bytes zip = sample().zipData();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before unzip opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
  QProcess process;
  process.start(unzip, {"-t", QString::fromStdString(path)});
  // ASSERT rather than EXPECT: without a finished process the exit code below means nothing.
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
}

TEST(FlashBackup, DamageAndForeignFiles) {
  // 4096 bytes are enough here, because fromZip() doesn't ask for whole MiB; check() does that.
  const FlashBackup backup = sample(4096);
  const Bytes zip = backup.zipData();
  // storedZip() computes fresh CRCs, so these archives pass unzip() and reach the manifest checks.
  const auto rezip = [&](const std::string& json, const Bytes& image) {
    return FlashBackup::storedZip({{"full-flash.bin", image}, {"backup.json", Bytes(json.begin(), json.end())}});
  };
  std::string json = FlashBackup::manifestJSON(backup.manifest);
  auto otherDigest = backup.manifest;
  otherDigest.regions[0].sha256 = sha256Hex(std::string_view("else"));
  auto otherFormat = backup.manifest;
  otherFormat.format = "something-else";
  auto noRegions = backup.manifest;
  noRegions.regions.clear();
  auto longer = backup.manifest;
  // The manifest now claims 4097 bytes for an image of 4096.
  longer.regions[0].size += 1;

  Bytes flipped = zip;
  // The image starts at 30 + 14 = 44, so this is its seventh byte.
  flipped[50] ^= 1;  // inside the image: the ZIP's CRC no longer matches
  Bytes deflated = zip;
  // Offset 10 of the first central record is the method, and 8 means deflate. The data itself
  // stays as it was.
  deflated[static_cast<std::size_t>(loadLE32(zip.data() + zip.size() - 6)) + 10] = 8;
  Bytes truncatedEnd = zip;
  truncatedEnd[truncatedEnd.size() - 6] = 0xFF;  // central directory offset far outside

  // Two rows sit at the edge of unzip(): 21 bytes are one short of an end record, and
  // storedZip({}) is an end record alone, which unzips to an empty map that fromZip() refuses.
  struct Case {
    const char* name;
    Bytes zip;
    std::string outcome;
  } cases[] = {
      {"sound", zip, "ok"},
      {"image byte flipped", flipped, "notABackup"},
      {"deflated entry", deflated, "notABackup"},
      {"central directory outside", truncatedEnd, "notABackup"},
      {"tiny", Bytes(21, 0), "notABackup"},
      {"empty archive", FlashBackup::storedZip({}), "notABackup"},
      {"no manifest", FlashBackup::storedZip({{"full-flash.bin", backup.flash}}), "notABackup"},
      {"other format", rezip(FlashBackup::manifestJSON(otherFormat), backup.flash), "notABackup"},
      {"no regions", rezip(FlashBackup::manifestJSON(noRegions), backup.flash), "notABackup"},
      {"image missing", FlashBackup::storedZip({{"backup.json", Bytes(json.begin(), json.end())}}), "notABackup"},
      {"digest differs", rezip(FlashBackup::manifestJSON(otherDigest), backup.flash), "damaged"},
      {"size differs", rezip(FlashBackup::manifestJSON(longer), backup.flash), "damaged"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.zip), c.outcome) << c.name;
}

TEST(FlashBackup, BelongsToOneUnit) {
  // A full 16 MiB, since check() compares the length with the flash size and not just the
  // manifest.
  const FlashBackup backup = sample(16u << 20);
  const std::string other = "This backup is from another reader (ESP32-C3, 5e:1f:09:a4:1c:7e). Nothing was written.";
  // The MAC matches in capitals but the chip name doesn't in small letters; after that one MAC
  // digit and the flash size are varied alone.
  struct Case {
    std::string chip, mac;
    std::int64_t flashMB;
    std::string outcome;
  } cases[] = {
      {"ESP32-C3", "5E:1F:09:A4:1C:7E", 16, "ok"},
      {"esp32-c3", "5e:1f:09:a4:1c:7e", 16, other},
      {"ESP32-C3", "5e:1f:09:a4:1c:7f", 16, other},
      {"ESP32-C3", "5e:1f:09:a4:1c:7e", 8, other},
  };
  for (const Case& c : cases) {
    std::string got = "ok";
    try {
      backup.check(c.chip, c.mac, c.flashMB);
    } catch (const FlashBackup::Problem& problem) {
      got = problem.what();
    }
    EXPECT_EQ(got, c.outcome);
  }
  // A description that claims 16 MiB over a longer image would wrap onto the bootloader.
  FlashBackup longer = backup;
  longer.flash.resize((16u << 20) + 4096);
  // The claim equals the reader's 16 MB, so the identity comparison passes and the length test has
  // to throw.
  longer.manifest.flashMb = 16;
  EXPECT_THROW(longer.check("ESP32-C3", "5e:1f:09:a4:1c:7e", 16), FlashBackup::Problem);
}

}  // namespace
}  // namespace vesk::firmware
