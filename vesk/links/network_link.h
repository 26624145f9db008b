#pragma once

#include "vesk/core/clock.h"
#include "vesk/links/noise_initiator.h"
#include "vesk/links/reader_link.h"
#include "vesk/links/serial_queue.h"

#include <memory>
#include <mutex>
#include <string>

namespace vesk::links {

// Where a reader listens on the network.
struct NetworkEndpoint {
  std::string host;  // an address or a resolvable name
  std::uint16_t port = 0;
  bool operator==(const NetworkEndpoint&) const = default;
};

// A reader link over one TCP connection, carrying the session's bytes inside Noise
// transport records. On the wire, both ways: records of a 2-byte big-endian length
// and that many bytes; the first record each way is a handshake message.
class NetworkLink : public ReaderLink {
 public:
  static constexpr const char* lostPhrase = "the reader left Wireless sync";
  static constexpr std::size_t maxPlainRecord = 4352;

  // Nothing is sent until open().
  NetworkLink(NetworkEndpoint endpoint, const Key32& computerPrivate, const Key32& readerPublic,
              Clock& clock);
  ~NetworkLink() override;

  // Connects and completes the handshake; throws WirelessFailure or std::system_error
  // (a refused or unreachable connection), leaving the link closed.
  QCoro::Task<void> open(Duration timeout);

  QCoro::Task<void> write(Bytes bytes) override;
  QCoro::Task<Bytes> read(Duration timeout) override;
  void close() override;
  bool isClosed() const override;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace vesk::links
