#pragma once

#include "vesk/database/app_database.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <chrono>
#include <csignal>

namespace vesk::test {

// The vesk executable running as on a desktop, offscreen, with data and settings in scratch
// folders so the person's own library and preferences are never touched. Its library is the
// one in "<data>/vesk".
class VeskProcess {
 public:
  VeskProcess(const QString& data, const QString& config) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", data);
    environment.insert("XDG_CONFIG_HOME", config);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("VESK_COLOR_SCHEME", "light");
    environment.remove("VESK_TEST_HOST");
    process_.setProcessEnvironment(environment);
    lock_ = QDir(data).filePath(QStringLiteral("vesk/.lock"));
    log_ = QDir(data).filePath(QStringLiteral("vesk/%1-wal").arg(QLatin1StringView(AppDatabase::fileName)));
  }
  ~VeskProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
  }
  VeskProcess(const VeskProcess&) = delete;
  VeskProcess& operator=(const VeskProcess&) = delete;

  // Starts it and waits until it holds its library, the lock taken and the catalog switched to
  // its log: by then it handles the signals that end it, and a look at the catalog from here
  // can no longer fail that switch (vesk's writer doesn't wait on a reader).
  bool startWithLibrary(std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    process_.start(VESK_EXECUTABLE, {});
    if (!process_.waitForStarted()) return false;
    const QDeadlineTimer deadline(bound);
    while (!holdsLock() || !QFile::exists(log_)) {
      if (deadline.hasExpired() || process_.waitForFinished(20)) return false;
    }
    return true;
  }

  // Whether one of its open files is the library's lock; looked at without taking it.
  bool holdsLock() const {
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(process_.processId()));
    const QString lock = QFileInfo(lock_).canonicalFilePath();
    if (lock.isEmpty()) return false;
    for (const QFileInfo& fd : descriptors.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
      if (fd.symLinkTarget() == lock) return true;
    return false;
  }

  // Sends what the desktop, the system or a terminal sends to end it.
  void signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }

  // Whether it ended by itself within `bound`.
  bool ended(std::chrono::milliseconds bound) { return process_.waitForFinished(int(bound.count())); }

  QProcess& process() { return process_; }

 private:
  QProcess process_;
  QString lock_;
  QString log_;
};

}  // namespace vesk::test
