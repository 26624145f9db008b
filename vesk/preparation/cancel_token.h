#pragma once

#include <atomic>
#include <exception>
#include <memory>

namespace vesk::preparation {

// Stops one piece of work. Copies share one flag: the canceller sets it on its thread and the
// work reads it on its own (the engine's thread, at each progress report), so it is an atomic
// read with relaxed ordering and no lock.
class CancelToken {
 public:
  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const { flag_->store(true, std::memory_order_relaxed); }
  bool isCancelled() const { return flag_->load(std::memory_order_relaxed); }
  // Throws Cancelled when the token was cancelled.
  void check() const;

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// The work was cancelled through its token.
struct Cancelled : std::exception {
  const char* what() const noexcept override;
};

}  // namespace vesk::preparation
