/*
 * Tests the font set parser and its lookups in two groups. The FontSetParse tests mostly describe
 * a small set as a BlobSpec, have buildBlob lay it out as bytes and parse those, so expected
 * values can be traced back to the spec. The BuiltInFontSet tests run against the engine's own
 * blob and pin its slot numbers, glyph counts, forms and contexts; they need updating whenever
 * that data changes.
 */
#include "engine/layout/font_set.h"

#include "engine/data/font_set_blob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

namespace vesk::engine {
namespace {

// Builds NWFM blobs slot by slot, so each test shows only the fields it is about.
struct SlotSpec {
  // The defaults describe a plain serif slot without fallback, so a spec sets only what differs.
  std::uint8_t family = kFamilySerif, style = 0, step = 0, size = 17;
  std::int8_t ascent = 13, descent = 4;
  std::uint8_t space = 4, fallback = kNoSlot, lineHeight = 0;
  std::vector<std::pair<char32_t, GlyphMetrics>> glyphs;
  std::vector<std::tuple<char32_t, char32_t, std::int8_t>> kerning;
};

struct BlobSpec {
  std::vector<SlotSpec> slots;
  std::vector<std::string> forms;
  std::vector<std::tuple<std::string, std::string, std::string, std::uint16_t>> contexts;
  std::uint16_t version = 3;
  // May be raised to test wider records, but buildBlob writes 24 bytes per record, so it must not
  // go below that.
  std::uint16_t recordSize = 24;
};

// Overwrites two bytes in place, low byte first; the vector must already reach at + 2.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  put16(out, at, v);
  put16(out, at + 2, v >> 16);
}
void append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  put32(out, out.size() - 4, v);
}
// The length is stored in one byte, so a text must not exceed 255 bytes, or the stored length
// would wrap.
void appendText(std::vector<std::uint8_t>& out, const std::string& text) {
  out.push_back(static_cast<std::uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// Writes the parts in the order header, slot records, glyph and kerning data, forms, contexts. The
// data is gathered in its own vector, because each record needs its offset from the start of the
// data, not of the blob.
std::vector<std::uint8_t> buildBlob(const BlobSpec& spec) {
  // The vector starts zeroed, so the extra bytes of wider records are 0.
  std::vector<std::uint8_t> out(36 + spec.slots.size() * spec.recordSize);
  std::memcpy(out.data(), "NWFM", 4);
  put16(out, 4, spec.version);
  put16(out, 6, 16);
  put16(out, 8, static_cast<std::uint32_t>(spec.slots.size()));
  // Superscript and small-caps rows for serif, then for sans. The parser stores them unchecked, so
  // they may name slots that a two-slot blob does not have; no test on a built blob reads them.
  const std::uint8_t rows[20] = {40, 41, 0, 4, 8, 41, 0, 4, 8, 44, 42, 42, 255, 255, 255, 42, 20, 255, 255, 255};
  std::memcpy(out.data() + 10, rows, 20);
  put16(out, 30, spec.recordSize);
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < spec.slots.size(); ++i) {
    const SlotSpec& s = spec.slots[i];
    const std::size_t r = 36 + i * spec.recordSize;
    // Byte 3, the 0 after the step, is not read by the parser. The closing 8 and 11 are the
    // x-height and cap height, the same for each slot.
    const std::uint8_t head[10] = {s.family, s.style, s.step, 0, s.size, static_cast<std::uint8_t>(s.ascent),
                                   static_cast<std::uint8_t>(s.descent), s.space, 8, 11};
    std::memcpy(out.data() + r, head, 10);
    put16(out, r + 10, static_cast<std::uint32_t>(s.glyphs.size()));
    // Taken before the slot's glyphs are appended, so it points at the first of them. The kerning
    // offset below works the same way.
    put32(out, r + 12, static_cast<std::uint32_t>(data.size()));
    for (const auto& [cp, m] : s.glyphs) {
      append32(data, cp);
      for (std::int32_t v : {m.advance, m.left, m.width, m.top, m.height}) data.push_back(static_cast<std::uint8_t>(v));
    }
    put16(out, r + 16, static_cast<std::uint32_t>(s.kerning.size()));
    put32(out, r + 18, static_cast<std::uint32_t>(data.size()));
    for (const auto& [l, rt, adj] : s.kerning) {
      append32(data, l);
      append32(data, rt);
      data.push_back(static_cast<std::uint8_t>(adj));
    }
    out[r + 22] = s.fallback;
    out[r + 23] = s.lineHeight;
  }
  out.insert(out.end(), data.begin(), data.end());
  // The forms offset is absolute, so it can only be written once the data is in place and the size
  // is known.
  put32(out, 32, static_cast<std::uint32_t>(out.size()));
  // Only the low byte of the count is filled, which limits a spec to 255 forms; the same goes for
  // contexts.
  out.push_back(static_cast<std::uint8_t>(spec.forms.size()));
  out.push_back(0);
  for (const auto& form : spec.forms) appendText(out, form);
  out.push_back(static_cast<std::uint8_t>(spec.contexts.size()));
  out.push_back(0);
  for (const auto& [before, stack, after, cp] : spec.contexts) {
    appendText(out, before);
    appendText(out, stack);
    appendText(out, after);
    out.push_back(static_cast<std::uint8_t>(cp));
    out.push_back(static_cast<std::uint8_t>(cp >> 8));
  }
  return out;
}

const std::string kKa = "\u0F40";
const std::string kKaI = "\u0F40\u0F72";
const std::string kTsheg = "\u0F0B";

// Slot 0 falls back to slot 1. Both have U+0F40 with different metrics, so a test can tell whose
// glyph won; U+0F41 and U+E000 exist only in slot 1. Forms 1 and 2 share one text, and the context
// picks U+E001 for a stack whose own form is U+E000.
BlobSpec twoSlotSpec() {
  BlobSpec spec;
  SlotSpec latin;
  latin.fallback = 1;
  latin.glyphs = {{U'A', {10, 0, 9, 11, 11}}, {U'Y', {9, 0, 9, 11, 11}}, {0x0F40, {3, 0, 3, 3, 3}}};
  latin.kerning = {{U'-', U'Y', -2}, {U'A', U'Y', -1}};
  SlotSpec tibetan;
  tibetan.family = kFamilyTibetan;
  tibetan.step = 255;
  tibetan.ascent = 22;
  tibetan.descent = 11;
  tibetan.lineHeight = 31;
  tibetan.glyphs = {{0x0F40, {12, 1, 10, 14, 14}}, {0x0F41, {13, 1, 11, 14, 14}}, {0xE000, {14, 0, 14, 20, 25}}};
  tibetan.kerning = {{0x0F40, 0x0F41, 1}};
  spec.slots = {latin, tibetan};
  spec.forms = {kKaI, "\u0F51\u0F74", "\u0F51\u0F74"};
  spec.contexts = {{"", kKaI, kTsheg, 0xE001}};
  return spec;
}

TEST(FontSetParse, ReadsSlotsAndMergesFallbackGlyphsWithoutKerning) {
  const FontSet set = fonts::parseFontSet(buildBlob(twoSlotSpec()));
  ASSERT_EQ(set.fonts.size(), 2u);
  EXPECT_EQ(set.revision, 16);
  const Font& latin = set.font(0);
  EXPECT_EQ(latin.size, 17);
  EXPECT_EQ(latin.ascent, 13);
  // The larger of 13 and 22; the descent below is the larger of 4 and 11.
  EXPECT_EQ(latin.ascentWithFallback, 22);
  EXPECT_EQ(latin.descentWithFallback, 11);
  EXPECT_EQ(latin.fallbackLineHeight, 31);
  ASSERT_TRUE(latin.fallback.has_value());
  EXPECT_EQ(*latin.fallback, 1);
  // Own glyphs win over the fallback's; missing ones come from it.
  EXPECT_EQ(latin.glyph(0x0F40)->advance, 3);
  EXPECT_EQ(*latin.glyph(0x0F41), (GlyphMetrics{13, 1, 11, 14, 14}));
  EXPECT_EQ(latin.glyph(0xE000)->height, 25);
  EXPECT_EQ(latin.glyph(0x0F42), nullptr);
  EXPECT_EQ(set.font(1).glyph(U'A'), nullptr);
  EXPECT_EQ(latin.kern(U'-', U'Y'), -2);
  EXPECT_EQ(latin.kern(U'Y', U'-'), 0);
  // Slot 1 kerns this pair by 1. Slot 0 has both glyphs after the merge but must not take over the
  // pair.
  EXPECT_EQ(latin.kern(0x0F40, 0x0F41), 0);
  // Slot 1 has a line height of 31 itself, but without a fallback this field stays 0.
  EXPECT_EQ(set.font(1).fallbackLineHeight, 0);
  EXPECT_EQ(set.font(1).ascentWithFallback, 22);
}

TEST(FontSetParse, FormsKeepTheirFirstOccurrenceAndContextsMatchExactly) {
  const FontSet set = fonts::parseFontSet(buildBlob(twoSlotSpec()));
  // Forms 1 and 2 have this text; the earlier one answers.
  EXPECT_EQ(fonts::formForText(set, "\u0F51\u0F74"), 0xE001);
  EXPECT_EQ(fonts::formForText(set, kKaI), 0xE000);
  EXPECT_EQ(fonts::formForText(set, kKa), std::nullopt);
  EXPECT_EQ(fonts::contextualForm(set, "", kKaI, kTsheg), 0xE001);
  EXPECT_EQ(fonts::contextualForm(set, kKa, kKaI, kTsheg), std::nullopt);
  EXPECT_EQ(fonts::contextualForm(set, "", kKaI, ""), std::nullopt);
  // Three forms end at U+E002, so U+E003 is no form and stays as it is.
  EXPECT_EQ(fonts::expandPrivateGlyphs(set, "a\uE000b\uE003"), "a" + kKaI + "b\uE003");
}

TEST(FontSetParse, WiderRecordsSkipTheirExtraBytes) {
  BlobSpec spec = twoSlotSpec();
  // Slot 1 now starts at 36 + 30 = 66 and the data at 96. A parser that stepped by 24 would read
  // slot 1 from byte 60.
  spec.recordSize = 30;
  const FontSet set = fonts::parseFontSet(buildBlob(spec));
  EXPECT_EQ(set.font(1).lineHeight, 31);
  EXPECT_EQ(set.font(0).glyph(U'Y')->advance, 9);
}

// Repeats within one table: A first has advance 10, then 7, and the same context first picks
// U+E001, then U+E002. Forms go the other way and keep the first.
TEST(FontSetParse, LaterRepeatsReplaceEarlierEntries) {
  BlobSpec spec = twoSlotSpec();
  spec.slots[0].glyphs.push_back({U'A', {7, 0, 6, 11, 11}});
  spec.contexts.push_back({"", kKaI, kTsheg, 0xE002});
  const FontSet set = fonts::parseFontSet(buildBlob(spec));
  EXPECT_EQ(set.font(0).glyph(U'A')->advance, 7);
  EXPECT_EQ(fonts::contextualForm(set, "", kKaI, kTsheg), 0xE002);
}

TEST(FontSetParse, RefusesMalformedBlobs) {
  const auto good = buildBlob(twoSlotSpec());
  // Three bytes are enough here, as the forms table of this blob starts at byte 165.
  const std::size_t formsAt = good[32] | (good[33] << 8) | (good[34] << 16);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    // Null when only the exception type matters, not its text.
    const char* message;
  };
  // Each entry breaks one thing in a 204-byte blob. The glyph count of slot 0 becomes 255, asking
  // for 2295 bytes. At formsAt, two count bytes and a length byte come before the first form's
  // text, so + 3 is its first byte. Counted from the end, the last two bytes are the context's
  // form and the three before them its last text; 0xC0 lands where a continuation byte belongs,
  // and 0xD8 turns U+E001 into 0xD801.
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }, "fontset.bin"},
      {"wrong magic", [](auto& b) { b[0] = 'X'; }, "fontset.bin"},
      {"version 2", [](auto& b) { b[4] = 2; }, "fontset.bin format"},
      {"record size 23", [](auto& b) { b[30] = 23; }, nullptr},
      {"truncated", [](auto& b) { b.pop_back(); }, nullptr},
      {"no forms table", [&](auto& b) { b.erase(b.begin() + static_cast<long>(formsAt) + 1, b.end()); }, nullptr},
      {"glyphs past the end", [](auto& b) { b[36 + 10] = 0xFF; }, nullptr},
      {"fallback out of range", [](auto& b) { b[36 + 22] = 2; }, nullptr},
      {"form not UTF-8", [&](auto& b) { b[formsAt + 3] = 0xFF; }, "a form's stack"},
      {"context not UTF-8", [](auto& b) { b[b.size() - 4] = 0xC0; }, "a context's stack"},
      {"context form a surrogate", [](auto& b) { b[b.size() - 1] = 0xD8; }, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so damage does not add up.
    auto blob = good;
    c.damage(blob);
    try {
      fonts::parseFontSet(blob);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const MalformedFontSet& e) {
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message) << c.name;
      }
    }
  }
}

