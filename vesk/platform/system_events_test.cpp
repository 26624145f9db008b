#include "vesk/platform/system_events.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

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

// Needs a mount namespace of its own, where mounting changes nothing outside the test.
TEST(SystemEvents, AMountIsNoticed) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name};
  QCoreApplication app(argc, argv);
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "can't make a mount namespace here";
  auto events = SystemEvents::watch();
  int mounted = 0;
  QObject::connect(events.get(), &SystemEvents::mounted, [&] { ++mounted; });
  QTemporaryDir dir;
  ASSERT_EQ(::mount("vesk-test", dir.path().toUtf8().constData(), "tmpfs", 0, nullptr), 0);
  const QDeadlineTimer deadline(10'000);
  while (mounted == 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(mounted, 1);

  ASSERT_EQ(::umount(dir.path().toUtf8().constData()), 0);  // a mount going away is no new volume
  const QDeadlineTimer quiet(200);
  while (!quiet.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(mounted, 1);
}

TEST(SystemEvents, MountsReadEachLineWithItsDeviceAndEscapedPoint) {
  const QByteArray text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "35 22 8:17 / /media/me/MY\\040CARD rw,nosuid shared:17 master:3 - vfat /dev/sdb1 rw\n"
      "40 22 0:45 / /tmp/x rw - tmpfs vesk-test rw\n"
      "41 22 8:18 / /short\n";
  const auto mounts = SystemEvents::mounts(text);
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts.at("35"), (SystemEvents::Mount{"/media/me/MY CARD", "8:17", "vfat", "/dev/sdb1"}));
  EXPECT_TRUE(mounts.at("22").isBlockDevice());
  EXPECT_TRUE(mounts.at("35").isBlockDevice());
  EXPECT_FALSE(mounts.at("40").isBlockDevice());
}

// Needs a mount namespace of its own, where mounting changes nothing outside the test.
TEST(SystemEvents, EachMountPointIsReportedAsItComesAndGoes) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name};
  QCoreApplication app(argc, argv);
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "can't make a mount namespace here";
  auto events = SystemEvents::watch();
  std::vector<SystemEvents::Mount> added, removed;
  QObject::connect(events.get(), &SystemEvents::mountAdded, [&](const SystemEvents::Mount& m) { added.push_back(m); });
  QObject::connect(events.get(), &SystemEvents::mountRemoved, [&](const SystemEvents::Mount& m) { removed.push_back(m); });
  QTemporaryDir dir;
  const QByteArray point = dir.path().toUtf8();
  ASSERT_EQ(::mount("vesk-test", point.constData(), "tmpfs", 0, nullptr), 0);
  const QDeadlineTimer deadline(10'000);
  while (added.empty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].point, dir.path());
  EXPECT_EQ(added[0].type, "tmpfs");
  EXPECT_FALSE(added[0].isBlockDevice());
  const auto now = events->mountedNow();
  EXPECT_NE(std::find(now.begin(), now.end(), added[0]), now.end());

  ASSERT_EQ(::umount(point.constData()), 0);
  const QDeadlineTimer gone(10'000);
  while (removed.empty() && !gone.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0], added[0]);
}

}  // namespace
}  // namespace vesk
