/*
 * Reads and writes a reader over POSIX descriptors from coroutines. write() and read() queue a
 * blocking helper and await it; the helper reports a lost link by its result, which the coroutine
 * turns into LinkLost. Queued jobs hold their own reference to the shared State instead of using
 * the link object. Once `closed` is set, by a failure or by close(), it stays set and later calls
 * throw.
 */
#include "vesk/links/descriptor_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>

namespace vesk::links {

namespace {

// write() that never raises SIGPIPE on a socket whose peer has gone; ttys and other
// descriptors report a vanished peer as an error without the signal.
ssize_t writeNoSignal(int fd, const std::uint8_t* data, std::size_t length) {
  const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
  if (n < 0 && errno == ENOTSOCK) return ::write(fd, data, length);
  return n;
}

}  // namespace

bool DescriptorLink::State::isClosed() const {
  std::lock_guard guard(lock);
  return closed;
}

void DescriptorLink::State::markClosed() {
  std::lock_guard guard(lock);
  closed = true;
}

DescriptorLink::DescriptorLink(int readFD, int writeFD, const std::string& label)
    : state_(std::make_shared<State>(readFD, writeFD)), queue_(std::make_unique<SerialQueue>(label)) {}

DescriptorLink::~DescriptorLink() = default;

bool DescriptorLink::writeAll(State& state, const Bytes& bytes) {
  // Checked again here because the link may have closed while this job waited in the queue.
  if (state.isClosed()) return false;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = writeNoSignal(state.writeFD, bytes.data() + at, bytes.size() - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
      continue;
    }
    // Waits up to 2 s for room, anew each time, so a slow reader that keeps taking bytes isn't cut
    // off; no room in that time ends the link.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{state.writeFD, POLLOUT, 0};
      if (::poll(&p, 1, 2000) > 0) continue;
    }
    state.markClosed();
    return false;
  }
  return true;
}

std::optional<Bytes> DescriptorLink::readOnce(State& state, Duration timeout) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  // A negative timeout becomes 0, an immediate check, where poll() would wait without end.
  const int wait = static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
  if (state.isClosed()) return std::nullopt;
  pollfd p{state.readFD, POLLIN, 0};
  const int ready = ::poll(&p, 1, wait);
  // Empty bytes mean that nothing came in time and the link is still open; nullopt means it is
  // lost.
  if (ready == 0 || (ready < 0 && errno == EINTR)) return Bytes{};
  // A hang-up alone isn't an error here: read() can still fetch what is waiting, and its 0 at the
  // end closes the link below.
  if (ready < 0 || (p.revents & (POLLERR | POLLNVAL)) != 0) {
    state.markClosed();
    return std::nullopt;
  }
  Bytes buffer(65536);
  const ssize_t n = ::read(state.readFD, buffer.data(), buffer.size());
  if (n > 0) {
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Bytes{};
  state.markClosed();
  return std::nullopt;
}

QCoro::Task<void> DescriptorLink::write(Bytes bytes) {
  if (state_->isClosed()) throw LinkLost(lostPhrase);
  if (bytes.empty()) co_return;
  auto state = state_;
  // The awaitable is a named local: g++ 12 destroys temporaries of a co_await
  // expression twice.
  auto call = queue_->run([state, bytes = std::move(bytes)] { return writeAll(*state, bytes); });
  const bool ok = co_await call;
  if (!ok) throw LinkLost(lostPhrase);
}

QCoro::Task<Bytes> DescriptorLink::read(Duration timeout) {
  if (state_->isClosed()) throw LinkLost(lostPhrase);
  auto state = state_;
  auto call = queue_->run([state, timeout] { return readOnce(*state, timeout); });
  std::optional<Bytes> bytes = co_await call;
  if (!bytes) throw LinkLost(lostPhrase);
  co_return std::move(*bytes);
}

void DescriptorLink::close() {
  {
    std::lock_guard guard(state_->lock);
    state_->closed = true;
    // `released` is separate from `closed` because a failure sets only `closed` and leaves the
    // descriptors to be released. A second close() must not release them again, as their numbers
    // may be in use elsewhere by then.
    if (state_->released) return;
    state_->released = true;
  }
  auto state = state_;
  // Queued behind any read still waiting in poll(): the descriptors outlive it.
  queue_->post([state] {
    ::close(state->readFD);
    if (state->writeFD != state->readFD) ::close(state->writeFD);
  });
}

bool DescriptorLink::isClosed() const { return state_->isClosed(); }

}  // namespace vesk::links
