#pragma once

#include <cstdint>

#include "renderer/bitmap1.h"
#include "renderer/font_table.h"
#include "renderer/pack_reader.h"
#include "renderer/reader_model.h"

namespace vesk {

struct FooterGeometry {
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::int32_t top = 0;
  std::int32_t bottom = 0;
  std::int32_t footerTop = 0;
  std::int32_t footerBaseline = 0;
};

inline constexpr std::uint32_t kFooterSlot = 24;

// The pack's margins when it names any, else the model's; the footer band sits above the
// bottom margin.
FooterGeometry footerGeometry(const PackReader& reader, const ReaderModel& model);

// Draws the footer of a body page: the chapter title, cut to fit, with the page numbers
// within the chapter (style 0) or a progress bar (style 1); nothing for style 2 or a page
// that asks for no footer.
void drawFooter(Bitmap1& picture, PackReader& reader, const FontTable& fonts, std::int32_t layout,
                std::uint32_t page, const PageView& view, const ReaderModel& model);

}  // namespace vesk
