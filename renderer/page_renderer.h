#pragma once

#include <cstdint>

#include "renderer/bitmap1.h"
#include "renderer/font_table.h"
#include "renderer/pack_reader.h"

namespace vesk {

// Draws a page's display list. False for an empty list, an unknown opcode, a cut operation or
// a list without its end byte; what was drawn before the fault stays.
bool drawPage(Bitmap1& picture, PackReader& reader, const FontTable& fonts, const PageView& page);

// Draws one image of the pack with its top-left corner at (x, y), streaming its data through
// fixed buffers. False when the entry is bad or the data ends early; the rows already drawn stay.
bool drawImage(PackReader& reader, Bitmap1& picture, std::uint32_t image, std::int32_t x, std::int32_t y);

// Results of renderPage.
enum RenderResult : std::int32_t {
  kRenderDrawn = 0,
  kRenderNoPack = -1,
  kRenderNoModel = -2,
  kRenderShortPicture = -3,
  kRenderNoPage = -4,
  kRenderDamagedPage = -5,
};

// Draws a body page (with its footer when asked) or a note page of an open reader into a
// picture of its reader model's size. The picture is left untouched when it is too short.
RenderResult renderPage(PackReader& reader, const FontTable& fonts, std::int32_t layout, std::int32_t page,
                        bool notes, bool footer, std::uint8_t* picture, std::uint32_t pictureLength);

}  // namespace vesk
