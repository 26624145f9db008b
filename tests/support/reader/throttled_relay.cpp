/*
 * Carries bytes both ways between a computer and a reader while imitating a slow link with a
 * limited buffer and a delay. The factories pty, socketPair and tcp prepare the computer's side
 * and start one thread, which does all the forwarding in run(). Bytes read from one side are cut
 * into pieces, each stamped with the time it is due at the other side, and written once that time
 * has come. A pipe wakes the thread for stop(), which joins it before the remaining descriptors
 * are closed.
 */
#include "tests/support/reader/throttled_relay.h"

#include "tests/support/reader/raw_pty.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vesk::testing {

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Bytes leave the link in pieces of this size, each as soon as it has crossed, so that
// a large write arrives as a stream rather than all at once after its last byte.
constexpr std::size_t piece = 512;

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void setNoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

ssize_t writeNoSignal(int fd, const std::uint8_t* data, std::size_t length) {
  // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test
  // process. A pty is not a socket, so send fails with ENOTSOCK and plain write takes over.
  const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
  return n < 0 && errno == ENOTSOCK ? ::write(fd, data, length) : n;
}

struct Piece {
  Clock::time_point due;
  Bytes bytes;
  std::size_t written = 0;
};

// One way through the link: what has been taken from `from` and when each piece is due
// at `to`.
struct Direction {
  int from;
  int to;
  std::deque<Piece> queue;
  Clock::time_point free = Clock::now();  // when the link has sent everything it took
  bool blocked = false;                   // `to` took only part of the front piece

  // The bytes the link has taken but not yet sent, worked out from time alone: at 1000 bytes per
  // second, with `free` 50 ms ahead of `now`, it is 50. Bytes that have crossed and only wait out
  // the delay or a full receiver don't count.
  std::size_t backlog(Clock::time_point now, double rate) const {
    if (free <= now) return 0;
    return static_cast<std::size_t>(std::chrono::duration<double>(free - now).count() * rate);
  }
};

// A time already past gives zero, so ppoll returns at once; 1.5 s gives 1 second and 500,000,000
// ns.
timespec toTimespec(Clock::duration d) {
  const auto ns = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

ThrottledRelay::ThrottledRelay(LinkShape shape) : shape_(shape) {
  // The rate is a divisor in run(), and with no buffer the relay would never read a byte.
  if (shape_.bytesPerSecond <= 0 || shape_.buffer == 0) throw std::invalid_argument("an impossible link");
  if (::pipe(stopPipe_) != 0) throw std::runtime_error("no pipe for the relay");
}

ThrottledRelay::~ThrottledRelay() {
  stop();
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
  if (socket_ >= 0) ::close(socket_);
}

std::unique_ptr<ThrottledRelay> ThrottledRelay::pty(int readerFD, LinkShape shape) {
  std::unique_ptr<ThrottledRelay> relay(new ThrottledRelay(shape));
  const RawPty pty = openRawPty();
  relay->path_ = pty.path;
  relay->slaveFD_ = pty.slave;
  relay->start(readerFD, pty.master);
  return relay;
}

std::unique_ptr<ThrottledRelay> ThrottledRelay::socketPair(int readerFD, LinkShape shape) {
  std::unique_ptr<ThrottledRelay> relay(new ThrottledRelay(shape));
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("no socket pair");
  // The computer's end stays open here until the destructor, after the thread has ended.
  relay->socket_ = fds[1];
  relay->start(readerFD, fds[0]);
  return relay;
}

std::unique_ptr<ThrottledRelay> ThrottledRelay::tcp(std::uint16_t readerPort, LinkShape shape) {
  std::unique_ptr<ThrottledRelay> relay(new ThrottledRelay(shape));
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) ::close(listener);
    throw std::runtime_error("no loopback listener for the relay");
  }
  // The port was bound as 0, so the kernel chose it and getsockname reported it. These fields must
  // be set before start(), because the thread reads them, and a listener tells run() to ignore the
  // two descriptors passed in.
  relay->listener_ = listener;
  relay->port_ = ntohs(address.sin_port);
  relay->readerPort_ = readerPort;
  relay->start(-1, -1);
  return relay;
}

void ThrottledRelay::start(int readerFD, int computerFD) {
  thread_ = std::thread([this, readerFD, computerFD] { run(readerFD, computerFD); });
}

void ThrottledRelay::stop() {
  if (thread_.joinable()) {
    // Nobody reads this byte, so the pipe stays readable and the thread sees it whether it is
    // waiting for a connection or forwarding.
    const char byte = 1;
    (void)::write(stopPipe_[1], &byte, 1);
    thread_.join();
  }
  if (slaveFD_ >= 0) ::close(slaveFD_);
  slaveFD_ = -1;
}

