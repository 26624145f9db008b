#include "vesk/preparation/clock.h"

#include <qcoro/qcorotimer.h>

#include <QTimer>

namespace vesk::preparation {

QDateTime Clock::now() const { return QDateTime::currentDateTimeUtc(); }

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(delay);
  co_await timer;
}

}  // namespace vesk::preparation
