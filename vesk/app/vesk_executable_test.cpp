#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "vesk/library/library_lock.h"

namespace {

// Runs vesk with scratch data and settings folders until it has written its pictures and quit, so
// the person's own library and preferences are never touched.
struct VeskRun {
  VeskRun(const QString& data, QStringList arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", data);
    environment.insert("XDG_CONFIG_HOME", config.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("VESK_COLOR_SCHEME", "light");
    process.setProcessEnvironment(environment);
    process.start(VESK_EXECUTABLE, arguments);
    finished = process.waitForFinished(120'000);
  }
  QTemporaryDir config;
  QProcess process;
  bool finished = false;
};

TEST(VeskExecutableTest, ThePrototypeLeavesThePersonsDataAlone) {
  QTemporaryDir data, shots;
  VeskRun run(data.path(), {"--prototype", "--screenshots", shots.path(), "--open", "activity"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.process.exitCode(), 0) << run.process.readAllStandardError().toStdString();
  EXPECT_TRUE(QFile::exists(shots.filePath("main.png")));
  EXPECT_TRUE(QFile::exists(shots.filePath("activity.png")));
  EXPECT_TRUE(QDir(data.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(VeskExecutableTest, ASecondCopyShowsTheLibraryInUseAndWritesNothing) {
  QTemporaryDir data, shots;
  const QString root = data.path() + "/vesk";
  vesk::library::LibraryLock held(root);  // the first copy
  VeskRun run(data.path(), {"--screenshots", shots.path()});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.process.exitCode(), 0) << run.process.readAllStandardError().toStdString();
  EXPECT_TRUE(QFile::exists(shots.filePath("main.png")));
  EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{".lock"});
}

TEST(VeskExecutableTest, UnknownScenariosAreRefused) {
  QTemporaryDir data;
  VeskRun scenario(data.path(), {"--prototype", "--scenario", "holiday"});
  ASSERT_TRUE(scenario.finished);
  EXPECT_EQ(scenario.process.exitCode(), 2);
  EXPECT_TRUE(scenario.process.readAllStandardError().contains("unknown scenario"));
}

}  // namespace
