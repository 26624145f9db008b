#include "renderer/vesk_pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "renderer/test_pack.h"
#include "base/little_endian.h"

namespace vesk {
namespace {

using testing::buildPack;
using testing::DisplayList;
using testing::TestEdition;
using testing::TestPage;

constexpr std::uint32_t kPictureBytes = 60 * 800;

// Three body pages (a cover with flags 6, two text pages) and one note of two pages.
TestEdition smallBook(const std::string& word = "alpha") {
  TestEdition e;
  e.chapters = {{"One", 0}};
  for (auto& l : e.layouts) {
    TestPage cover;
    cover.flags = 6;
    cover.displayList = DisplayList().rule(0, 0, 480, 200).end();
    TestPage first, second, note;
    first.start = 100;
    first.displayList = DisplayList().text(28, 60, 0, word).end();
    second.start = 200;
    second.displayList = DisplayList().text(28, 60, 0, "omega").end();
    note.displayList = DisplayList().text(28, 60, 0, "note").end();
    l.pages = {cover, first, second};
    l.chapterStarts = {0};
    l.noteGroups = {{note, note}};
  }
  return e;
}

class VeskPack : public ::testing::Test {
 protected:
  void SetUp() override { vesk_pack_reset(); }
  void TearDown() override { vesk_pack_reset(); }

