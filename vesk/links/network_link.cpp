/*
 * Carries a byte stream over TCP inside Noise records, running the blocking socket work on queue_
 * while callers await the result. open() connects and then handshakes, and must succeed before
 * data can flow. Outgoing bytes are cut, sealed, length-prefixed and sent; incoming bytes gather
 * in raw, are cut into records and opened into inbox, from which reads are served. Queued jobs
 * hold their own reference to State, so it outlives the link if a job is still pending. A failure
 * marks the state closed, while close() also releases the socket.
 */
#include "vesk/links/network_link.h"

#include "vesk/links/wireless_failure.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <variant>

namespace vesk::links {

namespace {

using std::chrono::milliseconds;

// Short waits let the handshake loop recheck the closed flag and the deadline about five times a
// second, even when the reader is silent.
constexpr auto handshakeSlice = milliseconds(200);
constexpr auto connectLimit = std::chrono::seconds(8);
constexpr auto writeStall = milliseconds(2000);

// A negative time-out would make poll() wait forever, so it becomes 0; the upper bound keeps the
// value within an int. Fractions of a millisecond are cut off.
int pollMillis(ReaderLink::Duration d) {
  return static_cast<int>(
      std::clamp<long long>(std::chrono::duration_cast<milliseconds>(d).count(), 0, 1 << 30));
}

// The result is dropped on purpose: the link still works on a socket that refuses one of these
// options.
void setOption(int fd, int level, int name, int value) {
  ::setsockopt(fd, level, name, &value, sizeof value);
}

}  // namespace

// Everything the link's queue and its callers share; `lock` guards all but `noise`
// (which has its own) and is never held across a system call.
struct NetworkLink::State {
  NetworkEndpoint endpoint;
  NoiseInitiator noise;
  Clock& clock;
  std::mutex lock;
  // Assigned once, in connect(), under the lock because close() may read it from another thread;
  // -1 means no socket was opened.
  int fd = -1;
  Bytes inbox;
  // Bytes as received, still sealed; may end in the middle of a record.
  Bytes raw;
  bool closed = false;
  bool handshaken = false;
  // Separate from closed because markClosed() records a lost connection without releasing the
  // socket. A later close() must still do that, exactly once.
  bool released = false;

  State(NetworkEndpoint endpoint, const Key32& computerPrivate, const Key32& readerPublic, Clock& clock)
      : endpoint(std::move(endpoint)), noise(computerPrivate, readerPublic), clock(clock) {}

  void markClosed() {
    std::lock_guard guard(lock);
    closed = true;
  }

  // One record from `raw` (under lock), when a whole one is there.
  std::optional<Bytes> takeRecord() {
    if (raw.size() < 2) return std::nullopt;
    // Big-endian: 0x11, 0x10 gives 4368. Two bytes cannot announce more than 65535, which bounds
    // how much raw holds for one unfinished record.
    const std::size_t length = (std::size_t{raw[0]} << 8) | raw[1];
    if (raw.size() < 2 + length) return std::nullopt;
    Bytes record(raw.begin() + 2, raw.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    raw.erase(raw.begin(), raw.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    return record;
  }

  // Opens every complete record into the inbox; false when one does not authenticate.
  bool pump() {
    // Records must be opened in arrival order, since the cipher's nonce advances with each one.
    // The lock is dropped around the decryption, so callers checking the inbox or closing the link
    // don't wait for it.
    for (;;) {
      std::optional<Bytes> record;
      {
        std::lock_guard guard(lock);
        // Until the handshake is done, the first record in raw is message 2, which handshake()
        // takes itself; opening it here would fail.
        if (!handshaken) return true;
        record = takeRecord();
      }
      if (!record) return true;
      auto plain = noise.open(*record);
      if (!plain) return false;
      std::lock_guard guard(lock);
      append(inbox, *plain);
    }
  }

  // Waits up to `wait` for bytes and takes them into `raw`; false once the connection
  // has ended or failed.
  bool receive(Duration wait) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, pollMillis(wait));
    // A time-out or an interrupted wait is not a failure: the connection counts as alive and raw
    // is unchanged.
    if (ready == 0 || (ready < 0 && errno == EINTR)) return true;
    if (ready < 0) return false;
    std::uint8_t buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    // Zero bytes after a successful poll() means the peer ended the connection in an orderly way.
    if (n <= 0) return false;
    std::lock_guard guard(lock);
    raw.insert(raw.end(), buffer, buffer + n);
    return true;
  }

