#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <set>

namespace vesk {

// Notices from the system that files may have changed unseen: the computer woke from sleep, or
// a file system was mounted. This base only carries the signals (tests emit them); `watch()`
// makes the one that listens to the system.
class SystemEvents : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Wake from logind's PrepareForSleep(false) on the system bus; mounts from changes of
  // /proc/self/mountinfo. Whatever can't be listened to is left out.
  static std::unique_ptr<SystemEvents> watch(QObject* parent = nullptr);

  // The mount ids (the first field of each line) of a mountinfo text.
  static std::set<QString> mountIds(const QByteArray& mountinfo);

 signals:
  void woke();
  void mounted();
};

}  // namespace vesk