TEST(FontSetParse, ReadTextAdvancesPastTheText) {
  const std::vector<std::uint8_t> blob = {2, 'o', 'k', 0, 5, 'x'};
  std::size_t cursor = 0;
  EXPECT_EQ(fonts::readText(blob, cursor), "ok");
  EXPECT_EQ(cursor, 3u);
  EXPECT_EQ(fonts::readText(blob, cursor), "");
  EXPECT_EQ(cursor, 4u);
  // The length byte says 5 but only one byte follows. The cursor must stay on the length byte
  // after the throw.
  EXPECT_THROW(fonts::readText(blob, cursor), MalformedFontSet);
  EXPECT_EQ(cursor, 4u);
}

// In file order no earlier test calls fontSet(), so these threads can race for the first parse.
// Each writes its own element of seen, and the joins come before any is read.
TEST(BuiltInFontSet, IsParsedOnceForConcurrentFirstCallers) {
  const FontSet* seen[4] = {};
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &fonts::fontSet(); });
  for (auto& t : threads) t.join();
  for (const FontSet* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(seen[0]->fonts.size(), 58u);
  EXPECT_EQ(seen[0]->revision, 16);
  EXPECT_EQ(seen[0]->forms.size(), 751u);
}

TEST(BuiltInFontSet, TextSlotsAnswerTibetanThroughTheirFallback) {
  const FontSet& set = fonts::fontSet();
  struct Case {
    int slot, tibetan;
  };
  // Regular and italic fall back to the first slot of a Tibetan pair, bold styles to the wider one.
  for (const Case c : {Case{8, 46}, {9, 46}, {10, 50}, {0, 54}, {2, 56}, {20, 54}, {27, 56}, {12, 55}, {18, 51},
                       {40, 54}, {44, 55}}) {
    const Font& text = set.font(c.slot);
    const Font& tibetan = set.font(c.tibetan);
    ASSERT_EQ(text.fallback, c.tibetan) << c.slot;
    // U+E2EE is the last of the 751 forms: 0xE000 + 750.
    for (char32_t cp : {char32_t{0x0F40}, char32_t{0xE000}, char32_t{0xE2EE}}) {
      // An ASSERT, because the next line dereferences the pointer.
      ASSERT_NE(text.glyph(cp), nullptr) << c.slot;
      EXPECT_EQ(*text.glyph(cp), *tibetan.glyph(cp)) << c.slot;
    }
    EXPECT_EQ(text.ascentWithFallback, std::max(text.ascent, tibetan.ascent));
    EXPECT_EQ(text.descentWithFallback, std::max(text.descent, tibetan.descent));
    EXPECT_EQ(text.fallbackLineHeight, tibetan.lineHeight);
  }
  EXPECT_EQ(set.font(46).glyph(U'A'), nullptr);
  // Our figures for slot 0 over slot 54.
  EXPECT_EQ(set.font(0).ascentWithFallback, 21);
  EXPECT_EQ(set.font(0).descentWithFallback, 14);
  EXPECT_EQ(set.font(0).fallbackLineHeight, 35);
}

