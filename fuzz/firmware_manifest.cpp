// The carried firmware manifest.
#include "vesk/firmware/firmware_bundle.h"

#include <cstddef>
#include <cstdint>

// The parse result is dropped, so an input fails only by crashing, hanging or throwing out of
// here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vesk::firmware::FirmwareBundle::Manifest::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
