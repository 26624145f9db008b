#include "vesk/links/serial_queue.h"

#include <pthread.h>

namespace vesk::links {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), thread_([this] { loop(); }) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SerialQueue::post(std::function<void()> work) {
  {
    std::lock_guard guard(mutex_);
    work_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void SerialQueue::loop() {
  // Thread names are limited to 15 bytes.
  pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
  for (;;) {
    std::function<void()> next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      if (work_.empty()) return;
      next = std::move(work_.front());
      work_.pop_front();
    }
    next();
  }
}

QObject* SerialQueue::resumerForThisThread() {
  // Lives as long as its thread; queued resumptions are delivered by that thread's
  // event loop.
  static thread_local QObject resumer;
  return &resumer;
}

}  // namespace vesk::links
