#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace vesk::testing {

// A new pty in raw mode on both sides. `slave` is a descriptor held open so that the
// master never sees a hang-up between the opens of `path`; both are the caller's.
struct RawPty {
  int master = -1;
  int slave = -1;
  std::string path;
};

inline RawPty openRawPty() {
  RawPty pty;
  pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master < 0 || ::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0) {
    if (pty.master >= 0) ::close(pty.master);
    throw std::runtime_error("no pty");
  }
  pty.path = ::ptsname(pty.master);
  pty.slave = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.slave < 0) {
    ::close(pty.master);
    throw std::runtime_error("cannot open " + pty.path);
  }
  termios tio{};
  ::tcgetattr(pty.slave, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(pty.slave, TCSANOW, &tio);
  return pty;
}

}  // namespace vesk::testing
