#pragma once

// FreeType and HarfBuzz behind one small interface: 1-bit glyphs at a pixel size, shaped
// Tibetan stacks drawn as one glyph, and kerning pairs in whole pixels.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <hb.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::tools {

struct Glyph {
  int advance = 0;
  int left = 0;
  int width = 0;
  int top = 0;
  int height = 0;
  std::vector<std::uint8_t> bits;  // height rows of (width + 7) / 8 bytes, MSB leftmost
};

struct VerticalMetrics {
  int ascender = 0;   // font units above the baseline
  int descender = 0;  // font units below it (positive)
  int unitsPerEm = 0;
};

class Rasterizer {
 public:
  Rasterizer();
  ~Rasterizer();
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

  // Opens a face kept for the rasterizer's lifetime; throws when the file cannot be read.
  FT_Face open(const std::string& path);

  static bool has(FT_Face face, char32_t codePoint);
  static VerticalMetrics verticalMetrics(FT_Face face);

  // The glyph of a character at a pixel size, hinted for 1-bit display.
  Glyph glyph(FT_Face face, int size, char32_t codePoint);

  // A text shaped as one cluster and drawn as one glyph; nothing when the face cannot draw
  // it as a whole (a missing glyph or a stray mark).
  std::optional<Glyph> shaped(FT_Face face, int size, std::string_view text);

  // Kerning between every ordered pair of the candidates the face has, in whole pixels at
  // the size; pairs that round to 0 are left out.
  std::map<std::pair<char32_t, char32_t>, int> kerning(FT_Face face, int size,
                                                       const std::vector<char32_t>& candidates);

 private:
  void setSize(FT_Face face, int size);
  Glyph render(FT_Face face, FT_UInt glyphIndex);

  FT_Library library_ = nullptr;
  std::vector<FT_Face> faces_;
  hb_buffer_t* buffer_ = nullptr;
};

}  // namespace vesk::tools
