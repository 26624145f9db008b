#pragma once

#include "tests/support/reader/run_task.h"
#include "vesk/links/protocol_failure.h"

#include <QCoroTask>

#include <utility>

namespace vesk::testing {

// A task that is over as soon as it is awaited.
inline QCoro::Task<void> finishedTask() { co_return; }

// The protocol failure a call ends with; a stand-in failure when it ends without one.
template <typename T>
links::ProtocolFailure failureOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const links::ProtocolFailure& failure) {
    return failure;
  }
  return links::ProtocolFailure::malformed("no failure", 999);
}

}  // namespace vesk::testing
