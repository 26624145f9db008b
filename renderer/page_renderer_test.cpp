/*
 * Draws display lists from packs built in memory and compares the pixels with a picture made in a
 * simpler way. Text runs are checked against single glyphs placed at computed pens, PackBits
 * images against raw ones, and shortened text against its parts drawn separately. OpenPack carries
 * each list through a real pack and reader, so the page lookup is exercised along with drawPage.
 * Damaged lists must fail and still keep what was drawn before the fault.
 */
#include "renderer/page_renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "renderer/test_fonts.h"
#include "renderer/test_pack.h"
#include "renderer/test_picture.h"
#include "renderer/text_drawing.h"

namespace vesk {
namespace {

using testing::buildPack;
using testing::DisplayList;
using testing::TestEdition;
using testing::TestImage;
using testing::TestPage;
using testing::testFonts;

using Picture = testing::TestPicture;

// A pack whose layout 0 has one body page per display list.
struct OpenPack {
  // The order of these members matters: source points into bytes, so bytes must be built first and
  // destroyed last. The reader is opened on the address of source, so the object has to stay where
  // it was made.
  std::vector<std::uint8_t> bytes;
  MemorySource source;
  PackReader reader;

  explicit OpenPack(TestEdition e) : bytes(buildPack(e)), source(bytes.data(), static_cast<std::uint32_t>(bytes.size())) {
    // googletest's ASSERT macros can't be used in a constructor, so a failed open is recorded and
    // the test goes on.
    EXPECT_EQ(reader.open(&source, 16, 0), kPackOpen);
  }
  // Gives each layout the same pages, with page i showing lists[i].
  static TestEdition withPages(const std::vector<std::vector<std::uint8_t>>& lists) {
    TestEdition e;
    for (auto& l : e.layouts) {
      l.pages.clear();
      for (const auto& list : lists) {
        TestPage page;
        page.displayList = list;
        l.pages.push_back(page);
      }
    }
    return e;
  }
  // False can mean either that the reader refused the page or that its list failed to draw.
  bool draw(std::uint32_t page, Picture& picture) {
    PageView view;
    return reader.bodyPage(0, page, view) && drawPage(picture.bitmap, reader, testFonts(), view);
  }
};

// Draws glyphs one by one at the given pens: what a run must come to.
Picture expectedGlyphs(std::uint32_t slot, const std::vector<std::pair<std::uint32_t, std::int32_t>>& glyphs, std::int32_t y) {
  Picture p;
  for (auto [cp, pen] : glyphs) drawGlyph(p.bitmap, glyph(testFonts(), slot, cp), pen, y);
  return p;
}

// Advances come from slot 0 of the test fonts, the slot expectedGlyphs is called with below.
std::int32_t advance(std::uint32_t cp) { return glyphAdvance(testFonts(), 0, cp); }

TEST(PageRenderer, DrawsRunsWithKerningAndWideSpaces) {
  const std::int32_t a = advance('a'), b = advance('b'), c = advance('c');
  struct Case {
    const char* name;
    std::vector<std::uint8_t> list;
    std::vector<std::pair<std::uint32_t, std::int32_t>> glyphs;  // code point, pen
  };
  // Kerning moves the pen for good: pairs (1, 2), (1, 3) and (2, -1) put b 5 pixels further right
  // and c 5 - 1 = 4. With a space of 6 and a wide count of 1, the first space is 7 wide and the
  // second 6. The box for a missing character is 9 wide, which puts the next glyph at 19. Some
  // strings are split in two because a hex escape would otherwise swallow the following letter a
  // or b as another digit.
  const Case cases[] = {
      {"plain", DisplayList().text(10, 50, 0, "abcd").end(), {{'a', 10}, {'b', 10 + a}, {'c', 10 + a + b}, {'d', 10 + a + b + c}}},
      {"pair (3, -1) moves the glyph at byte 3",
       DisplayList().text(10, 50, 0, "abcd", 4, 0, {{3, -1}}).end(),
       {{'a', 10}, {'b', 10 + a}, {'c', 10 + a + b}, {'d', 10 + a + b + c - 1}}},
      {"pairs at one offset add up; smaller ones are passed over",
       DisplayList().text(10, 50, 0, "abc", 4, 0, {{1, 2}, {1, 3}, {2, -1}}).end(),
       {{'a', 10}, {'b', 10 + a + 5}, {'c', 10 + a + b + 4}}},
      {"a pair inside a character has no effect",
       DisplayList().text(10, 50, 0, "a\xC3\xA9" "b", 4, 0, {{2, 5}}).end(),
       {{'a', 10}, {0xE9, 10 + a}, {'b', 10 + a + advance(0xE9)}}},
      {"the first spaces up to the wide count are one pixel wider",
       DisplayList().text(10, 50, 0, "a b c", 6, 1).end(),
       {{'a', 10}, {'b', 10 + a + 7}, {'c', 10 + a + 7 + b + 6}}},
      {"an empty slot draws in slot 0", DisplayList().text(10, 50, 30, "ab").end(), {{'a', 10}, {'b', 10 + a}}},
      {"a zero byte ends the run", DisplayList().text(10, 50, 0, std::string("a\0b", 3)).end(), {{'a', 10}}},
      {"a character no slot has is the box",
       DisplayList().text(10, 50, 0, "\xF0\x9F\x98\x80" "a").end(), {{0x1F600, 10}, {'a', 19}}},
  };
  for (const Case& c : cases) {
    OpenPack pack(OpenPack::withPages({c.list}));
    Picture drawn;
    ASSERT_TRUE(pack.draw(0, drawn)) << c.name;
    // Compares the whole pictures, so a stray pixel anywhere fails the case too.
    EXPECT_EQ(drawn.bytes, expectedGlyphs(0, c.glyphs, 50).bytes) << c.name;
  }
}

TEST(PageRenderer, FailsDamagedListsKeepingWhatWasDrawn) {
  // Put in front of each fault as a witness. It covers columns 0 to 7 of row 0, and its last pixel
  // is the one looked at.
  const auto rule = DisplayList().rule(0, 0, 8, 1);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> list;
    bool drawn;
    bool ruleStays;
  };
  // Drops the last n bytes and ends the list in 0 again: the operation before it is cut.
  auto cut = [](const std::vector<std::uint8_t>& bytes, std::size_t n) {
    // The added 0 takes back one of the dropped bytes, so n must be at least 2 for the operation
    // to be short. The rule case drops 2 of 8 bytes and ends with 7, one too few.
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(n));
    out.push_back(0);
    return out;
  };
  // A fault that belongs to one operation fails the list, but an image that the pack doesn't have
  // is skipped, so the last row expects true.
  const Case cases[] = {
      {"rules and an end", rule.end(), true, true},
      {"font slot 60", DisplayList(rule).text(0, 20, 60, "a").end(), false, true},
      {"unknown opcode", [&] { auto b = rule.bytes(); b.push_back(9); b.push_back(0); return b; }(), false, true},
      {"no end byte", DisplayList(rule).rule(0, 5, 3, 0).bytes(), false, true},
      {"text cut", cut(DisplayList(rule).text(0, 20, 0, "abc").bytes(), 3), false, true},
      {"kerning pairs cut", cut(DisplayList(rule).text(0, 20, 0, "abc", 4, 0, {{1, 1}}).bytes(), 2), false, true},
      {"rule cut", cut(DisplayList(rule).rule(0, 5, 3, 3).bytes(), 2), false, true},
      {"image cut", cut(DisplayList(rule).image(0, 5, 0).bytes(), 2), false, true},
      {"a missing image does not fail the page", DisplayList(rule).image(0, 5, 7).end(), true, true},
  };
  for (const Case& c : cases) {
    OpenPack pack(OpenPack::withPages({c.list}));
    Picture drawn;
    EXPECT_EQ(pack.draw(0, drawn), c.drawn) << c.name;
    EXPECT_EQ(drawn.at(7, 0), c.ruleStays) << c.name;
  }
}

