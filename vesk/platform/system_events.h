#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <vector>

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

  // One line of mountinfo.
  struct Mount {
    QString point;   // where it is mounted, its escapes decoded
    QString device;  // "major:minor"
    QString type;
    QString source;
    // Backed by a block device (a disk or card), not a virtual file system.
    bool isBlockDevice() const { return source.startsWith(QLatin1String("/dev/")) && !device.startsWith(QLatin1String("0:")); }
    bool operator==(const Mount&) const = default;
  };
  // The mounts of a mountinfo text by mount id.
  static std::map<QString, Mount> mounts(const QByteArray& mountinfo);
  // What is mounted now, in the order the system lists it (empty for a base that listens to nothing).
  virtual std::vector<Mount> mountedNow() const { return {}; }

 signals:
  void woke();
  void mounted();
  // Each mount that came or went, every kind of file system.
  void mountAdded(const vesk::SystemEvents::Mount& mount);
  void mountRemoved(const vesk::SystemEvents::Mount& mount);
};

}  // namespace vesk