  // 0 on success, else the errno of the failing send.
  int sendAll(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE could end
      // the whole process. A partial send advances `at` and the loop continues from there.
      const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n > 0) {
        at += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd p{fd, POLLOUT, 0};
        // The limit applies to one stall, not to the whole transfer, so a slow reader that keeps
        // taking bytes is not cut off.
        if (::poll(&p, 1, pollMillis(writeStall)) > 0) continue;
        return ETIMEDOUT;
      }
      return n < 0 ? errno : EPIPE;
    }
    return 0;
  }

  static Bytes framed(std::span<const std::uint8_t> record) {
    Bytes out{static_cast<std::uint8_t>(record.size() >> 8), static_cast<std::uint8_t>(record.size())};
    append(out, record);
    return out;
  }

  using OpenResult = std::variant<std::monostate, WirelessFailure, std::error_code>;

  OpenResult connect(Duration timeout) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint.port);
    if (::getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
      return std::make_error_code(std::errc::host_unreachable);
    }
    const int socketFD = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socketFD < 0) {
      ::freeaddrinfo(found);
      return std::error_code(errno, std::generic_category());
    }
    {
      std::lock_guard guard(lock);
      // Checking closed and storing fd under one lock settles a race with close(): either close()
      // sees the descriptor and shuts it down, or this job sees closed and gives up its socket.
      if (closed) {
        ::close(socketFD);
        ::freeaddrinfo(found);
        return WirelessFailure(WirelessFailure::Kind::closed);
      }
      fd = socketFD;
    }
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    // An idle connection is probed after 20 s, then every 5 s; six unanswered probes end it, so a
    // vanished reader is noticed after about 50 s.
    setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 20);
    setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 5);
    setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 6);
    const int started = ::connect(fd, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    // The socket is non-blocking, so EINPROGRESS is the normal start. Error returns from here on
    // leave fd open; open() releases it through close().
    if (started != 0 && errno != EINPROGRESS) return std::error_code(errno, std::generic_category());
    if (started != 0) {
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, pollMillis(std::min<Duration>(timeout, connectLimit)));
      if (ready == 0) return WirelessFailure(WirelessFailure::Kind::timedOut);
      // A failed connection attempt also makes the socket writable, so the outcome has to be read
      // from SO_ERROR.
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (ready < 0 || error != 0) return std::error_code(ready < 0 ? errno : error, std::generic_category());
    }
    return std::monostate{};
  }

  OpenResult handshake(Duration timeout) {
    const Bytes first = noise.firstMessage();
    if (first.empty()) return WirelessFailure(WirelessFailure::Kind::closed);
    if (const int error = sendAll(framed(first)); error != 0)
      return std::error_code(error, std::generic_category());
    // Counted from after message 1 was sent, so time spent connecting does not shorten the wait
    // for the answer.
    const auto deadline = clock.monotonic() + timeout;
    for (;;) {
      std::optional<Bytes> second;
      {
        std::lock_guard guard(lock);
        // Looked for before the closed flag is tested, so an answer followed at once by a hang-up
        // is still used.
        second = takeRecord();
      }
      if (second) {
        if (!noise.finish(*second)) return WirelessFailure(WirelessFailure::Kind::notTrusted);
        {
          std::lock_guard guard(lock);
          handshaken = true;
        }
        // Transport records may have arrived together with message 2. They are already in raw,
        // where poll() would not report them again.
        if (!pump()) return WirelessFailure(WirelessFailure::Kind::notTrusted);
        return std::monostate{};
      }
      {
        // A reader that doesn't accept this computer's key hangs up.
        std::lock_guard guard(lock);
        if (closed) return WirelessFailure(WirelessFailure::Kind::notTrusted);
      }
      if (clock.monotonic() > deadline) return WirelessFailure(WirelessFailure::Kind::timedOut);
      // A lost connection does not return here: one more pass takes a complete record if there is
      // one, and otherwise reports notTrusted.
      if (!receive(handshakeSlice)) markClosed();
    }
  }

  std::optional<Bytes> takeInbox() {
    std::lock_guard guard(lock);
    if (inbox.empty()) return std::nullopt;
    return std::exchange(inbox, {});
  }

  // The plaintext that arrived within `wait` (possibly none); nothing once the link is
  // closed and its inbox drained.
  std::optional<Bytes> read(Duration wait) {
    // An earlier job may have filled the inbox after the caller's own check, so look again before
    // blocking.
    if (auto ready = takeInbox()) return ready;
    {
      std::lock_guard guard(lock);
      if (closed) return std::nullopt;
    }
    if (!receive(wait)) markClosed();
    // Runs even when receive() has just failed, so whole records already in raw are delivered. The
    // inbox is then checked before closed, and the loss shows up on a later read.
    if (!pump()) markClosed();
    if (auto ready = takeInbox()) return ready;
    std::lock_guard guard(lock);
    if (closed) return std::nullopt;
    // Still open but no plaintext yet: the wait ran out or just part of a record came. Empty bytes
    // are therefore not an error.
    return Bytes{};
  }

  // 0, or an errno; -1 when a record cannot be sealed.
  int write(const Bytes& bytes) {
    Bytes wire;
    // A record adds 18 bytes, a 2-byte length and a 16-byte tag. For 10,000 bytes that is three
    // records and 10,054 bytes on the wire.
    wire.reserve(bytes.size() + (bytes.size() / maxPlainRecord + 1) * 18);
    for (std::size_t at = 0; at < bytes.size(); at += maxPlainRecord) {
      const auto part = std::span(bytes).subspan(at, std::min(maxPlainRecord, bytes.size() - at));
      // All parts are sealed before the first is sent, so a refusal midway puts nothing on the
      // wire.
      auto sealed = noise.seal(part);
      if (!sealed) return -1;
      append(wire, framed(*sealed));
    }
    return sendAll(wire);
  }
};

