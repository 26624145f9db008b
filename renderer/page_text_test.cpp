/*
 * Checks how a display list turns into plain text and into a weight, on byte lists built with
 * DisplayList and measured with the made-up glyphs of testFonts. viewOf wraps a list in a
 * PageView, which textOf hands to pageText and the weight test to pageWeight. Run positions are
 * computed from glyph advances, so gaps are exact to the pixel: between two runs in slot 0, 2
 * pixels make a space and 1 does not.
 */
#include "renderer/page_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/glyph.h"
#include "renderer/test_fonts.h"
#include "renderer/test_pack.h"

namespace vesk {
namespace {

using testing::DisplayList;
using testing::testFonts;

// The view points into list, so the list must outlive it. links sets the count alone, with no
// areas behind it.
PageView viewOf(const std::vector<std::uint8_t>& list, std::uint8_t links = 0) {
  PageView view;
  view.displayList = list.data();
  view.displayListLength = static_cast<std::uint16_t>(list.size());
  view.linkAreaCount = links;
  return view;
}

std::string textOf(const std::vector<std::uint8_t>& list, std::uint32_t size = 256) {
  // Filled with '#' so that a missing terminator shows. The extra byte keeps buffer[n] in range
  // even when n equals size.
  std::vector<char> buffer(size + 1, '#');
  const std::uint32_t n = pageText(viewOf(list), testFonts(), buffer.data(), size);
  EXPECT_EQ(buffer[n], '\0');
  return std::string(buffer.data(), n);
}

TEST(PageText, JoinsRunsAsTheyStandOnThePage) {
  // 'a' is 97, so its glyph is 4 + 97 % 4 = 5 wide with advance 6; 'b' has advance 7, and ab is
  // 13. The first run ends at 23: a start at 24 joins, one at 25 gives a space.
  const std::int32_t ab = glyphAdvance(testFonts(), 0, 'a') + glyphAdvance(testFonts(), 0, 'b');
  struct Case {
    const char* name;
    std::vector<std::uint8_t> list;
    const char* text;
  };
  // U+E000 has an entry in the test forms and becomes two characters; the entry for U+E001 is
  // null, so its bytes come out as they are.
  const Case cases[] = {
      {"same line, touching", DisplayList().text(10, 100, 0, "ab").text(static_cast<std::int16_t>(10 + ab + 1), 102, 0, "cd").end(), "abcd"},
      {"same line, with a gap", DisplayList().text(10, 100, 0, "ab").text(static_cast<std::int16_t>(10 + ab + 2), 102, 0, "cd").end(), "ab cd"},
      {"next line", DisplayList().text(10, 100, 0, "ab").text(10, 140, 0, "cd").end(), "ab\ncd"},
      {"a superscript above the line stays on it", DisplayList().text(10, 100, 0, "ab").text(60, 75, 0, "1").end(), "ab 1"},
      {"a line that opens with a superscript reads as one",
       DisplayList().text(10, 92, 0, "1").text(40, 100, 0, "ab").text(10, 140, 0, "cd").end(), "1 ab\ncd"},
      {"a next line to the right of the last is a line of its own",
       DisplayList().text(10, 100, 0, "ab").text(static_cast<std::int16_t>(10 + ab + 2), 140, 0, "cd").end(), "ab\ncd"},
      {"rules and images are passed over", DisplayList().rule(0, 0, 5, 5).image(0, 0, 0).text(0, 20, 0, "x").end(), "x"},
      {"ligatures and forms are spelt out",
       DisplayList().text(0, 20, 0, "\xEF\xAC\x81" "x\xEF\xAC\x84").text(0, 60, 54, "\xEE\x80\x80\xEE\x80\x81").end(),
       "fixffl\n\xE0\xBD\x80\xE0\xBE\xB1\xEE\x80\x81"},
      {"an unknown opcode ends the walk", [] { auto b = DisplayList().text(0, 20, 0, "a").bytes(); b.push_back(7); b.push_back(0); return b; }(), "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(textOf(c.list), c.text) << c.name;
}

TEST(PageText, MeasuresEachRunWithThePenThePageIsDrawnWith) {
  const FontTable& fonts = testFonts();
  const auto advance = [&](const char* text) {
    std::int32_t sum = 0;
    for (const char* c = text; *c != 0; ++c) sum += *c == ' ' ? 0 : glyphAdvance(fonts, 0, static_cast<std::uint8_t>(*c));
    return sum;
  };
  ASSERT_GT(fonts.slots[0].space, 2);  // a tight line's spaces are narrower than the slot's own
  struct Case {
    const char* name;
    std::vector<std::uint8_t> list;
    const char* text;
  };
  // In the first case two spaces of 2 pixels make 4, and the next run starts 3 pixels after them.
  // Measured with the slot's own 4-pixel spaces, the pen would stand 1 pixel past that start and
  // the gap would be lost. Kern offsets count bytes: 3 is the second Tibetan letter.
  const Case cases[] = {
      {"narrow justified spaces leave a gap before the next run",
       DisplayList().text(10, 100, 0, "a b c.", 2).text(static_cast<std::int16_t>(10 + advance("abc.") + 4 + 3), 100, 0, "It").end(),
       "a b c. It"},
      {"wide spaces take their extra pixel",
       DisplayList().text(10, 100, 0, "a b", 2, 1).text(static_cast<std::int16_t>(10 + advance("ab") + 3 + 1), 100, 0, "c").end(),
       "a bc"},
      {"negative kerning ends the run early",
       DisplayList().text(10, 100, 0, "is", 4, 0, {{1, -3}}).text(static_cast<std::int16_t>(10 + advance("is")), 100, 0, "not").end(),
       "is not"},
      {"a kern half a space wide is a space of its own width",
       DisplayList().text(10, 100, 0, "1234", 4, 0, {{1, 2}}).end(), "1 234"},
      {"a kern of one pixel is the pair's",
       DisplayList().text(10, 100, 0, "AV", 4, 0, {{1, 1}}).end(), "AV"},
      {"a kern after a space adds none",
       DisplayList().text(10, 100, 0, "a b", 4, 0, {{2, 3}}).end(), "a b"},
      {"a Tibetan line's justification is no space",
       DisplayList().text(10, 100, 54, "\xE0\xBD\x80\xE0\xBD\x81", 4, 0, {{3, 6}}).end(), "\xE0\xBD\x80\xE0\xBD\x81"},
  };
  for (const Case& c : cases) EXPECT_EQ(textOf(c.list), c.text) << c.name;
}

TEST(PageText, WritesWholePiecesOnlyAndStopsAtTheFirstThatDoesNotFit) {
  // The whole text is 7 bytes, so 8 is the smallest size that holds it with its terminator.
  const auto list = DisplayList().text(0, 20, 0, "\xEF\xAC\x81rst").text(0, 60, 0, "a").end();  // fi ligature, r, s, t
  EXPECT_EQ(textOf(list, 5), "firs");
  EXPECT_EQ(textOf(list, 2), "");  // "fi" needs three bytes with its terminator; nothing after it is written
  EXPECT_EQ(textOf(list, 6), "first");  // the line feed needs two bytes free
  EXPECT_EQ(textOf(list, 7), "first\n");
  EXPECT_EQ(textOf(list, 8), "first\na");
  char untouched = '#';
  EXPECT_EQ(pageText(viewOf(list), testFonts(), &untouched, 0), 0u);
  EXPECT_EQ(untouched, '#');
}

TEST(PageWeight, CountsLinksStyledRunsAndCharactersOutsideAscii) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> list;
    std::uint8_t links;
    std::uint32_t weight;
  };
  // Slot 1 adds 4 for its run; slots 0, 4 and 41 add nothing. In the last case pop_back cuts off
  // the second run's kern adjustment, so the 4 comes from the first run alone.
  const Case cases[] = {
      {"a link and a bold run of \xE2\x80\x9Cok\xE2\x80\x9D", DisplayList().text(0, 20, 2, "\xE2\x80\x9Cok\xE2\x80\x9D").end(), 1, 26},
      {"plain ASCII in a regular slot", DisplayList().text(0, 20, 0, "plain").end(), 0, 0},
      {"dashes, Latin-1 and beyond", DisplayList().text(0, 20, 4, "\xE2\x80\x94\xC3\xA9\xC4\x80").end(), 0, 2 + 2 + 6},
      {"styled auxiliary slots count nothing", DisplayList().text(0, 20, 41, "a").text(0, 20, 1, "a").end(), 0, 4},
      {"a malformed run stops the count",
       [] { auto b = DisplayList().text(0, 20, 1, "a").text(0, 20, 1, "b", 4, 0, {{0, 1}}).bytes(); b.pop_back(); return b; }(), 0, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(pageWeight(viewOf(c.list, c.links)), c.weight) << c.name;
}

}  // namespace
}  // namespace vesk