TEST(BuiltInFontSet, EveryTextSlotCoversTheCommonSet) {
  const FontSet& set = fonts::fontSet();
  for (int slot : {0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15, 16, 19, 20, 21, 22, 23, 24, 25, 26, 27, 40, 41, 42, 43, 44}) {
    const Font& font = set.font(slot);
    for (char32_t cp : {0x20, 0x41, 0x7E, 0xA0, 0xAE, 0x17E, 0x1EF9, 0x200B, 0x2026, 0x20AC, 0x2212, 0xFB04}) {
      EXPECT_NE(font.glyph(cp), nullptr) << "slot " << slot << " U+" << std::hex << static_cast<std::uint32_t>(cp);
    }
    // The space field and the space glyph must agree: the ASCII width bound uses the field, not
    // the glyph.
    EXPECT_EQ(font.space, font.glyph(U' ')->advance) << slot;
  }
}

TEST(BuiltInFontSet, SlotsHoldTheirRepertoires) {
  const FontSet& set = fonts::fontSet();
  // Own glyphs of every slot: the common set of 681 and the additions of each slot; Tibetan
  // slots hold 135 characters and the 751 forms.
  const std::pair<int, std::size_t> counts[] = {
      {0, 721},  {1, 681},  {2, 708},  {3, 681},  {4, 728},  {5, 681},  {6, 709},  {7, 681},  {8, 728},
      {9, 681},  {10, 709}, {11, 681}, {12, 767}, {13, 754}, {14, 758}, {15, 754}, {16, 728}, {17, 681},
      {18, 709}, {19, 681}, {20, 708}, {21, 681}, {22, 708}, {23, 681}, {24, 708}, {25, 681}, {26, 708},
      {27, 681}, {40, 721}, {41, 721}, {42, 708}, {43, 708}, {44, 760}, {46, 886}, {47, 886}, {50, 886},
      {51, 886}, {54, 886}, {55, 886}, {56, 886}, {57, 886}};
  for (const auto& [slot, expected] : counts) {
    const Font& font = set.font(slot);
    // The table of a text slot also holds what the merge brought in. Leaving out U+0F00 to U+0FFF
    // and U+E000 to U+EFFF removes the fallback's characters and forms, so slot 0 counts 721 of
    // its own. A Tibetan slot is counted whole: 135 + 751 = 886.
    const std::size_t own = font.family == kFamilyTibetan
                                ? font.glyphs.size()
                                : std::count_if(font.glyphs.begin(), font.glyphs.end(), [](const auto& g) {
                                    return g.first < 0x0F00 || (g.first > 0x0FFF && g.first < 0xE000) ||
                                           g.first > 0xEFFF;
                                  });
    EXPECT_EQ(own, expected) << "slot " << slot;
  }
  // These numbers lie below 58, so the answer comes from a stored record marked empty, not from
  // the range check in font().
  for (int slot : {28, 31, 35, 39, 45, 48, 49, 52, 53}) EXPECT_TRUE(set.font(slot).empty()) << slot;
}

