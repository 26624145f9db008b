#include "vesk/platform/system_events.h"

#include <QDBusConnection>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr const char* mountinfoPath = "/proc/self/mountinfo";

QByteArray readAll(int fd) {
  QByteArray text;
  if (::lseek(fd, 0, SEEK_SET) != 0) return text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, n);
  }
  return text;
}

class LinuxSystemEvents final : public SystemEvents {
  Q_OBJECT

 public:
  explicit LinuxSystemEvents(QObject* parent) : SystemEvents(parent) {
    // The kernel marks the mount table's file with POLLPRI whenever a mount comes or goes;
    // only new mount ids count as mounted.
    fd_ = ::open(mountinfoPath, O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) {
      mounts_ = mountIds(readAll(fd_));
      notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
      connect(notifier_, &QSocketNotifier::activated, this, &LinuxSystemEvents::mountsChanged);
    }
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
  }
  ~LinuxSystemEvents() override {
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
  }

 private slots:
  void prepareForSleep(bool sleeping) {
    if (!sleeping) emit woke();
  }

 private:
  void mountsChanged() {
    std::set<QString> now = mountIds(readAll(fd_));
    bool added = false;
    for (const QString& id : now) added = added || !mounts_.contains(id);
    mounts_ = std::move(now);
    if (added) emit mounted();
  }

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::set<QString> mounts_;
};

}  // namespace

std::unique_ptr<SystemEvents> SystemEvents::watch(QObject* parent) {
  return std::make_unique<LinuxSystemEvents>(parent);
}

std::set<QString> SystemEvents::mountIds(const QByteArray& mountinfo) {
  std::set<QString> ids;
  for (const QByteArray& line : mountinfo.split('\n')) {
    const qsizetype space = line.indexOf(' ');
    if (space > 0) ids.insert(QString::fromLatin1(line.left(space)));
  }
  return ids;
}

}  // namespace vesk

#include "system_events.moc"
