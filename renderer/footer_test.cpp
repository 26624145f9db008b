/*
 * Checks where the footer goes and which pixels it sets, on packs built in memory. twoChapters
 * supplies the editions, Book opens the pack and draws one page's footer onto a fresh picture, and
 * the tests compare the result with a picture made by the text functions or go through it pixel by
 * pixel. The expected numbers rest on a 480 by 800 screen with the model's side margins of 28.
 */
#include "renderer/footer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "renderer/glyph.h"
#include "renderer/test_fonts.h"
#include "renderer/test_pack.h"
#include "renderer/test_picture.h"
#include "renderer/text_drawing.h"

namespace vesk {
namespace {

using testing::buildPack;
using testing::TestEdition;
using testing::TestPage;
using testing::testFonts;

const ReaderModel& x4() { return *profileFamily(2); }

using Picture = testing::TestPicture;

// The members are built in the order declared and each needs the one before: source takes the
// address and size of bytes, and reader opens source. The checks are EXPECTs because gtest's
// ASSERT macros work neither in constructors nor in functions that return a value.
struct Book {
  std::vector<std::uint8_t> bytes;
  MemorySource source;
  PackReader reader;
  explicit Book(const TestEdition& e) : bytes(buildPack(e)), source(bytes.data(), static_cast<std::uint32_t>(bytes.size())) {
    EXPECT_EQ(reader.open(&source, 16, 0), kPackOpen);
  }
  Picture footer(std::uint32_t page) {
    Picture p;
    PageView view;
    EXPECT_TRUE(reader.bodyPage(0, page, view));
    drawFooter(p.bitmap, reader, testFonts(), 0, page, view, x4());
    return p;
  }
};

// A layout of `pages` pages in two chapters: "Intro" on pages 0 to 9, "Main" from page 10.
TestEdition twoChapters(std::uint32_t pages, std::uint8_t style) {
  TestEdition e;
  e.footerStyle = style;
  e.chapters = {{"Intro", 0}, {"Main", 1}};
  for (auto& l : e.layouts) {
    l.pages.assign(pages, TestPage{});
    // The second chapter has pages only when pages is above 10, as with the 15 and 100 used below.
    for (std::uint32_t p = 10; p < pages; ++p) l.pages[p].chapter = 1;
    l.chapterStarts = {0, 10};
  }
  return e;
}

TEST(Footer, GeometryTakesThePacksMarginsOrTheModels) {
  struct Case {
    std::uint8_t margins[4];
    FooterGeometry expected;
  };
  // The footer's top is 772 less the bottom margin and its baseline lies 20 lower, so a bottom of
  // 16 gives 756 and 776. One non-zero margin is enough to take all four from the pack, zeros
  // included.
  const Case cases[] = {
      {{0, 0, 0, 0}, {28, 28, 32, 20, 752, 772}},
      {{10, 12, 14, 16}, {10, 12, 14, 16, 756, 776}},
      {{0, 0, 0, 30}, {0, 0, 0, 30, 742, 762}},   // only a bottom margin: the others are 0
      {{0, 5, 0, 0}, {0, 5, 0, 0, 772, 792}},
  };
  for (const Case& c : cases) {
    TestEdition e;
    std::memcpy(e.margins, c.margins, 4);
    Book book(e);
    const FooterGeometry g = footerGeometry(book.reader, x4());
    EXPECT_EQ(g.left, c.expected.left);
    EXPECT_EQ(g.right, c.expected.right);
    EXPECT_EQ(g.top, c.expected.top);
    EXPECT_EQ(g.bottom, c.expected.bottom);
    EXPECT_EQ(g.footerTop, c.expected.footerTop);
    EXPECT_EQ(g.footerBaseline, c.expected.footerBaseline);
  }
}

TEST(Footer, PageNumbersCountWithinTheChapterAtTheRightMargin) {
  Book book(twoChapters(15, 0));
  const FontTable& fonts = testFonts();
  Picture expected;
  // Page 12 is the third of the chapter's pages 10 to 14, hence "3 / 5".
  const std::int32_t width = textWidth(fonts, kFooterSlot, "3 / 5", 5);
  drawText(expected.bitmap, fonts, kFooterSlot, 480 - 28 - width, 772, "3 / 5", 5);
  // The title gets what the numbers leave: the screen less both margins, the numbers' width and a
  // gap of 16.
  drawTextFit(expected.bitmap, fonts, kFooterSlot, 28, 772, "Main", 480 - 28 - width - 16 - 28);
  EXPECT_EQ(book.footer(12).bytes, expected.bytes);
}

TEST(Footer, ProgressBarGrowsFromNothingToTheFullWidth) {
  Book book(twoChapters(100, 1));
  // Title ascent 9 in the test fonts: the baseline stays at 772, the bar's top at 752 + 3.
  const std::int32_t barTop = 755, left = 28, right = 480 - 28;
  // The bar measures the whole layout, not the chapter: page 33 of 0 to 99 gives 424 * 33 / 99,
  // cut to 141, although its chapter starts at page 10.
  for (const auto& [page, barWidth] : {std::pair{0u, 0}, std::pair{99u, right - left}, std::pair{33u, (right - left) / 3}}) {
    const Picture p = book.footer(page);
    for (std::int32_t x = 0; x < 480; ++x) {
      const bool inBar = x >= left && x < left + barWidth;
      EXPECT_EQ(p.at(x, barTop), inBar) << page << " " << x;
      EXPECT_EQ(p.at(x, barTop + 1), x >= left && x < right) << page << " " << x;  // the hairline
      EXPECT_EQ(p.at(x, barTop + 2), inBar) << page << " " << x;
    }
  }
}

TEST(Footer, NothingForPagesWithoutFooterOrStyleNone) {
  TestEdition noFooterPage = twoChapters(15, 0);
  for (auto& l : noFooterPage.layouts) l.pages[0].flags = 6;
  Book cover(noFooterPage);
  Book none(twoChapters(15, 2));
  const Picture blank;
  EXPECT_EQ(cover.footer(0).bytes, blank.bytes);
  // Page 1 of the same book keeps its default flags and must draw something, which ties the blank
  // page 0 to its own flags.
  EXPECT_NE(cover.footer(1).bytes, blank.bytes);
  EXPECT_EQ(none.footer(3).bytes, blank.bytes);
}

TEST(Footer, WithoutChaptersNumbersRunOverTheWholeLayout) {
  TestEdition e;
  for (auto& l : e.layouts) l.pages.assign(7, TestPage{});
  Book book(e);
  Picture expected;
  const std::int32_t width = textWidth(testFonts(), kFooterSlot, "5 / 7", 5);
  // Page 4 counts as 5 because numbers start at 1; 452 is 480 - 28, and no title is expected.
  drawText(expected.bitmap, testFonts(), kFooterSlot, 452 - width, 772, "5 / 7", 5);
  EXPECT_EQ(book.footer(4).bytes, expected.bytes);
}

}  // namespace
}  // namespace vesk
