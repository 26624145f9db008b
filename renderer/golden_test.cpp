// Whole pages drawn as the reader draws them, pinned by the SHA-256 of their pictures. The
// fonts are the tests' own, so only the renderer can move these. When a picture changes on
// purpose, the test writes it as golden_<name>.pbm into its working folder for a look.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "renderer/page_renderer.h"
#include "renderer/test_fonts.h"
#include "renderer/test_pack.h"
#include "renderer/test_picture.h"
#include "base/sha256.h"

namespace vesk {
namespace {

using testing::buildPack;
using testing::DisplayList;
using testing::TestEdition;
using testing::TestImage;
using testing::TestPage;


// A cover of concentric frames, 480 × 800, and a small checkered picture, both PackBits.
std::vector<std::uint8_t> coverBits() {
  // A row of 480 pixels takes 60 bytes, the leftmost pixel in the high bit: x = 10 is bit 0x20 of
  // byte 1.
  std::vector<std::uint8_t> bits(60 * 800, 0);
  for (std::int32_t y = 0; y < testing::kScreenHeight; ++y) {
    for (std::int32_t x = 0; x < testing::kScreenWidth; ++x) {
      // Pixels at the same distance from their nearest edge form a frame: distances 0 to 3 are
      // set, 4 to 23 clear, 24 to 27 set again.
      const std::int32_t edge = std::min(std::min(x, testing::kScreenWidth - 1 - x), std::min(y, testing::kScreenHeight - 1 - y));
      if (edge % 24 < 4) bits[static_cast<std::size_t>(y * 60 + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  return bits;
}

std::vector<std::uint8_t> checkerBits() {
  std::vector<std::uint8_t> bits(25 * 120, 0);
  for (std::int32_t y = 0; y < 120; ++y) {
    for (std::int32_t x = 0; x < 200; ++x) {
      // The 10-pixel squares end inside bytes: on the top row x = 0 to 9 are set, which fills byte
      // 0 and the two high bits of byte 1.
      if ((x / 10 + y / 10) % 2 == 0) bits[static_cast<std::size_t>(y * 25 + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  return bits;
}

TestEdition goldenBook() {
  TestEdition e;
  e.chapters = {{"Chapter One: The Long Title That Runs Past The Page Numbers And Must Be Cut", 0}};
  // The display lists below name pictures by their place here, 0 for the cover and 1 for the
  // checkers, so a change of order changes the pages.
  e.images = {TestImage{480, 800, 1, 1, testing::packBits(coverBits())}, TestImage{200, 120, 1, 8, testing::packBits(checkerBits())}};
  e.linkCount = 1;
  TestPage cover;
  cover.flags = 6;
  cover.displayList = DisplayList().image(0, 0, 0).end();

  TestPage text;
  text.start = 1;
  DisplayList lines;
  lines.text(28, 70, 2, "Chapter One", 5);
  // The dash, quotes, ligature and accented letter take several bytes each in UTF-8, so these
  // lines have more bytes than characters.
  const char* body[] = {"It was a bright cold day in April, and the", "clocks were striking thirteen. Winston kept",
                        "his chin nuzzled into his breast in an effort", "to escape the vile wind \xE2\x80\x94 \xE2\x80\x9Cquick\xE2\x80\x9D,",
                        "he thought; the \xEF\xAC\x81rst caf\xC3\xA9 was shut."};
  // Baselines run from 120 to 208 in steps of 22. Line i widens its first i spaces by a pixel, so
  // the lines cover zero to four wide spaces.
  for (int i = 0; i < 5; ++i) {
    lines.text(28, static_cast<std::int16_t>(120 + 22 * i), 0, body[i], 4, static_cast<std::uint8_t>(i), {{2, -1}, {7, 1}});
  }
  // The rule spans the text area: 28 + 424 = 452, which leaves 28 on the right.
  lines.rule(28, 240, 424, 1);
  text.links = {{28, 108, 60, 16, 1, 0}};
  text.displayList = lines.end();

  TestPage image;
  image.flags = 2;
  image.start = 2;
  // A left of 140 centres the 200-pixel picture on the 480-pixel screen; it ends at row 320, 30
  // above the caption's baseline.
  image.displayList = DisplayList().image(140, 200, 1).text(140, 350, 0, "Figure 1. A checkered field.").end();

  TestPage note;
  note.displayList = DisplayList().text(28, 60, 0, "1. A note, set on a page of its own.").text(28, 82, 0, "Its second line.").end();

  for (auto& l : e.layouts) {
    l.pages = {cover, text, image};
    l.chapterStarts = {0};
    // One group with one page, which makes it page 0 when the test asks for notes.
    l.noteGroups = {{note}};
  }
  return e;
}

void writePbm(const std::string& name, const std::vector<std::uint8_t>& picture) {
  std::ofstream out("golden_" + name + ".pbm", std::ios::binary);
  // P4 wants rows packed into whole bytes, and 480 pixels fill 60 exactly, so the picture can
  // follow the header unchanged. Binary mode keeps its bytes from being translated as line ends.
  out << "P4\n" << testing::kScreenWidth << " " << testing::kScreenHeight << "\n";
  out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
}

TEST(Golden, PagesMatchTheirPictures) {
  const std::vector<std::uint8_t> pack = buildPack(goldenBook());
  MemorySource source(pack.data(), static_cast<std::uint32_t>(pack.size()));
  PackReader reader;
  ASSERT_EQ(reader.open(&source, 16, 2), kPackOpen);
  struct Case {
    const char* name;
    std::int32_t page;
    bool notes;
    const char* sha256;
  };
  const Case cases[] = {
      {"cover", 0, false, "2b7fe0a83d91ca6d9b1499da3245e7161c7da9219944ac14df92574e1fca1332"},
      {"text", 1, false, "0368406091d3afe71c3e318855db59005ea0339030e8dc9073acce905cd9b541"},
      {"image", 2, false, "5778e1be7e63cc29bd4cf7d8a0c473aac1de8118ca25673c135de8bbbb6742cf"},
      {"note", 0, true, "8afc55771246b4a69c0a9aab3b7fd0734e8f826fab9e0c1aa1b47485c9f3cdc6"},
  };
  for (const Case& c : cases) {
    // Each page starts from a fresh striped buffer, so a pixel the renderer leaves untouched shows
    // in the hash instead of passing for a blank one, and nothing carries over from the page
    // before.
    std::vector<std::uint8_t> picture(60 * 800, 0xAA);
    // A failed render ends the test, since its picture would mean nothing. The hash check below
    // only records its failure, so one run can write the pictures of several changed pages.
    ASSERT_EQ(renderPage(reader, testing::testFonts(), 0, c.page, c.notes, true, picture.data(),
                         static_cast<std::uint32_t>(picture.size())),
              kRenderDrawn)
        << c.name;
    const std::string hash = sha256Hex(picture);
    if (hash != c.sha256) writePbm(c.name, picture);
    EXPECT_EQ(hash, c.sha256) << c.name << ": see golden_" << c.name << ".pbm";
  }
}

}  // namespace
}  // namespace vesk
