#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>

#include <chrono>

namespace vesk::preparation {

// Time stamps and delays of the preparation services. Every wait goes through here so tests
// decide when time passes instead of sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() const;
  // Resumes after `delay` on the caller's thread (which must run an event loop).
  virtual QCoro::Task<> sleep(std::chrono::milliseconds delay);
};

}  // namespace vesk::preparation
