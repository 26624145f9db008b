#pragma once

#include <avahi-common/watch.h>

namespace vesk::links {

// Avahi's event-loop interface served by Qt's event loop (socket notifiers and
// timers) on the thread that creates it.
class AvahiQtPoll {
 public:
  AvahiQtPoll();
  ~AvahiQtPoll();
  AvahiQtPoll(const AvahiQtPoll&) = delete;
  AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

  const AvahiPoll* poll() const { return &poll_; }

 private:
  AvahiPoll poll_;
};

}  // namespace vesk::links
