#include "engine/api/progress.h"

#include <algorithm>

namespace vesk::engine {

namespace {

constexpr std::uint32_t kProgressTotal = 10;

// Per thread: callers on different threads never see each other's registration.
thread_local ProgressRegistration tRegistration;
thread_local std::uint32_t tLastDone = 0;

bool call(std::uint32_t done) {
  tLastDone = done;
  if (!tRegistration.callback) return true;
  return tRegistration.callback(tRegistration.context, done, kProgressTotal) != 0;
}

}  // namespace

void setProgress(ProgressRegistration registration) { tRegistration = registration; }

ProgressRegistration currentProgress() { return tRegistration; }

bool reportProgress(std::uint32_t done, std::uint32_t total) {
  // Unsigned 32-bit arithmetic as the callers expect, wrap included.
  return call(static_cast<std::uint32_t>(done * 9u) / std::max<std::uint32_t>(total, 1) + 1);
}

bool reportStart() { return call(0); }

bool stillWanted() { return call(tLastDone); }

}  // namespace vesk::engine
