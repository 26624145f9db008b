#include "vesk/core/work_threads.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace vesk {
namespace {

std::atomic<int> lastStepsBegun{0};
std::atomic<int> lastStepsEnded{0};

// What a library keeps per thread and lets go as the thread ends, slowly.
struct SlowLastStep {
  SlowLastStep() { lastStepsBegun.fetch_add(1); }
  ~SlowLastStep() {
    QThread::msleep(100);
    lastStepsEnded.fetch_add(1);
  }
};

// Once the application has gone (as main() ends), no thread of ours is still in its last steps:
// those would meet the program's exit handlers.
TEST(WorkThreads, TheirThreadsHaveEndedOnceTheApplicationHasGone) {
  {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QCoreApplication app(argc, argv);
    for (QThreadPool* pool : {WorkThreads::runs(), WorkThreads::helpers()})
      QtConcurrent::run(pool, [] {
        thread_local SlowLastStep step;
      }).waitForFinished();
  }
  EXPECT_GE(lastStepsBegun.load(), 2);
  EXPECT_EQ(lastStepsEnded.load(), lastStepsBegun.load());
}

}  // namespace
}  // namespace vesk
