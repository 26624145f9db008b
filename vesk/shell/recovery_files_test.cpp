/*
 * Saves three originals into an empty folder and then again into the same one, checking the counts
 * and the name a copy gets.
 */
#include "vesk/shell/recovery_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vesk::shell {
namespace {

TEST(RecoveryFilesTest, OriginalsAreSavedOnceUnderTheirFingerprints) {
  QTemporaryDir library, safe;
  ASSERT_TRUE(QDir(library.path()).mkpath("originals"));
  for (const char* name : {"aa11", "bb22", "cc33"}) {
    QFile f(library.path() + "/originals/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(name);
  }
  EXPECT_EQ(saveOriginals(library.path(), safe.path()), 3);
  EXPECT_TRUE(QFile::exists(safe.path() + "/bb22.original"));
  EXPECT_EQ(saveOriginals(library.path(), safe.path()), 0) << "files already there stay as they are";
  // Without an originals folder there is nothing to list, so the answer is 0.
  EXPECT_EQ(saveOriginals(library.path() + "/nowhere", safe.path()), 0);
}

}  // namespace
}  // namespace vesk::shell
