// Decodes, fits and dithers arbitrary bytes as a book picture. The first byte picks a
// signature to put in front, so that every decoder is reached from the start.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/layout/image_preparation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk::engine::images;
  if (size == 0) return 0;
  static const std::vector<std::uint8_t> kSignatures[] = {
      {},
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
      {'G', 'I', 'F', '8', '9', 'a'},
      {0xFF, 0xD8, 0xFF},
      {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'},
  };
  std::vector<std::uint8_t> bytes = kSignatures[data[0] % 5];
  bytes.insert(bytes.end(), data + 1, data + size);
  using vesk::engine::Dither;
  const Dither method = (data[0] & 0x80) != 0 ? Dither::FloydSteinberg : Dither::Atkinson;
  if (const auto image = textImage(bytes, 120, 160, method)) {
    if (image->bits.size() != std::size_t{image->height} * ((image->width + 7u) / 8u)) __builtin_trap();
  }
  if ((data[0] & 0x40) != 0) (void)coverPage(bytes, 60, 90, method);
  return 0;
}
