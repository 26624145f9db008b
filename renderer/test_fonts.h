#pragma once

#include "renderer/font_table.h"

namespace vesk::testing {

// Small fonts with made-up glyphs, so that pictures in tests depend on the renderer alone:
// slot 0 (regular, falls back to 54), slot 2 (bold), slot 24 (the footer's) and slot 54
// (Tibetan). Each has the printable ASCII letters and a few others; glyph g of code point c
// is 4 + c % 4 pixels wide, 9 high, standing on the baseline, with advance width + 1.
const FontTable& testFonts();

}  // namespace vesk::testing
