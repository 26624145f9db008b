#pragma once

// The built-in font set: 58 slots of bitmap-font metrics shared with the page renderer's
// bitmap fonts, plus the Tibetan forms (private-use glyphs that each draw one whole stack)
// and the contexts that pick a variant form between given neighbours.
//
// Slot numbers: text slot = family × 20 + step × 4 + style (serif 0–19, sans 20–39),
// auxiliary sizes 40–44 reached through the superscript and small-caps rows, Tibetan 46–57.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/layout/font_tables.h"

namespace vesk::engine {

enum : std::uint8_t {
  kFamilySerif = 0,
  kFamilySans = 1,
  kFamilyTibetan = 2,
  kFamilyEmpty = 255,
};
enum : std::uint8_t { kStyleItalic = 1, kStyleBold = 2 };
inline constexpr std::uint8_t kNoSlot = 255;

struct Font {
  // The slot's own glyphs and, after the fallback merge, its fallback's (own glyphs win).
  GlyphTable glyphs;
  // Not merged from the fallback: a pair that is absent kerns by 0.
  KerningTable kerning;

  std::int32_t size = 0;
  std::int32_t ascent = 0;
  std::int32_t descent = 0;
  std::int32_t space = 0;
  std::int32_t xHeight = 0;
  std::int32_t capHeight = 0;
  std::int32_t lineHeight = 0;  // baseline pitch of a Tibetan slot, 0 elsewhere
  // Over the slot and its fallback: the larger value each; the slot's own without fallback.
  std::int32_t ascentWithFallback = 0;
  std::int32_t descentWithFallback = 0;
  std::int32_t fallbackLineHeight = 0;
  // The most one ASCII character can add to a run's width: its advance and the largest kern
  // before it. 0 when not worked out.
  std::int32_t asciiStep = 0;

  int slot = 0;
  std::uint8_t family = kFamilyEmpty;
  std::uint8_t style = 0;
  std::uint8_t step = 255;
  std::optional<int> fallback;

  // Null when the slot (with its fallback) has no glyph for the code point.
  const GlyphMetrics* glyph(char32_t codePoint) const { return glyphs.find(codePoint); }
  // Adjustment to the distance between two adjacent glyphs; 0 when the pair has no record.
  std::int32_t kern(char32_t left, char32_t right) const { return kerning.find(left, right); }
  bool empty() const { return family == kFamilyEmpty; }
};

// Hashing that lets the maps keyed by text be searched with a string_view, so lookups
// allocate nothing.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct FormContext {
  std::string before;
  std::string stack;
  std::string after;
  bool operator==(const FormContext&) const = default;
};
struct FormContextHash {
  std::size_t operator()(const FormContext& c) const;
};

struct FontSet {
  std::vector<Font> fonts;                 // indexed by slot
  std::vector<std::string> forms;          // form i is drawn by U+E000 + i
  std::unordered_map<std::string, char32_t, TextHash, std::equal_to<>> formIndex;  // first occurrence wins
  std::unordered_map<FormContext, char32_t, FormContextHash> contexts;
  std::uint16_t revision = 0;
  // Per family (serif, sans) and step 0–4; kNoSlot where there is none.
  std::array<std::array<std::uint8_t, 5>, 2> superscriptSlots{};
  std::array<std::array<std::uint8_t, 5>, 2> smallCapsSlots{};

  // The slot's font; empty slots and numbers out of range answer an empty font. Inline: every
  // measured character asks for one.
  const Font& font(int slot) const {
    if (slot < 0 || static_cast<std::size_t>(slot) >= fonts.size()) return emptyFont();
    return fonts[static_cast<std::size_t>(slot)];
  }

 private:
  static const Font& emptyFont();
};

// A built-in blob that does not hold together. It stops the compile call: the set is part of
// the engine, so this is a fault of the build, never of the book.
class MalformedFontSet : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char32_t kFirstForm = 0xE000;

namespace fonts {

// The engine's own set, parsed once on first use; every call returns the same instance.
const FontSet& fontSet();

// Throws MalformedFontSet on a blob that does not hold together.
FontSet parseFontSet(std::span<const std::uint8_t> blob);

// A uint8 byte length and that many bytes of UTF-8 at the cursor; advances the cursor.
std::string readText(std::span<const std::uint8_t> blob, std::size_t& cursor);

// The first form whose text equals the given text byte for byte.
std::optional<char32_t> formForText(const FontSet& set, std::string_view text);

// The form that draws the stack between exactly these neighbours.
std::optional<char32_t> contextualForm(const FontSet& set, std::string_view before, std::string_view stack,
                                       std::string_view after);

// Every form code point replaced by the stack text it draws; other characters kept.
std::string expandPrivateGlyphs(const FontSet& set, std::string_view text);

constexpr int textSlot(int family, int step, int style) { return family * 20 + step * 4 + style; }
// kNoSlot when the family or step has no such slot.
std::uint8_t superscriptSlot(const FontSet& set, int family, int step);
std::uint8_t smallCapsSlot(const FontSet& set, int family, int step);

}  // namespace fonts
}  // namespace vesk::engine