TEST(BuiltInFontSet, FormsAndContexts) {
  const FontSet& set = fonts::fontSet();
  // U+E267 is the first contextual variant: it draws the text of an earlier form, and the
  // text alone keeps answering the earlier one.
  const std::string& variantText = set.forms[0x267];
  const auto first = fonts::formForText(set, variantText);
  ASSERT_TRUE(first.has_value());
  EXPECT_LT(*first, char32_t{0xE267});
  EXPECT_EQ(set.forms[*first - kFirstForm], variantText);
  // Two different pairs of neighbours lead to the same variant; the neighbour tried after them has
  // no context and gives nothing.
  EXPECT_EQ(fonts::contextualForm(set, "", variantText, kTsheg), 0xE267);
  EXPECT_EQ(fonts::contextualForm(set, kTsheg, variantText, "\u0F0D"), 0xE267);
  EXPECT_EQ(fonts::contextualForm(set, "", variantText, kKa), std::nullopt);
  EXPECT_EQ(fonts::formForText(set, kKa), std::nullopt);
  for (const auto& [key, form] : set.contexts) EXPECT_GE(form, char32_t{0xE267});
  // One past the last form, U+E2EE, so it is kept.
  EXPECT_EQ(fonts::expandPrivateGlyphs(set, "\uE2EF"), "\uE2EF");
  EXPECT_EQ(fonts::expandPrivateGlyphs(set, "\uE000"), set.forms[0]);
}

