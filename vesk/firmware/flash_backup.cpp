/*
 * Packs a reader's flash image into a ZIP archive and reads such an archive back. make() describes
 * an image in a manifest with its size and SHA-256, and zipData() hands image, manifest and README
 * to storedZip(). In the other direction fromZip() runs unzip(), then parseManifest(), then
 * compares the image with the manifest and builds a new backup through make(). An archive is thus
 * tested by CRC first and by SHA-256 second. Whether the image belongs to a certain reader is a
 * separate question, which check() answers before anything is written.
 */
#include "vesk/firmware/flash_backup.h"

#include "base/crc32.h"
#include "base/little_endian.h"
#include "base/sha256.h"

#include "vesk/core/json_fields.h"

#include <nlohmann/json.hpp>

#include <QTimeZone>

#include <algorithm>
#include <cctype>

namespace vesk::firmware {

namespace {

using links::appendLE16;
using links::appendLE32;

// ZIP record signatures as little-endian numbers: 0x04034B50 goes out as the bytes 50 4B 03 04,
// "PK" and then 3, 4.
constexpr std::uint32_t localSignature = 0x04034B50;
constexpr std::uint32_t centralSignature = 0x02014B50;
constexpr std::uint32_t endSignature = 0x06054B50;

}  // namespace

const std::string_view FlashBackup::readme =
    "The complete internal flash of this reader before vesk was installed on it. It preserves the firmware that was "
    "present (the manufacturer's, another project's, or vesk), its settings, its partitions and the bytes outside "
    "them. The reader's microSD card is not included.\n"
    "\n"
    "vesk's Install window puts it back (Recovery). With esptool, the same can be done by hand:\n"
    "    esptool.py --chip <chip> write_flash 0 full-flash.bin\n"
    "\n"
    "backup.json says which chip and MAC address it came from, and the SHA-256 of full-flash.bin.";

// For otherReader the returned pointer belongs to this exception's message, so it is valid only
// while the exception lives. The other kinds return literals.
const char* FlashBackup::Problem::what() const noexcept {
  switch (kind) {
    case Kind::otherReader: return message.c_str();
    case Kind::notABackup: return "This file isn’t a vesk firmware backup.";
    case Kind::damaged: return "The flash image in this backup doesn’t match its description.";
    case Kind::unreadable: return "The file can’t be found or read.";
  }
  return "problem";
}

// The date is moved to UTC first, which is what makes the fixed "Z" true: 10:30 at +01:00 comes
// out as 09:30:00Z.
std::string FlashBackup::isoDate(const QDateTime& date) {
  return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString();
}

FlashBackup FlashBackup::make(std::string chip, std::string mac, std::vector<std::string> hints, Bytes flash,
                              const QDateTime& made) {
  FlashBackup backup;
  backup.manifest.chip = std::move(chip);
  backup.manifest.mac = std::move(mac);
  backup.manifest.hints = std::move(hints);
  // Whole MiB, rounded down: 16,777,216 bytes give 16, and a 4096-byte image gives 0.
  backup.manifest.flashMb = static_cast<std::int64_t>(flash.size() >> 20);
  backup.manifest.made = isoDate(made);
  // Size and digest have to be taken here, before the next line moves the image out of `flash`.
  backup.manifest.regions = {Region{"full-flash", 0, flash.size(), "full-flash.bin", sha256Hex(flash)}};
  backup.flash = std::move(flash);
  return backup;
}

// Chip "ESP32-C3" becomes "esp32c3", since everything but letters and digits is dropped. The MAC
// loses its colons, which some file systems refuse in names, but keeps its letter case.
std::string FlashBackup::fileName() const {
  std::string chip;
  for (char c : manifest.chip)
    if (std::isalnum(static_cast<unsigned char>(c))) chip += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string mac = manifest.mac;
  mac.erase(std::remove(mac.begin(), mac.end(), ':'), mac.end());
  return "vesk-firmware-backup-" + chip + "-" + mac + ".zip";
}

std::string FlashBackup::manifestJSON(const Manifest& m) {
  // nlohmann's default object keeps its keys sorted, which is the order written.
  nlohmann::json regions = nlohmann::json::array();
  for (const Region& r : m.regions)
    regions.push_back({{"name", r.name}, {"offset", r.offset}, {"size", r.size}, {"file", r.file}, {"sha256", r.sha256}});
  const nlohmann::json json = {{"format", m.format},   {"version", m.version}, {"coverage", m.coverage},
                               {"chip", m.chip},       {"mac", m.mac},         {"flashMb", m.flashMb},
                               {"hints", m.hints},     {"made", m.made},       {"regions", regions}};
  // The indent of 2 puts each key on its own line. dump() throws if a string isn't valid UTF-8.
  return json.dump(2);
}

// Each field is required: at() throws for a missing key and get() for a wrong type, and both end
// as nullopt. The values themselves aren't judged here; fromZip() compares the format name.
std::optional<FlashBackup::Manifest> FlashBackup::parseManifest(std::string_view text) {
  // With exceptions off, broken JSON gives a discarded value, which the is_object() test turns
  // away too.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  try {
    Manifest m;
    m.format = json.at("format").get<std::string>();
    m.version = json.at("version").get<std::int64_t>();
    m.coverage = json.at("coverage").get<std::string>();
    m.chip = json.at("chip").get<std::string>();
    m.mac = json.at("mac").get<std::string>();
    m.flashMb = json.at("flashMb").get<std::int64_t>();
    m.hints = json.at("hints").get<std::vector<std::string>>();
    m.made = json.at("made").get<std::string>();
    for (const auto& r : json.at("regions")) {
      m.regions.push_back(Region{r.at("name").get<std::string>(), unsignedAt(r, "offset"),
                                 unsignedAt(r, "size"), r.at("file").get<std::string>(),
                                 r.at("sha256").get<std::string>()});
    }
    return m;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

Bytes FlashBackup::zipData() const {
  const std::string json = manifestJSON(manifest);
  return storedZip({{"full-flash.bin", flash},
                    {"backup.json", Bytes(json.begin(), json.end())},
                    {"README.txt", Bytes(readme.begin(), readme.end())}});
}

// Writes each entry as local header, name and bytes, and collects its central directory record in
// a second buffer that is appended after the last entry. Sizes and offsets go into 32-bit fields
// and name lengths into 16-bit ones, so the input has to fit them. No clock is read: equal entries
// give equal archives.
Bytes FlashBackup::storedZip(const std::vector<std::pair<std::string, Bytes>>& entries) {
  Bytes out;
  Bytes central;
  for (const auto& [name, bytes] : entries) {
    const std::uint32_t crc = crc32(bytes);
    // Taken before the local header goes out, so the central record points at the header's first
    // byte.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto size = static_cast<std::uint32_t>(bytes.size());
    const auto nameLength = static_cast<std::uint16_t>(name.size());
    appendLE32(out, localSignature);
    appendLE16(out, 20);
    // Flag bit 11 declares the name to be UTF-8. The 0 after it is method "stored".
    appendLE16(out, 0x0800);
    appendLE16(out, 0);
    appendLE16(out, 0);
    // DOS date 0x0021 is 1 January 1980, the earliest the format can hold: day 1 plus month 1
    // shifted left by 5.
    appendLE16(out, 0x0021);
    appendLE32(out, crc);
    // Compressed and uncompressed size are the same number because entries are stored.
    appendLE32(out, size);
    appendLE32(out, size);
    appendLE16(out, nameLength);
    appendLE16(out, 0);
    links::append(out, name);
    links::append(out, bytes);

    appendLE32(central, centralSignature);
    appendLE16(central, 20);
    appendLE16(central, 20);
    appendLE16(central, 0x0800);
    appendLE16(central, 0);
    appendLE16(central, 0);
    appendLE16(central, 0x0021);
    appendLE32(central, crc);
    appendLE32(central, size);
    appendLE32(central, size);
    appendLE16(central, nameLength);
    appendLE16(central, 0);
    appendLE16(central, 0);
    appendLE16(central, 0);
    appendLE16(central, 0);
    // The upper half, 0x81A4, is octal 100644: a Unix regular file with mode rw-r--r--.
    appendLE32(central, 0x81A40000);
    appendLE32(central, offset);
    links::append(central, name);
  }
  const auto centralOffset = static_cast<std::uint32_t>(out.size());
  links::append(out, central);
  appendLE32(out, endSignature);
  appendLE16(out, 0);
  appendLE16(out, 0);
  appendLE16(out, static_cast<std::uint16_t>(entries.size()));
  appendLE16(out, static_cast<std::uint16_t>(entries.size()));
  appendLE32(out, static_cast<std::uint32_t>(central.size()));
  appendLE32(out, centralOffset);
  // No archive comment, so the end record is exactly 22 bytes long.
  appendLE16(out, 0);
  return out;
}

// Walks the central directory and takes sizes and CRCs from there; the local header serves just to
// find where the data begins. One bad entry rejects the whole archive, while an archive with no
// entries gives an empty map.
std::optional<std::map<std::string, Bytes>> FlashBackup::unzip(std::span<const std::uint8_t> zip) {
  const std::uint64_t size = zip.size();
  // An end record takes 22 bytes. Anything shorter would make size - 22 below wrap round.
  if (size <= 21) return std::nullopt;
  const std::uint8_t* p = zip.data();
  // Sizes and offsets are summed in 64 bits, so no sum of 32-bit fields can wrap past the end.
  const auto inside = [size](std::uint64_t at, std::uint64_t length) { return at <= size && length <= size - at; };
  std::optional<std::uint64_t> end;
  // Searches backwards from the last place an end record fits, since an archive comment may follow
  // it.
  for (std::uint64_t at = size - 22;; --at) {
    if (loadLE32(p + at) == endSignature) {
      end = at;
      break;
    }
    // Tested in the body, because decrementing an unsigned 0 would wrap instead of ending the
    // loop.
    if (at == 0) break;
  }
  if (!end) return std::nullopt;
  const std::uint16_t count = loadLE16(p + *end + 10);
  std::uint64_t at = loadLE32(p + *end + 16);
  std::map<std::string, Bytes> entries;
  for (std::uint16_t i = 0; i < count; ++i) {
    // 46 is the fixed part of a central record, and the field at +10 is the method: anything but
    // stored is refused.
    if (!inside(at, 46) || loadLE32(p + at) != centralSignature || loadLE16(p + at + 10) != 0) return std::nullopt;
    const std::uint64_t nameLength = loadLE16(p + at + 28);
    // Extra field and comment count as well as the name. For "backup.json" with neither, the next
    // record is 46 + 11 = 57 bytes on.
    const std::uint64_t skip = 46 + nameLength + loadLE16(p + at + 30) + loadLE16(p + at + 32);
    if (!inside(at + 46, nameLength)) return std::nullopt;
    const std::uint64_t local = loadLE32(p + at + 42);
    if (!inside(local, 30)) return std::nullopt;
    // Name and extra lengths come from the local header, as its extra field may differ from the
    // central one. With "full-flash.bin" at offset 0 the data starts at 30 + 14 = 44.
    const std::uint64_t dataAt = local + 30 + loadLE16(p + local + 26) + loadLE16(p + local + 28);
    const std::uint64_t dataLength = loadLE32(p + at + 20);
    if (!inside(dataAt, dataLength)) return std::nullopt;
    const auto data = zip.subspan(dataAt, dataLength);
    if (crc32(data) != loadLE32(p + at + 16)) return std::nullopt;
    // When a name occurs twice, the later entry replaces the earlier.
    entries[links::utf8Lossy(zip.subspan(at + 46, nameLength))] = Bytes(data.begin(), data.end());
    at += skip;
  }
  return entries;
}

// A missing or unreadable part throws notABackup; an image that is there but differs from its
// description throws damaged. A flipped image byte normally ends as notABackup, because unzip()
// sees the CRC first.
FlashBackup FlashBackup::fromZip(std::span<const std::uint8_t> zip, const QDateTime& now) {
  const auto entries = unzip(zip);
  if (!entries || entries->empty()) throw Problem(Problem::Kind::notABackup);
  const auto json = entries->find("backup.json");
  if (json == entries->end()) throw Problem(Problem::Kind::notABackup);
  const auto stored =
      parseManifest(std::string_view(reinterpret_cast<const char*>(json->second.data()), json->second.size()));
  if (!stored || stored->format != format || stored->regions.empty()) throw Problem(Problem::Kind::notABackup);
  const Region& region = stored->regions.front();
  const auto image = entries->find(region.file);
  if (image == entries->end()) throw Problem(Problem::Kind::notABackup);
  if (image->second.size() != region.size || sha256Hex(image->second) != region.sha256)
    throw Problem(Problem::Kind::damaged);
  // flashMb and the region are worked out again from the image, so the returned manifest describes
  // the bytes really read.
  return make(stored->chip, stored->mac, stored->hints, image->second, now);
}

// Call before writing an image to a reader. The chip has to match exactly, the MAC in either
// letter case, and the image has to be flashMB times 1,048,576 bytes long. Identity is compared
// first, so a foreign backup gets the sentence naming its own reader.
void FlashBackup::check(const std::string& chip, const std::string& mac, std::int64_t flashMB) const {
  const auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  if (manifest.chip != chip || lower(manifest.mac) != lower(mac) || manifest.flashMb != flashMB) {
    throw Problem(Problem::Kind::otherReader,
                  "This backup is from another reader (" + manifest.chip + ", " + manifest.mac + "). Nothing was written.");
  }
  // Only an image of exactly the unit's flash may go back: a longer one would wrap
  // round onto the bootloader, a shorter one leave the rest as it is.
  if (flash.size() != static_cast<std::uint64_t>(flashMB) << 20) throw Problem(Problem::Kind::damaged);
}

}  // namespace vesk::firmware