TEST(PageRenderer, DrawsRawAndPackBitsImagesAlike) {
  // A 20 × 6 image with a diagonal and a full row.
  std::vector<std::uint8_t> raw(3 * 6, 0);
  // A row of 20 pixels takes 3 bytes, with the leftmost pixel in the highest bit. Row r sets
  // column r.
  for (int r = 0; r < 6; ++r) raw[static_cast<std::size_t>(r * 3 + r / 8)] |= static_cast<std::uint8_t>(0x80 >> (r % 8));
  // Bytes 15 to 17 are row 5. 0xF0 fills only the first four bits of the third byte, which makes 8
  // + 8 + 4 = 20 columns and leaves the padding clear.
  raw[15] = raw[16] = 0xFF;
  raw[17] = 0xF0;
  TestEdition e = OpenPack::withPages({DisplayList().image(-3, 40, 0).end(), DisplayList().image(-3, 40, 1).end(),
                                       DisplayList().image(470, 795, 1).end(), DisplayList().image(0, 0, 2).end()});
  auto packed = testing::packBits(raw);
  // The first 9 bytes are three whole rows out of six, so unpacking runs out of data on a row
  // boundary.
  auto shortPacked = testing::packBits(std::vector<std::uint8_t>(raw.begin(), raw.begin() + 9));
  e.images = {TestImage{20, 6, 0, 8, raw}, TestImage{20, 6, 1, 8, packed}, TestImage{20, 6, 1, 8, shortPacked}};
  OpenPack pack(e);

  Picture rawPicture, packedPicture, clipped, shortPicture;
  ASSERT_TRUE(pack.draw(0, rawPicture));
  ASSERT_TRUE(pack.draw(1, packedPicture));
  EXPECT_EQ(rawPicture.bytes, packedPicture.bytes);
  // The image stands at x = -3, so its column 3 falls on picture column 0, and its row 3 on 40 +
  // 3.
  EXPECT_TRUE(rawPicture.at(0, 43));   // the diagonal's pixel of row 3, 3 columns left
  EXPECT_FALSE(rawPicture.at(1, 43));
  EXPECT_TRUE(rawPicture.at(16, 45));  // the full last row, clipped on the left
  EXPECT_FALSE(rawPicture.at(17, 45));  // only 20 columns, 3 of them off the picture

  ASSERT_TRUE(pack.draw(2, clipped));  // clipped at the right and bottom edges
  // The image's top-left pixel is the start of the diagonal, so it shows even with the rest cut
  // off.
  EXPECT_TRUE(clipped.at(470, 795));

  PackReader& reader = pack.reader;
  Picture direct;
  // Calls drawImage directly because drawPage ignores its result and would report success.
  EXPECT_FALSE(drawImage(reader, direct.bitmap, 2, 0, 0));  // data ends after three rows
  EXPECT_TRUE(direct.at(2, 2));                              // the rows already drawn stay
  // The pack has images 0 to 2, so 3 is the first index past them.
  EXPECT_FALSE(drawImage(reader, direct.bitmap, 3, 0, 0));
}

