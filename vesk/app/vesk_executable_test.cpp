#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "vesk/app/vesk_process.h"
#include "vesk/database/app_database.h"
#include "vesk/library/library_lock.h"

#include <chrono>
#include <csignal>

namespace {

// Runs vesk with scratch data and settings folders until it has written its pictures and quit, so
// the person's own library and preferences are never touched.
struct VeskRun {
  VeskRun(const QString& data, QStringList arguments, const QString& platform = QStringLiteral("offscreen")) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", data);
    environment.insert("XDG_CONFIG_HOME", config.path());
    environment.insert("QT_QPA_PLATFORM", platform);
    environment.insert("VESK_COLOR_SCHEME", "light");
    process.setProcessEnvironment(environment);
    process.start(VESK_EXECUTABLE, arguments);
    finished = process.waitForFinished(120'000);
  }
  QTemporaryDir config;
  QProcess process;
  bool finished = false;
};

// Runs vesk as on a computer without a display: no X, no Wayland, no platform chosen for Qt.
struct HeadlessRun {
  explicit HeadlessRun(const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
    environment.insert("XDG_CONFIG_HOME", config.path());
    environment.insert("XDG_DATA_HOME", data.path());
    process.setProcessEnvironment(environment);
    process.start(VESK_EXECUTABLE, arguments);
    finished = process.waitForFinished(60'000);
  }
  QTemporaryDir config, data;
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

// On the most common laptop screen, 1366 × 768, and on a small one, 1024 × 600, every window opens
// within it: the library and Reading Appearance asked for more than its height, and the sidebar's
// foot, the page bar and Apply were out of reach until the window was maximised; on the small one
// the library's columns asked for more than its width and Settings for more than its height.
TEST(VeskExecutableTest, EveryWindowOpensWithinALaptopScreen) {
  for (const QSize screenSize : {QSize(1366, 768), QSize(1024, 600)}) {
    SCOPED_TRACE(std::to_string(screenSize.width()) + "x" + std::to_string(screenSize.height()));
    QTemporaryDir data, shots, screen;
    QFile config(screen.filePath("laptop.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": %1, "height": %2}]})")
                     .arg(screenSize.width())
                     .arg(screenSize.height())
                     .toUtf8());
    config.close();
    VeskRun run(data.path(),
                {"--prototype", "--screenshots", shots.path(), "--open", "appearance", "--open", "settings", "--open",
                 "activity", "--open", "install"},
                "offscreen:configfile=" + config.fileName());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.process.exitCode(), 0) << run.process.readAllStandardError().toStdString();
    const QStringList pictures = QDir(shots.path()).entryList({"*.png"}, QDir::Files);
    for (const char* window : {"main.png", "appearance.png", "settings.png", "activity.png", "install.png"})
      EXPECT_TRUE(pictures.contains(window)) << window;
    for (const QString& picture : pictures) {
      const QSize size = QImage(shots.filePath(picture)).size();
      EXPECT_LE(size.width(), screenSize.width()) << picture.toStdString();
      EXPECT_LE(size.height(), screenSize.height()) << picture.toStdString();
    }
  }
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

// The desktop ends a session with SIGTERM, a terminal with SIGINT (Ctrl+C) or SIGHUP: vesk quits
// as Quit vesk does, closing its catalog's log and letting its library go, also when the signal
// comes again while it quits.
TEST(VeskExecutableTest, TheSignalsThatEndAProcessQuitCleanly) {
  struct Case {
    const char* name;
    int signal;
    int times;
  };
  const Case cases[] = {{"SIGTERM", SIGTERM, 1}, {"SIGINT", SIGINT, 1}, {"SIGHUP", SIGHUP, 1}, {"SIGTERM twice", SIGTERM, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir data, config;
    vesk::test::VeskProcess vesk(data.path(), config.path());
    ASSERT_TRUE(vesk.startWithLibrary()) << vesk.process().readAllStandardError().toStdString();
    for (int i = 0; i < c.times; ++i) vesk.signal(c.signal);
    ASSERT_TRUE(vesk.ended(std::chrono::seconds(30))) << "still running after the signal";
    EXPECT_EQ(vesk.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vesk.process().exitCode(), 0) << vesk.process().readAllStandardError().toStdString();
    const QString catalog = data.filePath(QStringLiteral("vesk/") + vesk::AppDatabase::fileName);
    EXPECT_TRUE(QFile::exists(catalog));
    // Everything is in the catalog: its log, if still there, holds nothing to replay.
    EXPECT_EQ(QFileInfo(catalog + "-wal").size(), 0);
    EXPECT_NO_THROW(vesk::library::LibraryLock{data.filePath("vesk")}) << "the library is still locked";
  }
}

TEST(VeskExecutableTest, UnknownScenariosAreRefused) {
  QTemporaryDir data;
  VeskRun scenario(data.path(), {"--prototype", "--scenario", "holiday"});
  ASSERT_TRUE(scenario.finished);
  EXPECT_EQ(scenario.process.exitCode(), 2);
  EXPECT_TRUE(scenario.process.readAllStandardError().contains("unknown scenario"));
}

TEST(VeskExecutableTest, TheCommandLineIsAnsweredWithoutADisplay) {
  struct Case {
    QStringList arguments;
    int status;
    QByteArray out;  // on stdout when the status is 0, else the one line on stderr
  };
  const QByteArray takes = "; it takes --prototype, --scenario <name>, --screenshots <folder>, --open <scene>";
  const Case cases[] = {
      {{"--version"}, 0, "vesk " VESK_VERSION "\n"},
      {{"--help"}, 0, "--screenshots <folder>"},
      {{"book.epub"}, 2, "“book.epub”"},
      {{"--fullscreen"}, 2, "unknown option “--fullscreen”"},
      {{"--scenario", "firstRun"}, 2, "--scenario needs --prototype"},
      {{"--prototype", "--scenario", "holiday"}, 2, "unknown scenario “holiday”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    HeadlessRun run(c.arguments);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), c.status);
    const QByteArray out = run.process.readAllStandardOutput(), err = run.process.readAllStandardError();
    if (c.status == 0) {
      EXPECT_TRUE(c.out.endsWith('\n') ? out == c.out : out.contains(c.out)) << out.toStdString();
      EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    } else {
      EXPECT_TRUE(out.isEmpty()) << out.toStdString();
      EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
      EXPECT_TRUE(err.startsWith("vesk: ")) << err.toStdString();
      EXPECT_TRUE(err.contains(c.out)) << err.toStdString();
      EXPECT_TRUE(err.contains(takes)) << err.toStdString();
    }
    EXPECT_TRUE(QDir(run.data.path()).isEmpty());
  }
}

}  // namespace
