#pragma once

#include "vesk/links/bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::links {

// One frame of the reader protocol on the wire (integers little-endian):
//   0xA5 | type | seq (2) | payload length L (2) | payload (L) | CRC-32 (4)
// The CRC covers type, seq, length and payload, not the marker.
struct Frame {
  static constexpr std::uint8_t marker = 0xA5;
  static constexpr std::size_t overhead = 10;
  // Longest payload the decoder accepts, whatever limit the reader announces.
  static constexpr std::size_t maxDecodedPayload = 4160;
  static constexpr std::uint8_t errorType = 0xFF;

  std::uint8_t type = 0;
  std::uint16_t seq = 0;
  Bytes payload;

  bool operator==(const Frame&) const = default;

  // The payload must be shorter than 65536 bytes; callers check the reader's limit first.
  static Bytes encode(std::uint8_t type, std::uint16_t seq, std::span<const std::uint8_t> payload);
};

// Finds frames in the byte stream of one connection, keeping the text between them
// (the reader's console output). Never fails: what cannot be a frame is console text.
class FrameDecoder {
 public:
  static constexpr std::size_t maxSkipped = 2048;

  // Every complete, checksum-valid frame now available, in stream order.
  std::vector<Frame> feed(std::span<const std::uint8_t> bytes);

  // The reader's recent console lines (at most 12, oldest first).
  std::vector<std::string> consoleLines() const;

  const Bytes& skipped() const { return skipped_; }
  const Bytes& buffered() const { return buffer_; }

 private:
  void skip(std::uint8_t byte);

  Bytes buffer_;
  Bytes skipped_;  // a ring kept in arrival order; only the newest maxSkipped bytes
};

}  // namespace vesk::links
