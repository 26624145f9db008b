/*
 * Turns font outlines into 1-bit glyphs through FreeType and measures text through HarfBuzz.
 * Single characters and shaped stacks take the same path: each glyph is rendered into the face's
 * one glyph slot, its pixels are painted onto a canvas, and the canvas is cropped to the ink. The
 * pixel size is state of the shared face, so each method that takes a size sets it before anything
 * else. Shaping and kerning also reuse one HarfBuzz buffer, whose results last only until the next
 * call.
 */
#include "tools/fontset/rasterizer.h"

#include FT_TRUETYPE_TABLES_H

#include <hb-ft.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace vesk::tools {
namespace {

// 26.6 fixed point to whole pixels, rounding halves away from zero.
int pixels(long value) { return static_cast<int>(value >= 0 ? (value + 32) / 64 : -((-value + 32) / 64)); }

// Ink on a canvas of individual pixels, cropped to its bounding box at the end.
class InkCanvas {
 public:
  void set(int x, int y) {  // y grows upwards from the baseline
    ink_.emplace_back(x, y);
  }
  // Pixels set twice, where parts of a stack overlap, do no harm because bits are OR-ed in.
  // Without ink, as for a space, only the advance is set. At width 10 a row takes 2 bytes, and
  // column 9 is mask 0x40 in the second.
  Glyph crop(int advance) const {
    Glyph g;
    g.advance = advance;
    if (ink_.empty()) return g;
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    for (auto [x, y] : ink_) {
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    g.left = minX;
    g.top = maxY + 1;
    g.width = maxX - minX + 1;
    g.height = maxY - minY + 1;
    const int stride = (g.width + 7) / 8;
    g.bits.assign(static_cast<std::size_t>(stride * g.height), 0);
    for (auto [x, y] : ink_) {
      const int row = maxY - y;
      const int column = x - minX;
      g.bits[static_cast<std::size_t>(row * stride + column / 8)] |= static_cast<std::uint8_t>(0x80 >> (column % 8));
    }
    return g;
  }

 private:
  std::vector<std::pair<int, int>> ink_;
};

void paint(InkCanvas& canvas, const FT_GlyphSlot slot, int originX, int originY) {
  const FT_Bitmap& bitmap = slot->bitmap;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    // The cast keeps the product signed; multiplying the unsigned row directly would turn a
    // negative pitch into a huge offset.
    const unsigned char* line = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
    for (unsigned column = 0; column < bitmap.width; ++column) {
      if (line[column / 8] & (0x80 >> (column % 8))) {
        // bitmap_top counts rows above the baseline, so with a top of 10 the first row is y = 9;
        // crop() adds the 1 back.
        canvas.set(originX + slot->bitmap_left + static_cast<int>(column),
                   originY + slot->bitmap_top - 1 - static_cast<int>(row));
      }
    }
  }
}

constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_MONO;

}  // namespace

Rasterizer::Rasterizer() {
  if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("FreeType could not start");
  buffer_ = hb_buffer_create();
}

Rasterizer::~Rasterizer() {
  hb_buffer_destroy(buffer_);
  // Faces belong to the library, so they are released before it.
  for (FT_Face face : faces_) FT_Done_Face(face);
  FT_Done_FreeType(library_);
}

FT_Face Rasterizer::open(const std::string& path) {
  FT_Face face = nullptr;
  if (FT_New_Face(library_, path.c_str(), 0, &face) != 0) throw std::runtime_error("cannot open the font " + path);
  faces_.push_back(face);
  return face;
}

bool Rasterizer::has(FT_Face face, char32_t codePoint) { return FT_Get_Char_Index(face, codePoint) != 0; }

VerticalMetrics Rasterizer::verticalMetrics(FT_Face face) {
  VerticalMetrics m{face->ascender, -face->descender, face->units_per_EM};
  // Faces that ask for their typographic metrics get them.
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && (os2->fsSelection & (1 << 7))) {
    m.ascender = os2->sTypoAscender;
    m.descender = -os2->sTypoDescender;
  }
  return m;
}

// A width of 0 means the same as the height. A HarfBuzz font takes its scale from the face when it
// is created, so the size has to be set first.
void Rasterizer::setSize(FT_Face face, int size) {
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) throw std::runtime_error("cannot set a pixel size");
}