  static std::string text(const std::vector<std::uint8_t>& pack, std::int32_t page) {
    char buffer[16384];
    const std::int32_t n = vesk_pack_page_text(pack.data(), static_cast<std::uint32_t>(pack.size()), 0, page, buffer,
                                               sizeof buffer);
    return n < 0 ? "<none>" : std::string(buffer, static_cast<std::size_t>(n));
  }
};

TEST_F(VeskPack, OpensAndTellsThePictureSize) {
  auto pack = buildPack(smallBook());
  const auto n = static_cast<std::uint32_t>(pack.size());
  std::uint32_t width = 1, height = 1;
  EXPECT_EQ(vesk_pack_open(pack.data(), n, &width, &height), 0);
  EXPECT_EQ(width, 480u);
  EXPECT_EQ(height, 800u);
  EXPECT_EQ(vesk_pack_open(pack.data(), n, nullptr, nullptr), 0);

  TestEdition x3 = smallBook();
  x3.screenFamily = 1;
  auto x3Pack = buildPack(x3);
  EXPECT_EQ(vesk_pack_open(x3Pack.data(), static_cast<std::uint32_t>(x3Pack.size()), &width, &height), 0);
  EXPECT_EQ(width, 528u);
  EXPECT_EQ(height, 792u);

  TestEdition unknown = smallBook();
  unknown.screenFamily = 9;
  auto unknownPack = buildPack(unknown);
  EXPECT_EQ(vesk_pack_open(unknownPack.data(), static_cast<std::uint32_t>(unknownPack.size()), &width, &height), 0);
  EXPECT_EQ(width, 0u);
  EXPECT_EQ(height, 0u);
  std::vector<std::uint8_t> picture(kPictureBytes);
  EXPECT_EQ(vesk_pack_render_page(unknownPack.data(), static_cast<std::uint32_t>(unknownPack.size()), 0, 1, 0, 1,
                                  picture.data(), kPictureBytes),
            -2);

  pack[0] = 'X';
  EXPECT_EQ(vesk_pack_open(pack.data(), n, &width, nullptr), 2);
  EXPECT_EQ(width, 0u);
  EXPECT_EQ(vesk_pack_open(nullptr, 5000, nullptr, nullptr), 2);
}

TEST_F(VeskPack, AnswersPagesOfAnOpenPack) {
  auto pack = buildPack(smallBook());
  const std::uint8_t* p = pack.data();
  const auto n = static_cast<std::uint32_t>(pack.size());
  EXPECT_EQ(vesk_pack_page_count(p, n, 0, 0), 3u);
  EXPECT_EQ(vesk_pack_page_count(p, n, 2, 1), 2u);
  EXPECT_EQ(vesk_pack_page_count(p, n, 3, 0), 0u);
  EXPECT_EQ(vesk_pack_page_flags(p, n, 0, 0), 6);
  EXPECT_EQ(vesk_pack_page_flags(p, n, 0, 1), 0);
  EXPECT_EQ(vesk_pack_page_flags(p, n, 0, 3), -1);
  EXPECT_EQ(vesk_pack_page_flags(p, n, 0, -1), -1);
  EXPECT_EQ(vesk_pack_page_position(p, n, 1, 2), 200u);
  EXPECT_EQ(vesk_pack_page_position(p, n, 1, 9), 0u);
  EXPECT_EQ(vesk_pack_page_for_position(p, n, 0, 250), 2u);
  EXPECT_EQ(vesk_pack_page_for_position(p, n, 0, 150), 1u);
  EXPECT_EQ(text(pack, 1), "alpha");
  EXPECT_EQ(text(pack, 7), "<none>");
  EXPECT_EQ(vesk_pack_page_weight(p, n, 0, 1), 0u);

  std::vector<std::uint8_t> picture(kPictureBytes, 0xAA);
  EXPECT_EQ(vesk_pack_render_page(p, n, 0, 0, 0, 1, picture.data(), kPictureBytes), 0);
  EXPECT_EQ(picture[0], 0xFF);                      // the cover's rule
  EXPECT_EQ(picture[kPictureBytes - 1], 0x00);      // cleared, and no footer on the cover
  EXPECT_EQ(vesk_pack_render_page(p, n, 0, 1, 1, 0, picture.data(), kPictureBytes), 0);  // note page 1
  EXPECT_EQ(vesk_pack_render_page(p, n, 0, 2, 1, 0, picture.data(), kPictureBytes), -4);
  EXPECT_EQ(vesk_pack_render_page(p, n, 0, 3, 0, 0, picture.data(), kPictureBytes), -4);
  EXPECT_EQ(vesk_pack_render_page(p, n, 5, 0, 0, 0, picture.data(), kPictureBytes), -4);
}

TEST_F(VeskPack, RefusesAShortPictureWithoutTouchingIt) {
  auto pack = buildPack(smallBook());
  std::vector<std::uint8_t> picture(kPictureBytes - 1, 0xAA);
  EXPECT_EQ(vesk_pack_render_page(pack.data(), static_cast<std::uint32_t>(pack.size()), 0, 1, 0, 1, picture.data(),
                                  kPictureBytes - 1),
            -3);
  EXPECT_EQ(picture, std::vector<std::uint8_t>(kPictureBytes - 1, 0xAA));
  EXPECT_EQ(vesk_pack_render_page(pack.data(), static_cast<std::uint32_t>(pack.size()), 0, 1, 0, 1, nullptr, 0), -3);
}

TEST_F(VeskPack, NotePagesOfALayoutWithoutNotesAreMissing) {
  TestEdition e = smallBook();
  for (auto& l : e.layouts) l.noteGroups = {{}};
  auto pack = buildPack(e);
  std::vector<std::uint8_t> picture(kPictureBytes);
  EXPECT_EQ(vesk_pack_page_count(pack.data(), static_cast<std::uint32_t>(pack.size()), 0, 1), 0u);
  EXPECT_EQ(vesk_pack_render_page(pack.data(), static_cast<std::uint32_t>(pack.size()), 0, 0, 1, 0, picture.data(),
                                  kPictureBytes),
            -4);
}

TEST_F(VeskPack, ADamagedDisplayListGivesMinusFiveAndKeepsWhatWasDrawn) {
  TestEdition e = smallBook();
  for (auto& l : e.layouts) {
    auto list = DisplayList().rule(0, 0, 8, 1).bytes();
    list.push_back(9);  // no such opcode
    list.push_back(0);
    l.pages[1].displayList = list;
  }
  auto pack = buildPack(e);
  std::vector<std::uint8_t> picture(kPictureBytes);
  EXPECT_EQ(vesk_pack_render_page(pack.data(), static_cast<std::uint32_t>(pack.size()), 0, 1, 0, 1, picture.data(),
                                  kPictureBytes),
            -5);
  EXPECT_EQ(picture[0], 0xFF);
  EXPECT_EQ(vesk_pack_render_page(pack.data(), 100, 0, 1, 0, 1, picture.data(), kPictureBytes), -1);
}

// The reader stays open while the same bytes are named: a directory damaged in place after
// the open goes unnoticed until vesk_pack_open, which always opens afresh.
TEST_F(VeskPack, KeepsThePackOpenAcrossCallsUntilOpenedAgain) {
  auto pack = buildPack(smallBook());
  const auto n = static_cast<std::uint32_t>(pack.size());
  ASSERT_EQ(vesk_pack_page_count(pack.data(), n, 0, 0), 3u);
  pack[64 + 12 + 4] = 0x01;  // NAVI's offset inside the header: a fresh open refuses it
  EXPECT_EQ(vesk_pack_page_count(pack.data(), n, 0, 0), 3u);
  EXPECT_EQ(vesk_pack_open(pack.data(), n, nullptr, nullptr), 6);
  EXPECT_EQ(vesk_pack_page_count(pack.data(), n, 0, 0), 0u);

  // After a failed open the same pointer and length are tried again, not served from the failure.
  pack[64 + 12 + 4] = static_cast<std::uint8_t>(buildPack(smallBook())[64 + 12 + 4]);
  EXPECT_EQ(vesk_pack_page_count(pack.data(), n, 0, 0), 3u);

  // Another length reopens: with one byte more the size field no longer matches.
  pack.reserve(pack.size() + 1);
  EXPECT_EQ(vesk_pack_page_count(pack.data(), n + 1, 0, 0), 0u);
}

// A pack freed and replaced by another of the same length at the same address must be read
// as the new pack, not through the old one's tables.
TEST_F(VeskPack, ANewPackAtTheSameAddressAndLengthIsOpenedAfresh) {
  const auto first = buildPack(smallBook());
  // Two body pages instead of three, the difference made up in the second page's text and
  // the chapter's title, so the two packs have one length.
  std::vector<std::uint8_t> second;
  std::string word;
  for (std::size_t length = 1; length < 200 && second.size() != first.size(); ++length) {
    for (std::size_t title = 1; title < 8 && second.size() != first.size(); ++title) {
      TestEdition e = smallBook(std::string(length, 'g'));
      e.chapters[0].title = std::string(title, 't');
      for (auto& l : e.layouts) l.pages.pop_back();
      second = buildPack(e);
      word = std::string(length, 'g');
    }
  }
  ASSERT_EQ(first.size(), second.size());

  std::vector<std::uint8_t> memory = first;
  const auto n = static_cast<std::uint32_t>(memory.size());
  EXPECT_EQ(vesk_pack_page_count(memory.data(), n, 0, 0), 3u);
  const std::uint8_t* address = memory.data();
  memory = second;  // same length: the vector keeps its buffer
  ASSERT_EQ(memory.data(), address);
  EXPECT_EQ(vesk_pack_page_count(memory.data(), n, 0, 0), 2u);
  EXPECT_EQ(text(memory, 1), word);
  EXPECT_EQ(text(memory, 2), "<none>");
}

}  // namespace
}  // namespace vesk
