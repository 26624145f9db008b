#pragma once

// Serialises the rasterised slots: the NWFM blob the engine parses, and the C++ sources that
// carry the blob and the renderer's bitmap tables as constant data.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/fontset/rasterizer.h"
#include "tools/fontset/slot_plan.h"

namespace vesk::tools {

struct BuiltSlot {
  SlotPlan plan;
  int ascent = 0;
  int descent = 0;
  int space = 0;
  int xHeight = 0;
  int capHeight = 0;
  int lineHeight = 0;
  std::map<char32_t, Glyph> glyphs;
  std::map<std::pair<char32_t, char32_t>, int> kerning;
};

struct FormContextEntry {
  std::string before;
  std::string stack;
  std::string after;
  char32_t form = 0;
};

struct BuiltFontSet {
  std::uint16_t revision = 16;
  std::vector<BuiltSlot> slots;  // kSlotCount, in slot order
  std::vector<std::string> forms;
  std::vector<FormContextEntry> contexts;
};

std::vector<std::uint8_t> fontSetBlob(const BuiltFontSet& set);

// A C++ source defining vesk::engine::data::fontSetBlob() over the blob's bytes.
std::string fontSetBlobSource(const std::vector<std::uint8_t>& blob);

// A C++ source defining vesk::kBitmapFonts and vesk::kFormTexts.
std::string bitmapFontsSource(const BuiltFontSet& set);

}  // namespace vesk::tools
