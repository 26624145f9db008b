/*
 * Opens a serial port for exclusive use, makes it raw and hands the descriptor to a SerialLink.
 * Until that object exists, each failing step closes the descriptor itself. Modem lines go through
 * ModemLines, so tests can replace the ioctls.
 */
#include "vesk/links/serial_link.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace vesk::links {

namespace {

class SystemModemLines final : public ModemLines {
 public:
  std::optional<int> get(int fd) override {
    int bits = 0;
    if (::ioctl(fd, TIOCMGET, &bits) != 0) return std::nullopt;
    return bits;
  }
  void set(int fd, int bits) override { (void)::ioctl(fd, TIOCMSET, &bits); }
  bool raise(int fd, int bits) override { return ::ioctl(fd, TIOCMBIS, &bits) == 0; }
};

}  // namespace

ModemLines& ModemLines::system() {
  static SystemModemLines lines;
  return lines;
}

SerialLink::SerialLink(int fd, std::string path, ModemLines& lines)
    : DescriptorLink(fd, fd, "vesk.link.serial"), path_(std::move(path)), fd_(fd), lines_(lines) {}

std::unique_ptr<SerialLink> SerialLink::open(const std::string& path, bool assertLines, ModemLines& lines) {
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
  // becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    throw OpenError(errno == EBUSY ? OpenError::Kind::busy : OpenError::Kind::failed,
                    errno == EBUSY ? 0 : errno);
  }
  // TIOCEXCL turns away later opens, while flock catches programs that take the same advisory
  // lock.
  if (::ioctl(fd, TIOCEXCL) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    throw OpenError(OpenError::Kind::busy, 0);
  }
  termios settings{};
  const auto fail = [fd] {
    // errno is saved first because close() may overwrite it.
    const int error = errno;
    ::close(fd);
    return OpenError(OpenError::Kind::failed, error);
  };
  if (::tcgetattr(fd, &settings) != 0) throw fail();
  ::cfmakeraw(&settings);
  if (::cfsetspeed(&settings, B115200) != 0) throw fail();
  // CLOCAL ignores the modem status lines and CREAD enables receiving.
  settings.c_cflag |= CLOCAL | CREAD;
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) throw fail();
  if (assertLines && !lines.raise(fd, TIOCM_DTR | TIOCM_RTS)) throw fail();
  return std::unique_ptr<SerialLink>(new SerialLink(fd, path, lines));
}

void SerialLink::setLines(std::optional<bool> dtr, std::optional<bool> rts) {
  // TIOCMSET writes all the lines at once, so the current bits are needed to preserve the others.
  auto bits = lines_.get(fd_);
  if (!bits) return;
  if (dtr) *bits = *dtr ? (*bits | TIOCM_DTR) : (*bits & ~TIOCM_DTR);
  if (rts) *bits = *rts ? (*bits | TIOCM_RTS) : (*bits & ~TIOCM_RTS);
  lines_.set(fd_, *bits);
}

}  // namespace vesk::links
