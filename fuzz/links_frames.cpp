// The frame decoder over arbitrary bytes fed in arbitrary pieces.
#include "vesk/links/frame.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::links::FrameDecoder decoder;
  std::size_t at = 0;
  while (at < size) {
    // The first byte of each piece says how long the piece is.
    const std::size_t piece = std::min<std::size_t>(1 + data[at] % 64, size - at);
    for (const auto& frame : decoder.feed(std::span(data + at, piece))) {
      if (frame.payload.size() > vesk::links::Frame::maxDecodedPayload) __builtin_trap();
    }
    at += piece;
  }
  (void)decoder.consoleLines();
  return 0;
}
