// Prepares a small book end to end through the engine's flat interface, as the application
// does: reading, paragraph setting, page flow and the pack writer. The first byte picks the
// options, the rest is the book. A book that reads is never refused for what typesetting
// makes of it, and the pack it gives draws page for page, with no ink in the outer half of the
// side margins when punctuation doesn't hang.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/vesk_engine.h"
#include "engine/layout/layout_driver.h"
#include "engine/pack/engine_profile.h"
#include "renderer/vesk_pack.h"

namespace {

constexpr const char* kLayoutProfiles[] = {"x3", "x4", "x4pro", "x4c"};
constexpr const char* kLayoutSizes[] = {"14", "18", "21", "24"};

struct LayoutBookOptions {
  std::string text;
  std::string profile;
  vesk::engine::Margins margins = vesk::engine::Margins::Medium;
  bool hang = true;
};

// Bits 0-1 the profile, 2-3 the type size, 4 hyphenation off, 5 wide margins, 6 no hanging
// punctuation; bit 7 picks the reader (XHTML, else HTML).
LayoutBookOptions layoutBookOptions(std::uint8_t tag) {
  LayoutBookOptions options;
  options.profile = kLayoutProfiles[tag & 3];
  options.text = "profile=" + options.profile + "\nsize=" + kLayoutSizes[(tag >> 2) & 3];
  if ((tag & 0x10) != 0) options.text += "\nhyphenate=0";
  if ((tag & 0x20) != 0) {
    options.text += "\nmargins=wide";
    options.margins = vesk::engine::Margins::Wide;
  }
  if ((tag & 0x40) != 0) {
    options.text += "\nhang=0";
    options.hang = false;
  }
  return options;
}

std::string layoutBookResult(std::uint32_t slot) {
  const auto* data = reinterpret_cast<const char*>(vesk_engine_result_data(slot));
  return std::string(data, vesk_engine_result_len(slot));
}

// Whether any pixel of columns [from, to) is black.
bool inkInColumns(const std::vector<std::uint8_t>& picture, std::uint32_t width, std::uint32_t height,
                  std::int32_t from, std::int32_t to) {
  const std::uint32_t stride = (width + 7) / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::int32_t x = std::max(from, 0); x < std::min<std::int32_t>(to, static_cast<std::int32_t>(width));
         ++x) {
      const auto column = static_cast<std::uint32_t>(x);
      if ((picture[y * stride + column / 8] & (0x80u >> (column % 8))) != 0) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const LayoutBookOptions options = layoutBookOptions(data[0]);
  const std::string_view name = (data[0] & 0x80) != 0 ? "book.xhtml" : "book.html";
  const std::int32_t status =
      vesk_engine_compile(data + 1, size - 1, reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                          reinterpret_cast<const std::uint8_t*>(options.text.data()), options.text.size());
  if (status == VESK_ENGINE_REFUSED) return 0;
  if (status != VESK_ENGINE_DONE) {
    // Only a book with nothing to set may fail; a page or a run too large for the pack is a fault.
    const std::string error = layoutBookResult(VESK_ENGINE_SLOT_ERROR);
    if (error.find(vesk::engine::typeset::kNothingToSet) == std::string::npos) __builtin_trap();
    return 0;
  }
  const std::string pack = layoutBookResult(VESK_ENGINE_SLOT_PACK);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(pack.data());
  const auto length = static_cast<std::uint32_t>(pack.size());
  std::uint32_t width = 0, height = 0;
  vesk_pack_reset();
  if (vesk_pack_open(bytes, length, &width, &height) != 0 || width == 0 || height == 0) __builtin_trap();
  const auto profile = vesk::engine::profileNamed(options.profile);
  if (!profile) __builtin_trap();
  const std::array<std::int32_t, 4> margins = vesk::engine::typeset::marginsFor(options.margins, *profile);
  std::vector<std::uint8_t> picture(static_cast<std::size_t>((width + 7) / 8) * height);
  for (std::int32_t layout = 0; layout < 3; ++layout) {
    for (std::int32_t notes = 0; notes <= 1; ++notes) {
      const std::uint32_t pages = vesk_pack_page_count(bytes, length, layout, notes);
      if (notes == 0 && pages == 0) __builtin_trap();
      for (std::uint32_t page = 0; page < pages; ++page) {
        const auto p = static_cast<std::int32_t>(page);
        if (vesk_pack_render_page(bytes, length, layout, p, notes, 1, picture.data(),
                                  static_cast<std::uint32_t>(picture.size())) != 0) {
          __builtin_trap();
        }
        // Pictures (a cover page among them) may take the whole screen.
        if (options.hang || (notes == 0 && (vesk_pack_page_flags(bytes, length, layout, p) & 2) != 0))
          continue;
        const std::int32_t right = static_cast<std::int32_t>(width) - margins[1] / 2;
        if (inkInColumns(picture, width, height, 0, margins[0] / 2) ||
            inkInColumns(picture, width, height, right, static_cast<std::int32_t>(width))) {
          __builtin_trap();
        }
      }
    }
  }
  return 0;
}
