// The reader's state log decoder.
#include "vesk/links/state_decoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    (void)vesk::links::StateDecoder::decode(std::span(data, size));
  } catch (const vesk::links::StateDecoder::Failure&) {
  }
  return 0;
}
