// Draws a specimen line of every bitmap-font slot into a 1-bit PNG, so that anyone can look
// at the faces as the reader shows them:
//
//   vesk_font_specimen <output.png>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/bitmap_fonts.h"

namespace {

constexpr int kWidth = 1100;
constexpr int kMargin = 8;
constexpr int kLabelWidth = 64;
constexpr int kLabelSlot = 24;

class Picture {
 public:
  Picture(int width, int height) : width_(width), height_(height), ink_(static_cast<std::size_t>(width * height)) {}
  void set(int x, int y) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) ink_[static_cast<std::size_t>(y * width_ + x)] = 1;
  }
  bool writePng(const char* path) const;

 private:
  int width_, height_;
  std::vector<std::uint8_t> ink_;
};

bool Picture::writePng(const char* path) const {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 1, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>((width_ + 7) / 8));
  for (int y = 0; y < height_; ++y) {
    std::fill(row.begin(), row.end(), 0xFF);  // white; ink clears bits
    for (int x = 0; x < width_; ++x) {
      if (ink_[static_cast<std::size_t>(y * width_ + x)]) row[static_cast<std::size_t>(x / 8)] &= ~(0x80 >> (x % 8));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

char32_t nextCodePoint(const std::string& text, std::size_t& i) {
  const auto b = static_cast<unsigned char>(text[i]);
  const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t cp = length == 1 ? b : b & (0x3F >> (length - 1));
  for (int k = 1; k < length && i + static_cast<std::size_t>(k) < text.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
  }
  i += static_cast<std::size_t>(length);
  return cp;
}

const vesk::BitmapGlyph* find(const vesk::BitmapFont& font, char32_t cp, const std::uint8_t** bitmaps) {
  const std::uint16_t* end = font.codePoints + font.glyphCount;
  const std::uint16_t* at = std::lower_bound(font.codePoints, end, cp);
  if (font.glyphCount == 0 || at == end || *at != cp) return nullptr;
  *bitmaps = font.bitmaps;
  return &font.glyphs[at - font.codePoints];
}

// Draws the text at pen x on baseline y; returns the pen after it.
int draw(Picture& picture, int slot, int x, int y, const std::string& text) {
  const vesk::BitmapFont& font = vesk::kBitmapFonts[slot];
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = nextCodePoint(text, i);
    const std::uint8_t* bitmaps = nullptr;
    const vesk::BitmapGlyph* g = find(font, cp, &bitmaps);
    if (!g && font.fallback < vesk::kBitmapFontCount) g = find(vesk::kBitmapFonts[font.fallback], cp, &bitmaps);
    if (!g) {
      x += (font.size + 1) / 2;
      continue;
    }
    const int stride = (g->width + 7) / 8;
    for (int row = 0; row < g->height; ++row) {
      for (int column = 0; column < g->width; ++column) {
        if (bitmaps[g->offset + static_cast<std::uint32_t>(row * stride + column / 8)] & (0x80 >> (column % 8))) {
          picture.set(x + g->left + column, y - g->top + row);
        }
      }
    }
    x += cp == U' ' ? font.space : g->advance;
  }
  return x;
}

std::string formRun(int first, int count) {
  std::string out;
  for (int i = first; i < first + count; ++i) {
    const char32_t cp = 0xE000 + static_cast<char32_t>(i);
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
    out += "\u0F0B";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vesk_font_specimen <output.png>\n");
    return 2;
  }
  const std::string latin =
      "Hamburgefonstiv \u201CQuick\u201D fox, \u00C0\u00E9\u00EE\u00F5\u00FC \u0141\u0151 \uFB01\uFB02 "
      "AVA To Wa 0123456789 \u2014 \u00BD &?!";
  const std::string tibetan = "\u0F40\u0F0B\u0F41\u0F0B\u0F42\u0F0B\u0F44\u0F0D " + formRun(0, 10) + formRun(700, 6);

  std::vector<int> slots;
  int height = kMargin;
  for (int slot = 0; slot < static_cast<int>(vesk::kBitmapFontCount); ++slot) {
    const vesk::BitmapFont& font = vesk::kBitmapFonts[slot];
    if (font.glyphCount == 0) continue;
    slots.push_back(slot);
    height += (font.lineHeight ? font.lineHeight : font.ascent + font.descent) + 6;
  }
  Picture picture(kWidth, height + kMargin);
  int y = kMargin;
  for (int slot : slots) {
    const vesk::BitmapFont& font = vesk::kBitmapFonts[slot];
    const int baseline = y + font.ascent + 3;
    draw(picture, kLabelSlot, kMargin, baseline, std::to_string(slot) + " \u00B7 " + std::to_string(font.size));
    draw(picture, slot, kMargin + kLabelWidth, baseline, font.lineHeight ? tibetan : latin);
    y += (font.lineHeight ? font.lineHeight : font.ascent + font.descent) + 6;
  }
  if (!picture.writePng(argv[1])) {
    std::fprintf(stderr, "vesk_font_specimen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
