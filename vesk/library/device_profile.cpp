#include "vesk/library/device_profile.h"

namespace vesk::library {
namespace {

constexpr std::int64_t mib64 = 64 * 1024 * 1024;

std::vector<DeviceProfile> makeTable() {
  using K = DeviceProfile::Key;
  const DeviceProfile::Partitions c3{0x10000, 0x650000, 0x640000, 0x9000, 0x5000, 0xE000};
  const DeviceProfile::Partitions s3{0x10000, 0x7F0000, 0x7E0000, 0x9000, 0x5000, 0xE000};
  const std::vector<double> x4Heights{0.94, 1.05, 1.4, 1.52, 1.76};
  const std::vector<QString> s3Controllers{"SSD1677", "UC8179", "UC8279"};
  const K back{0, "Back", "front-1", "back", "back"};
  const K confirm{1, "Confirm", "front-2", "confirm", "choose"};
  const K sideLeft{4, "\u25C0", "side-left", "page-prev", "screen-up"};
  const K sideRight{5, "\u25B6", "side-right", "page-next", "screen-down"};
  const K powerTop{6, "Power", "top", "sleep", "sleep"};

  return {
      {1, "x3", "Xteink X3", DeviceProfile::Image::c3, "ESP32-C3", 1, 528, 792, 259, false, {30, 30, 34, 22}, 30, 3,
       {0.78, 0.88, 1.18, 1.27, 1.47}, {"UC8253", "UC8279d"}, 16, 0, "pogo", "Xteink X3 USB pogo adapter",
       std::nullopt, std::nullopt, c3, false, false, false, 4096, mib64,
       {back, confirm, {2, "Up", "front-3", "prev-link", "up"}, {3, "Down", "front-4", "next-link", "down"}, sideLeft,
        sideRight, powerTop}},
      {2, "x4", "Xteink X4", DeviceProfile::Image::c3, "ESP32-C3", 2, 480, 800, 217, false, {28, 28, 32, 20}, 28, 2,
       x4Heights, {"SSD1677", "UC8179"}, 16, 0, "usb-c", "", std::nullopt, std::nullopt, c3, false, false, false, 4096,
       mib64,
       {back, confirm, {2, "\u25C0", "front-3", "prev-link", "up"}, {3, "\u25B6", "front-4", "next-link", "down"},
        {4, "\u25B2", "side-upper", "page-prev", "screen-up"}, {5, "\u25BC", "side-lower", "page-next", "screen-down"},
        {6, "Power", "side", "sleep", "sleep"}}},
      {3, "x4pro", "Xteink X4 Pro", DeviceProfile::Image::s3, "ESP32-S3", 2, 480, 800, 217, false, {28, 28, 32, 20},
       28, 2, x4Heights, s3Controllers, 16, 8, "usb-c", "", QString("the left side key"), QString("side-left"), s3,
       true, true, true, 4096, mib64, {sideLeft, sideRight, {7, "Home", "front-home", "back", "back"}, powerTop}},
      {4, "x4c", "Xteink X4 Classic", DeviceProfile::Image::s3, "ESP32-S3", 2, 480, 800, 217, false, {28, 28, 32, 20},
       28, 2, x4Heights, s3Controllers, 16, 8, "usb-c", "", QString("the left side key"), QString("side-left"), s3,
       false, false, false, 4096, mib64,
       {back, confirm, {2, "\u25C0", "front-3", "prev-link", "up"}, {3, "\u25B6", "front-4", "next-link", "down"},
        sideLeft, sideRight, powerTop}},
  };
}

}  // namespace

const std::vector<DeviceProfile>& DeviceProfile::all() {
  static const std::vector<DeviceProfile> table = makeTable();  // thread-safe first use
  return table;
}

const DeviceProfile* DeviceProfile::profile(const QString& id) {
  for (const DeviceProfile& row : all())
    if (row.id == id) return &row;
  return nullptr;
}

const DeviceProfile* DeviceProfile::profile(std::int64_t num) {
  for (const DeviceProfile& row : all())
    if (row.num == num) return &row;
  return nullptr;
}

QString DeviceProfile::rawText(Image image) { return image == Image::c3 ? QStringLiteral("c3") : QStringLiteral("s3"); }

std::optional<DeviceProfile::Image> DeviceProfile::imageFromRawText(const QString& text) {
  if (text == QLatin1String("c3")) return Image::c3;
  if (text == QLatin1String("s3")) return Image::s3;
  return std::nullopt;
}

}  // namespace vesk::library
