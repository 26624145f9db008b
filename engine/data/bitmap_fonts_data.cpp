// Placeholder until tools/fontset writes the real tables: every slot empty.
#include "engine/data/bitmap_fonts.h"

namespace vesk {

const BitmapFont kBitmapFonts[kBitmapFontCount] = {};
const char* const kFormTexts[kFormCount] = {};

}  // namespace vesk
