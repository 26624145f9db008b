#include "vesk/core/work_threads.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <limits>

namespace vesk {

namespace {

// A pool's threads carry its name, as the system shows it.
constexpr const char* helpersName = "vesk.helpers";
constexpr const char* runsName = "vesk.runs";

struct Pools {
  Pools() {
    helpers.setObjectName(QString::fromLatin1(helpersName));
    runs.setObjectName(QString::fromLatin1(runsName));
    runs.setMaxThreadCount(std::numeric_limits<int>::max());
  }
  QThreadPool helpers;
  QThreadPool runs;
};

Q_GLOBAL_STATIC(Pools, pools)

// The application the pools are waited for at the end of; a routine runs once, so each
// application has its own.
std::atomic<QCoreApplication*> waitedAt{nullptr};

// Whether the system still has a thread of either pool.
bool poolThreadsLeft() {
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
    if (!comm.open(QIODevice::ReadOnly)) continue;  // ended meanwhile
    const QByteArray name = comm.readAll().trimmed();
    if (name == helpersName || name == runsName) return true;
  }
  return false;
}

void waitForPools() {
  waitedAt.store(nullptr);
  if (Pools* p = pools()) {
    p->runs.waitForDone();
    p->helpers.waitForDone();
    // Qt's wait ends before a thread's last steps: its thread_local objects and the per-thread
    // data of libraries are let go after it. Those must not meet the program's exit handlers,
    // so the wait goes on until the system has the threads no more.
    const QDeadlineTimer bound(10'000);
    while (poolThreadsLeft() && !bound.hasExpired()) QThread::msleep(1);
  }
}

Pools* used() {
  // Their work may post to the application: it ends while the application is still there.
  if (QCoreApplication* app = QCoreApplication::instance(); app && waitedAt.exchange(app) != app)
    qAddPostRoutine(&waitForPools);
  return pools();
}

}  // namespace

QThreadPool* WorkThreads::helpers() {
  Pools* p = used();
  return p ? &p->helpers : nullptr;
}

QThreadPool* WorkThreads::runs() {
  Pools* p = used();
  return p ? &p->runs : nullptr;
}

}  // namespace vesk
