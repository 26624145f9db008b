// Bootloader frames found in arbitrary bytes fed in arbitrary pieces, each parsed as a
// response while the ROM and while the stub answers.
#include "vesk/firmware/esp_loader.h"

#include <cstddef>
#include <cstdint>

using vesk::firmware::EspLoader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::links::Bytes buffer;
  std::size_t head = 0;
  std::size_t at = 0;
  while (at < size) {
    // The first byte of each piece says how long the piece is.
    const std::size_t piece = std::min<std::size_t>(1 + data[at] % 64, size - at);
    buffer.insert(buffer.end(), data + at, data + at + piece);
    at += piece;
    while (auto frame = EspLoader::takeFrame(buffer, head)) {
      if (frame->empty() || head > buffer.size()) __builtin_trap();
      for (bool stub : {false, true}) {
        try {
          if (auto response = EspLoader::parseResponse(*frame, EspLoader::Op::readReg, stub))
            if (response->data.size() + 8 > frame->size()) __builtin_trap();
        } catch (const EspLoader::Failure&) {
        }
      }
      (void)EspLoader::md5Answer(*frame);
    }
  }
  return 0;
}
