#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::testing {

// Display lists byte by byte, as the layout writes them.
class DisplayList {
 public:
  struct Kern {
    std::uint8_t offset;
    std::int8_t adjustment;
  };
  DisplayList& text(std::int16_t x, std::int16_t y, std::uint8_t slot, const std::string& text,
                    std::uint8_t spaceAdvance = 4, std::uint8_t wideSpaces = 0, std::vector<Kern> kerning = {});
  DisplayList& rule(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint8_t height);
  DisplayList& image(std::int16_t x, std::int16_t y, std::uint16_t index);
  // Ends the list with its zero byte.
  std::vector<std::uint8_t> end() const;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

struct TestLinkArea {
  std::uint16_t x = 0, y = 0, width = 1, height = 1;
  std::uint8_t kind = 1;
  std::uint16_t link = 0;
};

struct TestPage {
  std::uint16_t flags = 0;
  std::uint16_t chapter = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::vector<TestLinkArea> links;
  std::uint32_t paragraphs = 0;  // entries of zeros
  std::vector<std::uint8_t> displayList = {0};
};

struct TestLayout {
  std::uint8_t fontFamily = 0;
  std::uint8_t sizeStep = 1;
  std::uint8_t bodySize = 17;
  std::vector<TestPage> pages = {TestPage{}};
  std::vector<std::uint32_t> chapterStarts;  // one per chapter; missing ones are 0
  std::vector<std::vector<TestPage>> noteGroups;  // one per note
};

struct TestImage {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t encoding = 0;
  std::uint8_t role = 0;
  std::vector<std::uint8_t> data;
};

struct TestChapter {
  std::string title;
  std::uint64_t start = 0;
};

struct TestText {
  std::uint64_t key = 0;
  std::string text;  // one chunk, at most 2048 bytes
};

// A pack in memory: everything a reader checks is filled in consistently, so a test changes
// only what it is about.
struct TestEdition {
  std::uint16_t version = 4;
  std::uint16_t screenFamily = 2;
  std::uint16_t screenWidth = 480;
  std::uint16_t screenHeight = 800;
  std::uint16_t fontSetRevision = 16;
  std::string title = "A Test Book";
  std::string authors = "A. Writer";
  std::uint8_t footerStyle = 0;
  std::uint8_t margins[4] = {};
  std::uint16_t coverIcon = 0xFFFF;
  std::uint16_t coverThumbnailPlusOne = 0;
  std::uint16_t contentsCount = 0;  // entries of zeros
  std::vector<TestChapter> chapters;
  std::uint32_t linkCount = 0;  // entries of kind 1
  std::vector<TestImage> images;
  std::vector<TestText> text;
  std::vector<TestLayout> layouts = std::vector<TestLayout>(3);
};

std::vector<std::uint8_t> buildPack(const TestEdition& edition);

// PackBits of raw bytes, in runs and literals.
std::vector<std::uint8_t> packBits(const std::vector<std::uint8_t>& raw);

}  // namespace vesk::testing