// The computer's connection, then one to the reader; -1 when stopped first.
int ThrottledRelay::acceptAndConnect() {
  pollfd p[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  while (::poll(p, 2, -1) < 0) {
    if (errno != EINTR) return -1;
  }
  // A stop wins over a connection that arrives at the same moment.
  if ((p[1].revents & POLLIN) != 0) return -1;
  return ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
}

void ThrottledRelay::run(int readerFD, int computerFD) {
  if (listener_ >= 0) {
    computerFD = acceptAndConnect();
    ::close(listener_);
    listener_ = -1;
    if (computerFD < 0) return;
    readerFD = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(readerPort_);
    if (::connect(readerFD, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(readerFD);
      ::close(computerFD);
      return;
    }
    // Without this, Nagle's algorithm could hold small pieces back and add delays that the link's
    // shape doesn't ask for.
    setNoDelay(readerFD);
    setNoDelay(computerFD);
  }
  // A blocking write to a full side would stall the other direction and the stop as well.
  setNonBlocking(readerFD);
  setNonBlocking(computerFD);

  const double rate = shape_.bytesPerSecond;
  const auto perByte = std::chrono::duration<double>(1.0 / rate);
  // Index 0 is computer to reader and index 1 reader to computer; delivered_ is counted by the
  // same index.
  std::array<Direction, 2> ways{Direction{computerFD, readerFD, {}}, Direction{readerFD, computerFD, {}}};
  Bytes buffer(64 * 1024);

  for (bool open = true; open;) {
    auto now = Clock::now();
    for (std::size_t w = 0; w < ways.size() && open; ++w) {
      Direction& way = ways[w];
      way.blocked = false;
      // Due times never decrease along a queue, so looking at the front is enough. A partly
      // written piece stays there and goes on from `written`.
      while (!way.queue.empty() && way.queue.front().due <= now) {
        Piece& front = way.queue.front();
        const ssize_t n =
            writeNoSignal(way.to, front.bytes.data() + front.written, front.bytes.size() - front.written);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
          way.blocked = true;
          break;
        }
        if (n <= 0) {
          open = false;
          break;
        }
        front.written += static_cast<std::size_t>(n);
        delivered_[w] += static_cast<std::uint64_t>(n);
        if (front.written < front.bytes.size()) {
          way.blocked = true;
          break;
        }
        way.queue.pop_front();
      }
    }
    if (!open) break;

    // Wait for the stop, for bytes a side may still hand over, for room at a side that
    // was full, or for the next piece or room in the link to come due.
    std::vector<pollfd> polls{{stopPipe_[0], POLLIN, 0}};
    // The position of each way's read entry in `polls`, which varies with the entries before it;
    // -1 means the link is full and that side isn't read, so its sender feels the back-pressure.
    std::array<int, 2> readSlot{-1, -1};
    std::optional<Clock::time_point> wake;
    const auto wakeAt = [&](Clock::time_point t) { wake = wake ? std::min(*wake, t) : t; };
    for (std::size_t w = 0; w < ways.size(); ++w) {
      Direction& way = ways[w];
      if (way.backlog(now, rate) < shape_.buffer) {
        readSlot[w] = static_cast<int>(polls.size());
        polls.push_back({way.from, POLLIN, 0});
      } else {
        // The moment the backlog falls to the buffer size: at 1000 bytes per second with a buffer
        // of 200 and `free` 500 ms ahead, that is in 300 ms.
        wakeAt(way.free - std::chrono::duration_cast<Clock::duration>(perByte * double(shape_.buffer)));
      }
      if (way.blocked) {
        // No wake time is set here: the front piece is already due, so it would make the timeout
        // zero and the loop spin.
        polls.push_back({way.to, POLLOUT, 0});
      } else if (!way.queue.empty()) {
        wakeAt(way.queue.front().due);
      }
    }
    const timespec timeout = wake ? toTimespec(*wake - now) : timespec{};
    const int ready = ::ppoll(polls.data(), polls.size(), wake ? &timeout : nullptr, nullptr);
    if (ready < 0 && errno != EINTR) break;
    // On a timeout or a signal, go round again to write what has come due.
    if (ready <= 0) continue;
    if ((polls[0].revents & POLLIN) != 0) break;

    now = Clock::now();
    for (std::size_t w = 0; w < ways.size() && open; ++w) {
      if (readSlot[w] < 0) continue;
      const short events = polls[static_cast<std::size_t>(readSlot[w])].revents;
      if ((events & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      Direction& way = ways[w];
      // At least 1, since the backlog was below the buffer and has only shrunk since. A read of 0
      // therefore means the end of the stream, not an empty request.
      const std::size_t room = shape_.buffer - way.backlog(now, rate);
      const ssize_t n = ::read(way.from, buffer.data(), std::min(room, buffer.size()));
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        open = false;
        break;
      }
      // Each piece starts crossing once the link has sent what came before it.
      for (std::size_t at = 0; at < static_cast<std::size_t>(n); at += piece) {
        const std::size_t length = std::min(piece, static_cast<std::size_t>(n) - at);
        const auto crossing = std::chrono::duration_cast<Clock::duration>(perByte * double(length));
        // From an idle link at 51,200 bytes per second, 1200 bytes become pieces of 512, 512 and
        // 176, which finish crossing after 10, 20 and about 23.4 ms. The delay is added to the due
        // time only, so it doesn't lower the throughput.
        way.free = std::max(way.free, now) + crossing;
        way.queue.push_back(Piece{way.free + shape_.oneWayDelay,
                                  Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(at),
                                        buffer.begin() + static_cast<std::ptrdiff_t>(at + length)),
                                  0});
      }
    }
  }
  ::close(readerFD);
  ::close(computerFD);
}

}  // namespace vesk::testing
