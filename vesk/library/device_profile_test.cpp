#include "vesk/library/allowed_unit.h"
#include "vesk/library/device_profile.h"

#include <gtest/gtest.h>

namespace vesk::library {
namespace {

TEST(DeviceProfile, LookupsByIdAndNumber) {
  ASSERT_EQ(DeviceProfile::all().size(), 4u);
  EXPECT_EQ(DeviceProfile::profile(QStringLiteral("x4pro"))->num, 3);
  for (const char* id : {"X4", "x5", ""}) EXPECT_EQ(DeviceProfile::profile(QString(id)), nullptr) << id;
  for (std::int64_t num : {0, 5, -1}) EXPECT_EQ(DeviceProfile::profile(num), nullptr) << num;
  EXPECT_EQ(DeviceProfile::profile(std::int64_t{4})->id, "x4c");
  EXPECT_EQ(DeviceProfile::profile(QStringLiteral("x3"))->mediumStep, 3);
  for (const char* id : {"x4", "x4pro", "x4c"}) EXPECT_EQ(DeviceProfile::profile(QString(id))->mediumStep, 2);
}

TEST(DeviceProfile, KeysAndLayoutFollowTheHardware) {
  const DeviceProfile& pro = *DeviceProfile::profile(QStringLiteral("x4pro"));
  std::vector<std::int64_t> order;
  for (const auto& key : pro.keys) order.push_back(key.index);
  EXPECT_EQ(order, (std::vector<std::int64_t>{4, 5, 7, 6}));
  for (const DeviceProfile& row : DeviceProfile::all()) {
    SCOPED_TRACE(row.id.toStdString());
    EXPECT_EQ(row.partitions.app1, row.partitions.app0 + row.partitions.appSize);
    EXPECT_EQ(row.maxPackBytes, 67108864);
    EXPECT_EQ(row.xHeightMM.size(), 5u);
    if (row.id != "x4pro") {
      for (const auto& key : row.keys) EXPECT_NE(key.index, 7);
    }
  }
  const DeviceProfile& x3 = *DeviceProfile::profile(QStringLiteral("x3"));
  EXPECT_EQ(x3.keys[2].legend, "Up");
  EXPECT_EQ(x3.keys[3].position, "front-4");
  EXPECT_EQ(x3.keys[4].legend, QString::fromUtf8("\u25C0"));
  EXPECT_EQ(x3.keys[6].position, "top");
  const DeviceProfile& x4 = *DeviceProfile::profile(QStringLiteral("x4"));
  EXPECT_EQ(x4.keys[4].legend, QString::fromUtf8("\u25B2"));
  EXPECT_EQ(x4.keys[5].position, "side-lower");
  EXPECT_EQ(x4.keys[6].position, "side");
  EXPECT_EQ(pro.setupKey, QString("the left side key"));
  EXPECT_FALSE(x4.setupKey.has_value());
}

TEST(DeviceProfile, RawTexts) {
  EXPECT_EQ(DeviceProfile::imageFromRawText("C3"), std::nullopt);
  EXPECT_EQ(DeviceProfile::imageFromRawText("s3"), DeviceProfile::Image::s3);
  EXPECT_EQ(AllowedUnit::usbLockFromRawText("unknown"), AllowedUnit::USBLock::unknown);
  EXPECT_EQ(AllowedUnit::usbLockFromRawText("No"), std::nullopt);
  ASSERT_EQ(AllowedUnit::all().size(), 4u);
  EXPECT_EQ(AllowedUnit::all()[2].modelHints, (std::vector<QString>{"X4 Pro", "X4PRO", "ESP32S3_X4_TL"}));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(AllowedUnit::all()[i].profile, DeviceProfile::all()[i].id);
}

}  // namespace
}  // namespace vesk::library