// Walks the tables without the parser, to show that nothing is left over after the last context. A
// count that is too large makes readText throw; one that is too small leaves the cursor short of
// the end.
TEST(BuiltInFontSet, ContextsEndAtTheBlobsLastByte) {
  const auto blob = data::fontSetBlob();
  std::size_t cursor = blob[32] | (blob[33] << 8) | (blob[34] << 16) | (std::size_t{blob[35]} << 24);
  const std::size_t forms = blob[cursor] | (blob[cursor + 1] << 8);
  cursor += 2;
  for (std::size_t i = 0; i < forms; ++i) fonts::readText(blob, cursor);
  const std::size_t contexts = blob[cursor] | (blob[cursor + 1] << 8);
  cursor += 2;
  for (std::size_t i = 0; i < contexts * 3; ++i) {
    fonts::readText(blob, cursor);
    // Each context is three texts and then a two-byte form, which is skipped after the third text.
    if (i % 3 == 2) cursor += 2;
  }
  EXPECT_EQ(cursor, blob.size());
}

TEST(BuiltInFontSet, KerningEmptySlotsAndRows) {
  const FontSet& set = fonts::fontSet();
  EXPECT_EQ(set.font(0).kern(U'A', U'V'), -1);
  EXPECT_EQ(set.font(0).kern(U'x', U'x'), 0);
  const Font& empty = set.font(28);
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.glyphs.empty());
  EXPECT_EQ(empty.space, 0);
  EXPECT_FALSE(empty.fallback.has_value());
  EXPECT_EQ(fonts::superscriptSlot(set, kFamilySerif, 0), 40);
  // Here the row itself holds kNoSlot; the family and step are within range.
  EXPECT_EQ(fonts::superscriptSlot(set, kFamilySans, 2), kNoSlot);
  EXPECT_EQ(fonts::smallCapsSlot(set, kFamilySerif, 4), 44);
  // 1 × 20 + 1 × 4 + 2 = 26.
  EXPECT_EQ(fonts::textSlot(kFamilySans, 1, kStyleBold), 26);
}

// Every pair, the slow way: the most one ASCII character adds to a run is its advance (the
// space's width, or half the size without a glyph) and the largest kern before it.
TEST(BuiltInFontSet, AsciiStepIsTheLargestAdvanceAndKernOfAnyPair) {
  for (const Font& font : fonts::fontSet().fonts) {
    std::int32_t widest = 0;
    for (char32_t c = 0; c < 0x80; ++c) {
      const GlyphMetrics* glyph = font.glyph(c);
      const std::int32_t advance = c == U' ' ? font.space : glyph ? glyph->advance : (font.size + 1) / 2;
      // The 0 stands for a character with no kern before it, such as the first in a run, so
      // negative kerns cannot pull the bound below the plain advance.
      for (char32_t left = 0; left < 0x80; ++left) widest = std::max(widest, advance + std::max(0, font.kern(left, c)));
    }
    EXPECT_EQ(font.asciiStep, widest) << "slot " << font.slot;
  }
}

}  // namespace
}  // namespace vesk::engine
