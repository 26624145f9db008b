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
      const QByteArray text = readAll(fd_);
      mounts_ = mountIds(text);
      table_ = mounts(text);
      order_ = orderOf(text);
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
  std::vector<Mount> mountedNow() const override {
    std::vector<Mount> list;
    for (const QString& id : order_)
      if (auto it = table_.find(id); it != table_.end()) list.push_back(it->second);
    return list;
  }

 private:
  static std::vector<QString> orderOf(const QByteArray& text) {
    std::vector<QString> ids;
    for (const QByteArray& line : text.split('\n')) {
      const qsizetype space = line.indexOf(' ');
      if (space > 0) ids.push_back(QString::fromLatin1(line.left(space)));
    }
    return ids;
  }

  void mountsChanged() {
    const QByteArray text = readAll(fd_);
    std::set<QString> now = mountIds(text);
    bool added = false;
    for (const QString& id : now) added = added || !mounts_.contains(id);
    mounts_ = std::move(now);
    std::map<QString, Mount> table = mounts(text);
    const std::map<QString, Mount> before = std::exchange(table_, table);
    order_ = orderOf(text);
    for (const auto& [id, mount] : before)
      if (!table.contains(id)) emit mountRemoved(mount);
    for (const auto& [id, mount] : table)
      if (!before.contains(id)) emit mountAdded(mount);
    if (added) emit mounted();
  }

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::set<QString> mounts_;
  std::map<QString, Mount> table_;
  std::vector<QString> order_;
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

namespace {

// mountinfo writes space, tab, newline and backslash in a path as \ooo.
QString unescaped(const QByteArray& field) {
  QByteArray out;
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool ok = false;
      const int code = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok) {
        out.append(char(code));
        i += 3;
        continue;
      }
    }
    out.append(field[i]);
  }
  return QString::fromUtf8(out);
}

}  // namespace

std::map<QString, SystemEvents::Mount> SystemEvents::mounts(const QByteArray& mountinfo) {
  std::map<QString, Mount> table;
  for (const QByteArray& line : mountinfo.split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    // id parent major:minor root point options [optional…] - type source super-options
    const qsizetype dash = fields.indexOf("-");
    if (fields.size() < 5 || dash < 6 || dash + 2 >= fields.size()) continue;
    Mount m;
    m.device = QString::fromLatin1(fields[2]);
    m.point = unescaped(fields[4]);
    m.type = QString::fromLatin1(fields[dash + 1]);
    m.source = unescaped(fields[dash + 2]);
    table.emplace(QString::fromLatin1(fields[0]), std::move(m));
  }
  return table;
}

}  // namespace vesk

#include "system_events.moc"
