#pragma once

// A slow link for tests and benchmarks: a relay between a fake reader's end and the end
// the computer opens that delivers bytes at a set rate and after a set one-way delay,
// in both directions, as a USB serial port or a Wi-Fi network would.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace vesk::testing {

struct LinkShape {
  double bytesPerSecond = 1'000'000;
  std::chrono::microseconds oneWayDelay{10'000};
  // Bytes a side may hand over before the link has sent them (the port's or the
  // socket's buffer); beyond that the writer waits, as on a real link.
  std::size_t buffer = 64 * 1024;
};

class ThrottledRelay {
 public:
  // Serves the computer's side as a raw pty; `path()` is the slave to open.
  static std::unique_ptr<ThrottledRelay> pty(int readerFD, LinkShape shape);
  // Serves the computer's side as the returned end of a socket pair (`takeSocket()`).
  static std::unique_ptr<ThrottledRelay> socketPair(int readerFD, LinkShape shape);
  // Listens on loopback TCP (`port()`) and relays its first connection to the reader's port.
  static std::unique_ptr<ThrottledRelay> tcp(std::uint16_t readerPort, LinkShape shape);

  ~ThrottledRelay();
  ThrottledRelay(const ThrottledRelay&) = delete;
  ThrottledRelay& operator=(const ThrottledRelay&) = delete;

  const std::string& path() const { return path_; }
  std::uint16_t port() const { return port_; }
  // The computer's end of a socket pair; the caller owns it from then on.
  int takeSocket() { return std::exchange(socket_, -1); }

  // Bytes delivered towards the reader and towards the computer.
  std::uint64_t deliveredToReader() const { return delivered_[0].load(); }
  std::uint64_t deliveredToComputer() const { return delivered_[1].load(); }

  // Stops relaying and closes every descriptor the relay holds. A side that closes or
  // fails stops the relay too, as an unplugged cable would.
  void stop();

 private:
  explicit ThrottledRelay(LinkShape shape);
  void start(int readerFD, int computerFD);
  void run(int readerFD, int computerFD);
  int acceptAndConnect();

  LinkShape shape_;
  std::string path_;
  std::uint16_t port_ = 0;
  std::uint16_t readerPort_ = 0;
  int listener_ = -1;
  int socket_ = -1;
  int slaveFD_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::array<std::atomic<std::uint64_t>, 2> delivered_{};
  std::thread thread_;
};

}  // namespace vesk::testing
