#pragma once

#include <cstdint>

#include "engine/api/vesk_engine.h"

namespace vesk::engine {

// The calling thread's progress registration; a null callback means none.
struct ProgressRegistration {
  vesk_engine_progress_fn callback = nullptr;
  void* context = nullptr;
};

void setProgress(ProgressRegistration registration);
ProgressRegistration currentProgress();

// The progress sink the layout driver reports to: `done` of `total` becomes
// done × 9 / max(total, 1) + 1 of 10, so 0 of 3 … 3 of 3 reach the caller as 1, 4, 7, 10.
// False when the caller asks to stop; true without a registered callback.
bool reportProgress(std::uint32_t done, std::uint32_t total);

// The prepare's first report, (0, 10), before the book is read.
bool reportStart();

// Asks the caller again with the count last reported, while reading or a layout works between
// reports: false when the caller asks to stop; true without a registered callback.
bool stillWanted();

}  // namespace vesk::engine