Glyph Rasterizer::render(FT_Face face, FT_UInt glyphIndex) {
  if (FT_Load_Glyph(face, glyphIndex, kLoadFlags) != 0 || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) {
    throw std::runtime_error("cannot render a glyph");
  }
  InkCanvas canvas;
  paint(canvas, face->glyph, 0, 0);
  return canvas.crop(pixels(face->glyph->advance.x));
}

// A character the face lacks maps to index 0 and would be drawn as the font's missing-glyph shape,
// so callers check has() first.
Glyph Rasterizer::glyph(FT_Face face, int size, char32_t codePoint) {
  setSize(face, size);
  return render(face, FT_Get_Char_Index(face, codePoint));
}

std::optional<Glyph> Rasterizer::shaped(FT_Face face, int size, std::string_view text) {
  setSize(face, size);
  hb_font_t* font = hb_ft_font_create_referenced(face);
  // HarfBuzz has to use the flags the glyphs are drawn with, or its advances might not match the
  // hinted bitmaps.
  hb_ft_font_set_load_flags(font, kLoadFlags);
  hb_buffer_clear_contents(buffer_);
  hb_buffer_add_utf8(buffer_, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buffer_);
  hb_shape(font, buffer_, nullptr, 0);
  hb_font_destroy(font);

  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &count);
  const FT_UInt dottedCircle = FT_Get_Char_Index(face, 0x25CC);
  InkCanvas canvas;
  long pen = 0;
  for (unsigned i = 0; i < count; ++i) {
    // After shaping, codepoint holds a glyph index. Index 0 is a missing glyph, and HarfBuzz
    // inserts a dotted circle for a mark without a base, so either one means the text does not
    // form a whole stack.
    if (info[i].codepoint == 0 || (dottedCircle != 0 && info[i].codepoint == dottedCircle)) return std::nullopt;
    if (FT_Load_Glyph(face, info[i].codepoint, kLoadFlags) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) {
      return std::nullopt;
    }
    // The pen stays in 1/64 pixels and is rounded only for placing, so errors do not add up: two
    // advances of 666 reach 1332, which is 21 pixels, where rounding each would give 20.
    paint(canvas, face->glyph, pixels(pen + pos[i].x_offset), pixels(pos[i].y_offset));
    pen += pos[i].x_advance;
  }
  return canvas.crop(pixels(pen));
}

std::map<std::pair<char32_t, char32_t>, int> Rasterizer::kerning(FT_Face face, int size,
                                                                 const std::vector<char32_t>& candidates) {
  setSize(face, size);
  hb_font_t* font = hb_ft_font_create_referenced(face);
  // Kerning alone: ligatures and contextual forms would change the glyphs being measured.
  static const char* const kFeatures[] = {"-liga", "-clig", "-dlig", "-calt", "-rlig"};
  std::vector<hb_feature_t> features;
  for (const char* f : kFeatures) {
    hb_feature_t feature;
    hb_feature_from_string(f, -1, &feature);
    features.push_back(feature);
  }
  std::vector<char32_t> present;
  for (char32_t c : candidates) {
    if (has(face, c)) present.push_back(c);
  }
  std::map<std::pair<char32_t, char32_t>, int> pairs;
  for (char32_t left : present) {
    // The advance without a neighbour, from the same font object that shapes the pair, so the
    // difference below is the pair's adjustment alone.
    const hb_position_t plain = hb_font_get_glyph_h_advance(font, FT_Get_Char_Index(face, left));
    for (char32_t right : present) {
      hb_buffer_clear_contents(buffer_);
      const std::uint32_t text[2] = {left, right};
      hb_buffer_add_utf32(buffer_, text, 2, 0, 2);
      // Set outright rather than guessed: a pair of punctuation marks names no script and could
      // miss the Latin kerning rules.
      hb_buffer_set_direction(buffer_, HB_DIRECTION_LTR);
      hb_buffer_set_script(buffer_, HB_SCRIPT_LATIN);
      hb_buffer_set_language(buffer_, hb_language_from_string("en", -1));
      hb_shape(font, buffer_, features.data(), static_cast<unsigned>(features.size()));
      unsigned count = 0;
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &count);
      if (count != 2) continue;
      // A font may kern by changing the first advance or by shifting the second glyph, so both
      // count. An advance of 560 against a plain 640 gives -80, which rounds to -1 pixel; -20
      // would round to 0 and be dropped.
      const int adjustment = pixels(pos[0].x_advance - plain + pos[1].x_offset);
      if (adjustment != 0) pairs[{left, right}] = adjustment;
    }
  }
  hb_font_destroy(font);
  return pairs;
}

}  // namespace vesk::tools
