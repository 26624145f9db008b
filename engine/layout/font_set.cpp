/*
 * Turns a binary blob of bitmap-font metrics into a FontSet and answers lookups on it.
 * parseFontSet reads the header, then the slot records with their glyph and kerning tables, merges
 * fallbacks, derives the ASCII widths and last reads the forms and contexts. Reads after the magic
 * check go through BlobReader, so a bad offset or count ends in MalformedFontSet and no half-built
 * set gets out. fontSet() holds the one shared instance; the other lookups take a set by const
 * reference and change nothing.
 */
#include "engine/layout/font_set.h"

#include <algorithm>

#include "engine/data/font_set_blob.h"
#include "base/little_endian.h"

namespace vesk::engine {

namespace {

// The header ends with the uint32 forms offset at byte 32, hence 36. A glyph record is a uint32
// code point and five metric bytes; a kerning record is two uint32 code points and one signed
// byte.
constexpr std::size_t kHeaderSize = 36;
constexpr std::size_t kRecordSize = 24;
constexpr std::size_t kGlyphRecordSize = 9;
constexpr std::size_t kKerningRecordSize = 9;

[[noreturn]] void malformed(const char* what) { throw MalformedFontSet(what); }

// Bounds-checked reads at absolute offsets; any read past the end stops the parse.
class BlobReader {
 public:
  explicit BlobReader(std::span<const std::uint8_t> blob) : blob_(blob) {}
  std::span<const std::uint8_t> at(std::size_t offset, std::size_t n) const {
    // Written as a subtraction because offset + n could wrap around and pass. The first test must
    // come first: it keeps blob_.size() - offset from going below zero.
    if (offset > blob_.size() || n > blob_.size() - offset) malformed("fontset.bin is shorter than its tables");
    return blob_.subspan(offset, n);
  }
  std::uint8_t u8(std::size_t offset) const { return at(offset, 1)[0]; }
  std::int8_t i8(std::size_t offset) const { return static_cast<std::int8_t>(u8(offset)); }
  std::uint16_t u16(std::size_t offset) const { return loadLE16(at(offset, 2).data()); }
  std::uint32_t u32(std::size_t offset) const { return loadLE32(at(offset, 4).data()); }

 private:
  std::span<const std::uint8_t> blob_;
};

// Strict check: besides broken sequences it refuses overlong forms, surrogates and values above
// U+10FFFF. Empty text passes.
bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, cp = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Indexed by sequence length, so the first two entries are only padding. The bytes C0 80
    // decode to 0, which is below 0x80, and are refused as overlong.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string readCheckedText(std::span<const std::uint8_t> blob, std::size_t& cursor, const char* what) {
  std::string text = fonts::readText(blob, cursor);
  if (!isUtf8(text)) malformed(what);
  return text;
}

}  // namespace

// Multiplying between the parts makes their order count, so swapping before and after normally
// gives another hash. All three fields that operator== compares go in; equal contexts must hash
// alike.
std::size_t FormContextHash::operator()(const FormContext& c) const {
  const std::hash<std::string_view> hash;
  std::size_t h = hash(c.before);
  h = h * 1000003u ^ hash(c.stack);
  return h * 1000003u ^ hash(c.after);
}

const Font& FontSet::emptyFont() {
  static const Font font;
  return font;
}

