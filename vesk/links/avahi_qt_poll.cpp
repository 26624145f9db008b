/*
 * Serves Avahi's watches and timeouts from Qt's event loop. Avahi reaches the functions through
 * the table the constructor fills; a watch becomes up to two socket notifiers, a timeout a
 * single-shot timer, and their signals run Avahi's callback. Notifiers and timers belong to the
 * thread that makes them, which has to run a Qt event loop.
 */
#include "vesk/links/avahi_qt_poll.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/time.h>

#include <algorithm>
#include <memory>

// Avahi names these structures; their layout is ours.
struct AvahiWatch {
  int fd;
  AvahiWatchEvent events;
  AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
  AvahiWatchCallback callback;
  void* userdata;
  std::unique_ptr<QSocketNotifier> read;
  std::unique_ptr<QSocketNotifier> write;
};

struct AvahiTimeout {
  QTimer* timer;
  AvahiTimeoutCallback callback;
  void* userdata;
};

namespace vesk::links {

namespace {

void arm(AvahiWatch* w) {
  w->read.reset();
  w->write.reset();
  const auto notify = [w](AvahiWatchEvent event) {
    // Nothing of `w` is touched after the callback: Avahi may free the watch in it.
    w->happened = event;
    w->callback(w, w->fd, event, w->userdata);
  };
  // A QSocketNotifier follows one kind of activity, so reading and writing each need their own.
  if ((w->events & AVAHI_WATCH_IN) != 0) {
    w->read = std::make_unique<QSocketNotifier>(w->fd, QSocketNotifier::Read);
    QObject::connect(w->read.get(), &QSocketNotifier::activated, [notify] { notify(AVAHI_WATCH_IN); });
  }
  if ((w->events & AVAHI_WATCH_OUT) != 0) {
    w->write = std::make_unique<QSocketNotifier>(w->fd, QSocketNotifier::Write);
    QObject::connect(w->write.get(), &QSocketNotifier::activated, [notify] { notify(AVAHI_WATCH_OUT); });
  }
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void* userdata) {
  auto* w = new AvahiWatch{fd, events, static_cast<AvahiWatchEvent>(0), callback, userdata, nullptr, nullptr};
  arm(w);
  return w;
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent events) {
  w->events = events;
  arm(w);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* w) { return w->happened; }

void watchFree(AvahiWatch* w) {
  // Avahi may free a watch from inside its own callback: let the notifier finish first.
  if (w->read) w->read.release()->deleteLater();
  // release() takes the notifier out of the watch, or `delete w` would destroy it at once.
  if (w->write) w->write.release()->deleteLater();
  delete w;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv) {
  t->timer->stop();
  // No time means disabled: the timeout stays allocated and a later update can start it again.
  if (tv == nullptr) return;
  timeval now{};
  gettimeofday(&now, nullptr);
  // Avahi gives a wall-clock time, QTimer takes a delay: 10.2 s seen at 8.7 s is 2000 - 500 = 1500
  // ms.
  const long long ms =
      (static_cast<long long>(tv->tv_sec) - now.tv_sec) * 1000 + (tv->tv_usec - now.tv_usec) / 1000;
  // A time already past becomes 0 and fires on the next turn of the loop; the upper bound keeps
  // the delay within int.
  t->timer->start(static_cast<int>(std::max<long long>(0, std::min<long long>(ms, 1 << 30))));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback,
                         void* userdata) {
  auto* t = new AvahiTimeout{new QTimer, callback, userdata};
  t->timer->setSingleShot(true);
  // Nothing of `t` is touched after the callback: Avahi may free the timeout in it.
  QObject::connect(t->timer, &QTimer::timeout, [t] { t->callback(t, t->userdata); });
  timeoutUpdate(t, tv);
  return t;
}

void timeoutFree(AvahiTimeout* t) {
  t->timer->stop();
  // The timer outlives `t` until deleteLater runs, so its lambda must be cut off first.
  QObject::disconnect(t->timer, nullptr, nullptr, nullptr);
  t->timer->deleteLater();
  delete t;
}

}  // namespace

// The functions are given by position and must follow the order of AvahiPoll's fields.
AvahiQtPoll::AvahiQtPoll()
    : poll_{this, watchNew, watchUpdate, watchGetEvents, watchFree, timeoutNew, timeoutUpdate, timeoutFree} {}

AvahiQtPoll::~AvahiQtPoll() = default;

}  // namespace vesk::links
