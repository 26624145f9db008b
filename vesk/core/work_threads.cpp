#include "vesk/core/work_threads.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <limits>

namespace vesk {

namespace {

struct Pools {
  Pools() {
    helpers.setObjectName(QStringLiteral("vesk.helpers"));
    runs.setObjectName(QStringLiteral("vesk.runs"));
    runs.setMaxThreadCount(std::numeric_limits<int>::max());
  }
  QThreadPool helpers;
  QThreadPool runs;
};

Q_GLOBAL_STATIC(Pools, pools)

// The application the pools are waited for at the end of; a routine runs once, so each
// application has its own.
std::atomic<QCoreApplication*> waitedAt{nullptr};

void waitForPools() {
  waitedAt.store(nullptr);
  if (Pools* p = pools()) {
    p->runs.waitForDone();
    p->helpers.waitForDone();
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
