// Opens the input as a pack and, when it opens, draws and reads every body and note page of
// every layout through the flat interface.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "renderer/vesk_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > UINT32_MAX) return 0;
  // An exact-size copy: a read past the input's end is caught even when the fuzzer's buffer is larger.
  std::vector<std::uint8_t> pack(data, data + size);
  const auto length = static_cast<std::uint32_t>(size);
  // The header's file size must equal the length; set it so that mutations reach the rest
  // of the structure (a wrong size field has tests of its own).
  if (size >= 60) {
    for (int i = 0; i < 4; ++i) pack[56 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
  }
  static std::vector<std::uint8_t> picture(66 * 800);
  static char text[16384];

  vesk_pack_reset();
  const std::int32_t status = vesk_pack_open(pack.data(), length, nullptr, nullptr);
  if (status != 0 && (status < 2 || status > 6)) std::abort();
  if (status != 0) return 0;
  for (std::int32_t layout = 0; layout < 6; ++layout) {
    for (std::int32_t notes = 0; notes <= 1; ++notes) {
      const std::uint32_t pages = vesk_pack_page_count(pack.data(), length, layout, notes);
      for (std::uint32_t page = 0; page < pages; ++page) {
        const auto p = static_cast<std::int32_t>(page);
        const std::int32_t result = vesk_pack_render_page(pack.data(), length, layout, p, notes, 1, picture.data(),
                                                          static_cast<std::uint32_t>(picture.size()));
        if (result > 0 || result < -5) std::abort();
        if (notes != 0) continue;
        if (vesk_pack_page_text(pack.data(), length, layout, p, text, sizeof text) < -1) std::abort();
        vesk_pack_page_weight(pack.data(), length, layout, p);
        vesk_pack_page_flags(pack.data(), length, layout, p);
        vesk_pack_page_for_position(pack.data(), length, layout, vesk_pack_page_position(pack.data(), length, layout, p));
      }
    }
  }
  return 0;
}
