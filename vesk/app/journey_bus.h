#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>

namespace vesk::app::test {

// A private session bus for the process, started before anything connects to one, and stopped
// when it goes. Without dbus-daemon the process gets a bus address that leads nowhere.
class JourneyBus {
 public:
  JourneyBus() {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vesk-journey-bus");
    FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (!daemon) return;
    char address[512] = {}, pid[32] = {};
    const bool read = fgets(address, sizeof address, daemon) && fgets(pid, sizeof pid, daemon);
    pclose(daemon);
    if (!read) return;
    pid_ = static_cast<pid_t>(QByteArray(pid).trimmed().toLongLong());
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray(address).trimmed());
    started_ = pid_ > 0;
  }
  ~JourneyBus() {
    if (started_) ::kill(pid_, SIGTERM);
  }
  JourneyBus(const JourneyBus&) = delete;
  JourneyBus& operator=(const JourneyBus&) = delete;

  static bool available() { return !qgetenv("DBUS_SESSION_BUS_ADDRESS").contains("nonexistent"); }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
};

}  // namespace vesk::app::test
