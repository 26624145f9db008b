#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vesk::library {

// One supported reader model. The table is compiled in and never changes at run time.
struct DeviceProfile {
  enum class Image { c3, s3 };  // the firmware image family of the model's chip

  struct Margins {
    std::int64_t left, right, top, bottom;
    bool operator==(const Margins&) const = default;
  };
  struct Partitions {
    std::int64_t app0, app1, appSize, nvs, nvsSize, otadata;
    bool operator==(const Partitions&) const = default;
  };
  struct Key {
    std::int64_t index;
    QString legend, position, page, list;
    bool operator==(const Key&) const = default;
  };

  std::int64_t num;
  QString id;
  QString name;
  Image image;
  QString chip;
  std::int64_t geometry;
  std::int64_t canvasWidth, canvasHeight;
  std::int64_t ppi;
  bool ppiMeasured;
  Margins margins;
  std::int64_t footerHeight;
  std::int64_t mediumStep;  // index into xHeightMM and the size table
  std::vector<double> xHeightMM;
  std::vector<QString> controllers;
  std::int64_t flashMB, psramMB;
  QString usbPath, usbAdapter;
  std::optional<QString> setupKey, setupKeyPosition;
  Partitions partitions;
  bool touch, homeKey, frontlight;
  std::int64_t maxPageBytes, maxPackBytes;
  std::vector<Key> keys;

  bool operator==(const DeviceProfile&) const = default;

  // The four models, in table order.
  static const std::vector<DeviceProfile>& all();
  static const DeviceProfile* profile(const QString& id);
  static const DeviceProfile* profile(std::int64_t num);

  static QString rawText(Image image);
  static std::optional<Image> imageFromRawText(const QString& text);
};

// The type sizes in points for the steps 0 to 4.
inline constexpr std::int64_t typeSizeTable[5] = {12, 14, 18, 21, 24};

}  // namespace vesk::library
