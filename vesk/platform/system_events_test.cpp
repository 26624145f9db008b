#include "vesk/platform/system_events.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace vesk {
namespace {

TEST(SystemEvents, MountIdsAreTheFirstFieldOfEachLine) {
  const QByteArray text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "35 22 0:31 / /media/usb rw,nosuid shared:17 - vfat /dev/sdb1 rw\n"
      "\n"
      "garbage-without-space\n";
  EXPECT_EQ(SystemEvents::mountIds(text), (std::set<QString>{"22", "35"}));
  EXPECT_TRUE(SystemEvents::mountIds({}).empty());
}

TEST(SystemEvents, ListeningToThisComputerNeedsNoSystemBus) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name};
  QCoreApplication app(argc, argv);
  auto events = SystemEvents::watch();
  ASSERT_TRUE(events);
  bool woke = false;
  QObject::connect(events.get(), &SystemEvents::woke, [&] { woke = true; });
  emit events->woke();
  EXPECT_TRUE(woke);
}

}  // namespace
}  // namespace vesk
