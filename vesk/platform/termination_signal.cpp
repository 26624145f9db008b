#include "vesk/platform/termination_signal.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <utility>
#include <unistd.h>

namespace vesk {
namespace {

constexpr std::array handled{SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read on the object's thread. Set before the handlers are installed
// and cleared after they are taken back, so a handler never writes to a descriptor reused since.
int pipeEnds[2] = {-1, -1};
struct sigaction earlier[handled.size()];

void onSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // A full pipe already holds a signal the reader hasn't seen: one more adds nothing.
  [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
  errno = saved;
}

}  // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent) {
  if (pipeEnds[0] >= 0) throw std::logic_error("one TerminationSignal at a time");
  if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe for the termination signals");
  notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignal::readPipe);
  struct sigaction action = {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a signal mid-read or mid-write elsewhere doesn't fail that call
  for (std::size_t i = 0; i < handled.size(); ++i) ::sigaction(handled[i], &action, &earlier[i]);
}

TerminationSignal::~TerminationSignal() {
  for (std::size_t i = 0; i < handled.size(); ++i) ::sigaction(handled[i], &earlier[i], nullptr);
  notifier_.reset();
  for (int& end : pipeEnds) ::close(std::exchange(end, -1));
}

void TerminationSignal::readPipe() {
  unsigned char numbers[16];
  ssize_t read = 0;
  while ((read = ::read(pipeEnds[0], numbers, sizeof numbers)) > 0)
    for (ssize_t i = 0; i < read; ++i) emit received(numbers[i]);
}

}  // namespace vesk