TEST(PageRenderer, CutsTextThatDoesNotFitWithAnEllipsis) {
  const FontTable& fonts = testFonts();
  const std::string text = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo";
  // Makes sure the text is really too wide, or the test would not reach the cut.
  ASSERT_GT(textWidth(fonts, 0, text.data(), static_cast<std::uint32_t>(text.size())), 100);
  // The longest start that fits beside "…", trailing spaces dropped: "aaaa bbbb cccc" plus the space is
  // measured here by the same rule the renderer states.
  const std::int32_t ellipsis = glyphAdvance(fonts, 0, 0x2026);
  std::size_t keep = 0;
  std::int32_t width = 0;
  // The text is plain ASCII, so each byte is a code point by itself. The ellipsis is counted in at
  // each step, since a prefix is useful only if "…" still fits after it.
  for (std::size_t i = 0; i < text.size(); ++i) {
    width += glyphAdvance(fonts, 0, static_cast<std::uint8_t>(text[i]));
    if (width + ellipsis > 100) break;
    keep = i + 1;
  }
  while (keep > 0 && text[keep - 1] == ' ') --keep;
  ASSERT_LT(keep, text.size());

  Picture fitted, expected;
  drawTextFit(fitted.bitmap, fonts, 0, 5, 30, text.c_str(), 100);
  // drawText returns the pen after the last glyph, which is where the ellipsis must begin. The
  // three bytes drawn there are U+2026 in UTF-8.
  const std::int32_t after = drawText(expected.bitmap, fonts, 0, 5, 30, text.data(), static_cast<std::uint32_t>(keep));
  drawText(expected.bitmap, fonts, 0, after, 30, "\xE2\x80\xA6", 3);
  EXPECT_EQ(fitted.bytes, expected.bytes);

  // Text that fits must come out exactly as drawText sets it, with no ellipsis.
  Picture whole, plain;
  drawTextFit(whole.bitmap, fonts, 0, 5, 30, "abc", 100);
  drawText(plain.bitmap, fonts, 0, 5, 30, "abc", 3);
  EXPECT_EQ(whole.bytes, plain.bytes);
}

}  // namespace
}  // namespace vesk