namespace fonts {

// The cursor moves only after both reads have passed, so a throw leaves it where it was. The
// one-byte length limits a text to 255 bytes.
std::string readText(std::span<const std::uint8_t> blob, std::size_t& cursor) {
  const BlobReader in(blob);
  const std::size_t length = in.u8(cursor);
  const auto bytes = in.at(cursor + 1, length);
  cursor += 1 + length;
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

FontSet parseFontSet(std::span<const std::uint8_t> blob) {
  if (blob.size() < 4 || std::string_view(reinterpret_cast<const char*>(blob.data()), 4) != "NWFM") {
    malformed("fontset.bin");
  }
  const BlobReader in(blob);
  if (in.u16(4) != 3) malformed("fontset.bin format");

  FontSet set;
  set.revision = in.u16(6);
  const std::size_t count = in.u16(8);
  // Four rows of five bytes, alternating superscript and small caps: serif at 10 and 15, sans at
  // 20 and 25.
  for (std::size_t step = 0; step < 5; ++step) {
    set.superscriptSlots[0][step] = in.u8(10 + step);
    set.smallCapsSlots[0][step] = in.u8(15 + step);
    set.superscriptSlots[1][step] = in.u8(20 + step);
    set.smallCapsSlots[1][step] = in.u8(25 + step);
  }
  // The stride between records. A blob may use wider records, whose extra bytes are skipped; a
  // narrower one would lack fields read below.
  const std::size_t recordSize = in.u16(30);
  if (recordSize < kRecordSize) malformed("fontset.bin font record size");
  const std::size_t formsOffset = in.u32(32);
  // Glyph and kerning offsets count from here, while formsOffset counts from the start of the
  // blob. Two 24-byte records put the data at 36 + 48 = 84.
  const std::size_t dataStart = kHeaderSize + count * recordSize;

  set.fonts.resize(count);
  for (std::size_t slot = 0; slot < count; ++slot) {
    const std::size_t r = kHeaderSize + slot * recordSize;
    in.at(r, recordSize);
    Font& font = set.fonts[slot];
    font.slot = static_cast<int>(slot);
    font.family = in.u8(r);
    font.style = in.u8(r + 1);
    font.step = in.u8(r + 2);
    font.size = in.u8(r + 4);
    font.ascent = in.i8(r + 5);
    font.descent = in.i8(r + 6);
    font.space = in.u8(r + 7);
    font.xHeight = in.u8(r + 8);
    font.capHeight = in.u8(r + 9);
    const std::size_t glyphCount = in.u16(r + 10);
    const std::size_t glyphOffset = in.u32(r + 12);
    const std::size_t kerningCount = in.u16(r + 16);
    const std::size_t kerningOffset = in.u32(r + 18);
    const std::uint8_t fallback = in.u8(r + 22);
    font.lineHeight = in.u8(r + 23);
    // A fallback may name a slot not yet read, so only its number is checked and stored here; the
    // merge waits until all the slots are filled. The range check is what lets the merge index
    // set.fonts directly.
    if (fallback != kNoSlot) {
      if (fallback >= count) malformed("fontset.bin fallback slot");
      font.fallback = fallback;
    }
    font.ascentWithFallback = font.ascent;
    font.descentWithFallback = font.descent;

    // One check covers the whole table, so the raw pointer arithmetic in the loop stays inside the
    // blob.
    const auto glyphs = in.at(dataStart + glyphOffset, glyphCount * kGlyphRecordSize);
    for (std::size_t g = 0; g < glyphCount; ++g) {
      const std::uint8_t* p = glyphs.data() + g * kGlyphRecordSize;
      font.glyphs.insert_or_assign(loadLE32(p), GlyphMetrics{.advance = p[4],
                                                              .left = static_cast<std::int8_t>(p[5]),
                                                              .width = p[6],
                                                              .top = static_cast<std::int8_t>(p[7]),
                                                              .height = p[8]});
    }
    const auto pairs = in.at(dataStart + kerningOffset, kerningCount * kKerningRecordSize);
    for (std::size_t k = 0; k < kerningCount; ++k) {
      const std::uint8_t* p = pairs.data() + k * kKerningRecordSize;
      font.kerning.insert_or_assign(loadLE32(p), loadLE32(p + 4), static_cast<std::int8_t>(p[8]));
    }
  }

  // The fallback merge reads each fallback's own glyphs: in the shipped set no fallback has a
  // fallback of its own, so the slot order does not matter.
  for (Font& font : set.fonts) {
    if (!font.fallback) continue;
    const Font& fallback = set.fonts[static_cast<std::size_t>(*font.fallback)];
    font.ascentWithFallback = std::max(font.ascent, fallback.ascent);
    font.descentWithFallback = std::max(font.descent, fallback.descent);
    font.fallbackLineHeight = fallback.lineHeight;
    // A slot that names itself has nothing to merge, and the loop below would insert into the
    // table it is walking.
    if (&fallback == &font) continue;
    // emplace leaves an existing entry alone, which is how the slot's own glyph wins.
    for (const auto& [codePoint, metrics] : fallback.glyphs) font.glyphs.emplace(codePoint, metrics);
  }
  for (Font& font : set.fonts) {
    // The largest kern before each ASCII character, from the few characters that kern at all.
    std::array<std::int32_t, 0x80> kernBefore{};
    // kernBefore starts at 0, so a negative kern never lowers the bound: a Y that only kerns by -2
    // still counts with its full advance. This loop must run after the merge, because fallback
    // glyphs count towards the ASCII advances too.
    for (char32_t left = 1; left < 0x80; ++left) {
      if (!font.kerning.kernsAfter(left)) continue;
      for (char32_t c = 0; c < 0x80; ++c) kernBefore[c] = std::max(kernBefore[c], font.kern(left, c));
    }
    for (char32_t c = 0; c < 0x80; ++c) {
      const std::int32_t glyph = font.glyphs.asciiAdvance(static_cast<char>(c));
      // A character without a glyph counts as half the font size, rounded up: size 17 gives 9.
      std::int32_t step = c == 0x20 ? font.space : glyph != GlyphTable::kNoAdvance ? glyph : (font.size + 1) / 2;
      font.asciiStep = std::max(font.asciiStep, step + kernBefore[c]);
    }
  }

  std::size_t cursor = formsOffset;
  const std::size_t formCount = in.u16(cursor);
  cursor += 2;
  set.forms.reserve(formCount);
  for (std::size_t i = 0; i < formCount; ++i) {
    set.forms.push_back(readCheckedText(blob, cursor, "a form's stack"));
    // emplace keeps the first form for a repeated text. Later forms with the same text stay in
    // set.forms and can still be named by a context.
    set.formIndex.emplace(set.forms.back(), static_cast<char32_t>(kFirstForm + i));
  }

  const std::size_t contextCount = in.u16(cursor);
  cursor += 2;
  for (std::size_t i = 0; i < contextCount; ++i) {
    FormContext key;
    key.before = readCheckedText(blob, cursor, "a context's stack");
    key.stack = readCheckedText(blob, cursor, "a context's stack");
    key.after = readCheckedText(blob, cursor, "a context's stack");
    const char32_t form = in.u16(cursor);
    cursor += 2;
    if (form >= 0xD800 && form <= 0xDFFF) malformed("a context's form");
    set.contexts.insert_or_assign(std::move(key), form);
  }
  return set;
}

// If the parse throws, the static stays uninitialized and the next call parses again.
const FontSet& fontSet() {
  // A function-local static is the once-only guard: concurrent first callers wait for the
  // one parse, then everyone reads the same immutable set without locks. Never destroyed: a
  // layout on another thread may still read it while the process exits.
  static const FontSet& set = *new FontSet(parseFontSet(data::fontSetBlob()));
  return set;
}

std::optional<char32_t> formForText(const FontSet& set, std::string_view text) {
  const auto it = set.formIndex.find(text);
  if (it == set.formIndex.end()) return std::nullopt;
  return it->second;
}

// An empty neighbour is a value like any other, not a wildcard: it matches only a context stored
// with an empty string there.
std::optional<char32_t> contextualForm(const FontSet& set, std::string_view before, std::string_view stack,
                                       std::string_view after) {
  const auto it = set.contexts.find(FormContext{std::string(before), std::string(stack), std::string(after)});
  if (it == set.contexts.end()) return std::nullopt;
  return it->second;
}

std::string expandPrivateGlyphs(const FontSet& set, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Form code points are three-byte sequences EE 80 80 (U+E000) and up.
    const auto lead = static_cast<unsigned char>(text[i]);
    // The size test guarantees that both following bytes exist. EE 89 A7 gives 0xE000 | 0x240 |
    // 0x27 = U+E267, so form 0x267 is appended.
    if (lead == 0xEE && i + 2 < text.size()) {
      const char32_t cp = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
      if ((static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80 &&
          (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80 && cp >= kFirstForm &&
          cp - kFirstForm < set.forms.size()) {
        out += set.forms[cp - kFirstForm];
        i += 3;
        continue;
      }
    }
    // Anything else is copied byte by byte, so other multi-byte characters, broken sequences and
    // code points beyond the last form come through unchanged.
    out += text[i++];
  }
  return out;
}

// Only serif and sans have rows, so the Tibetan family answers kNoSlot here, as does a step
// outside 0 to 4. The same holds for smallCapsSlot.
std::uint8_t superscriptSlot(const FontSet& set, int family, int step) {
  if (family < 0 || family > 1 || step < 0 || step > 4) return kNoSlot;
  return set.superscriptSlots[static_cast<std::size_t>(family)][static_cast<std::size_t>(step)];
}

std::uint8_t smallCapsSlot(const FontSet& set, int family, int step) {
  if (family < 0 || family > 1 || step < 0 || step > 4) return kNoSlot;
  return set.smallCapsSlots[static_cast<std::size_t>(family)][static_cast<std::size_t>(step)];
}

}  // namespace fonts
}  // namespace vesk::engine
