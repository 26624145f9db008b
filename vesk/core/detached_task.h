#pragma once

#include <qcoro/qcorotask.h>

#include <utility>

namespace vesk {

// Lets a started task run on by itself; it holds what it needs and reports through its own ends.
inline void detach(QCoro::Task<> task) { [[maybe_unused]] auto dropped = std::move(task); }

}  // namespace vesk