NetworkLink::NetworkLink(NetworkEndpoint endpoint, const Key32& computerPrivate, const Key32& readerPublic,
                         Clock& clock)
    : state_(std::make_shared<State>(std::move(endpoint), computerPrivate, readerPublic, clock)),
      queue_(std::make_unique<SerialQueue>("vesk.link.network")) {}

NetworkLink::~NetworkLink() = default;

QCoro::Task<void> NetworkLink::open(Duration timeout) {
  auto state = state_;
  auto call = queue_->run([state, timeout]() -> State::OpenResult {
    auto connected = state->connect(timeout);
    if (!std::holds_alternative<std::monostate>(connected)) return connected;
    return state->handshake(timeout);
  });
  const State::OpenResult result = co_await call;
  if (std::holds_alternative<std::monostate>(result)) co_return;
  // Comes before the throw so that a failed open leaves the link closed and its socket released.
  close();
  if (const auto* failure = std::get_if<WirelessFailure>(&result)) throw *failure;
  throw std::system_error(std::get<std::error_code>(result));
}

QCoro::Task<void> NetworkLink::write(Bytes bytes) {
  // An early exit only: if the link is closed after this check, the send fails and its errno is
  // thrown below.
  if (isClosed()) throw LinkLost(lostPhrase);
  if (bytes.empty()) co_return;
  auto state = state_;
  auto call = queue_->run([state, bytes = std::move(bytes)] { return state->write(bytes); });
  const int error = co_await call;
  if (error == -1) throw WirelessFailure(WirelessFailure::Kind::closed);
  if (error != 0) throw std::system_error(error, std::generic_category());
}

QCoro::Task<Bytes> NetworkLink::read(Duration timeout) {
  // The inbox comes before the closed check, so plaintext that arrived before the loss can still
  // be read.
  if (auto ready = state_->takeInbox()) co_return std::move(*ready);
  if (isClosed()) throw LinkLost(lostPhrase);
  auto state = state_;
  auto call = queue_->run([state, timeout] { return state->read(timeout); });
  std::optional<Bytes> bytes = co_await call;
  if (!bytes) throw LinkLost(lostPhrase);
  co_return std::move(*bytes);
}

void NetworkLink::close() {
  int fd;
  {
    std::lock_guard guard(state_->lock);
    state_->closed = true;
    // Without this, a second call could shut down a descriptor number that had since been closed
    // and reused.
    if (state_->released) return;
    state_->released = true;
    fd = state_->fd;
  }
  // Wakes a read waiting in poll(); the descriptor itself is released behind it.
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  auto state = state_;
  // Closing here directly could free the number while a queued job is still polling it, and
  // another open file might then receive it.
  queue_->post([state] {
    if (state->fd >= 0) ::close(state->fd);
  });
}

bool NetworkLink::isClosed() const {
  std::lock_guard guard(state_->lock);
  return state_->closed;
}

}  // namespace vesk::links
