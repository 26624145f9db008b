#include "engine/layout/pagination.h"

#include <gtest/gtest.h>

namespace vesk::engine::flow {
namespace {

// Builders of hand-made flows: every line is 10 pixels high.
FlowItem line(std::int32_t paragraph, std::uint16_t index, std::uint16_t count, bool keep = false,
              bool hyphenated = false) {
  FlowLine item;
  item.line.runs.push_back(TextRun{0, 0, 6, 0, 0, "text", {}});
  item.line.start = makeTextPosition(0, static_cast<std::uint32_t>(paragraph), index);
  item.line.end = item.line.start + 1;
  item.line.hyphenated = hyphenated;
  item.line.ascent = 7;
  item.line.descent = 2;
  item.lineHeight = 10;
  item.baseline = 8;
  item.paragraph = paragraph;
  item.lineIndex = index;
  item.lineCount = count;
  item.keep = keep;
  return item;
}

void paragraph(std::vector<FlowItem>& items, std::int32_t id, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) items.push_back(line(id, i, count));
}

// A one-line definition term, kept with its definition's first line.
void term(std::vector<FlowItem>& items, std::int32_t id) {
  items.push_back(line(id, 0, 1));
  std::get<FlowLine>(items.back()).keepWithNext = true;
}

FlowItem picture(std::int32_t height) { return FlowPicture{20, height, 0, makeTextPosition(0, 99, 0), 3}; }

// An item of a list that holds only a picture: space, its number on a line of its own kept
// with the picture, the picture, space.
void pictureItem(std::vector<FlowItem>& items, std::int32_t id, std::int32_t height) {
  items.push_back(FlowGap{5});
  term(items, id);
  items.push_back(picture(height));
  std::get<FlowPicture>(items.back()).holdsPlace = true;
  items.push_back(FlowGap{5});
}

// Each page as the item indices it holds, in placing order.
std::vector<std::vector<std::size_t>> pagesOf(const std::vector<FlowItem>& items, std::int32_t height) {
  std::vector<std::vector<std::size_t>> pages;
  for (const PagePlacement& page : paginate(items, height)) {
    pages.emplace_back();
    for (const auto& [index, y] : page.items) pages.back().push_back(index);
  }
  return pages;
}

using Pages = std::vector<std::vector<std::size_t>>;

TEST(Pagination, KeepsAndWidows) {
  struct Case {
    const char* name;
    std::function<void(std::vector<FlowItem>&)> build;
    std::int32_t height;
    Pages expected;
  };
  const Case cases[] = {
      {"one line left over takes another with it",
       [](auto& items) { paragraph(items, 1, 6); }, 50, {{0, 1, 2, 3}, {4, 5}}},
      {"two lines and one left over move together",
       [](auto& items) { paragraph(items, 1, 2); paragraph(items, 2, 3); }, 40, {{0, 1}, {2, 3, 4}}},
      {"no single first line at a page's foot",
       [](auto& items) { paragraph(items, 1, 3); paragraph(items, 2, 3); }, 40, {{0, 1, 2}, {3, 4, 5}}},
      {"a hyphen at the page's foot goes over",
       [](auto& items) {
         paragraph(items, 1, 8);
         std::get<FlowLine>(items[4]).line.hyphenated = true;
       },
       50, {{0, 1, 2, 3}, {4, 5, 6, 7}}},
      {"without the hyphen it stays",
       [](auto& items) { paragraph(items, 1, 8); }, 50, {{0, 1, 2, 3, 4}, {5, 6, 7}}},
      {"a heading never ends a page",
       [](auto& items) { paragraph(items, 1, 3); items.push_back(line(2, 0, 1, true)); paragraph(items, 3, 3); },
       40, {{0, 1, 2}, {3, 4, 5, 6}}},
      {"nor a heading and one line",
       [](auto& items) {
         paragraph(items, 1, 2);
         items.push_back(line(2, 0, 1, true));
         paragraph(items, 3, 1);
         paragraph(items, 4, 4);
       },
       40, {{0, 1}, {2, 3, 4, 5}, {6, 7}}},
      {"a definition term never ends a page",
       [](auto& items) {
         paragraph(items, 1, 3);
         items.push_back(line(2, 0, 1));
         std::get<FlowLine>(items.back()).keepWithNext = true;
         paragraph(items, 3, 3);
       },
       40, {{0, 1, 2}, {3, 4, 5, 6}}},
      // A term whose definition doesn't fit goes over; the terms before it keep their pages.
      {"a term and its one-line definition stay where the page holds them",
       [](auto& items) {
         paragraph(items, 1, 2);
         term(items, 2);
         paragraph(items, 3, 1);
         term(items, 4);
         paragraph(items, 5, 1);
         term(items, 6);
         paragraph(items, 7, 3);
       },
       60, {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9}}},
      {"a term goes over with its definition's first line, no further",
       [](auto& items) {
         paragraph(items, 1, 2);
         term(items, 2);
         paragraph(items, 3, 1);
         term(items, 4);
         paragraph(items, 5, 3);
       },
       50, {{0, 1, 2, 3}, {4, 5, 6, 7}}},
      {"a picture that does not fit waits while the text goes on",
       [](auto& items) { paragraph(items, 1, 3); items.push_back(picture(30)); paragraph(items, 2, 2); },
       50, {{0, 1, 2, 4, 5}, {3}}},
      {"a list's picture that does not fit takes its marker along, and the text after it waits",
       [](auto& items) {
         paragraph(items, 1, 3);
         term(items, 2);  // the marker's line, kept with the picture
         items.push_back(picture(30));
         std::get<FlowPicture>(items.back()).holdsPlace = true;
         paragraph(items, 3, 2);
       },
       50, {{0, 1, 2}, {3, 4}, {5, 6}}},
      // Each number is kept with its own picture only: the items before it keep their page.
      {"a run of picture items fills the page and the item that doesn't fit goes over alone",
       [](auto& items) {
         paragraph(items, 1, 2);
         pictureItem(items, 2, 20);
         pictureItem(items, 3, 20);
         pictureItem(items, 4, 20);
       },
       90, {{0, 1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12, 13}}},
      {"a text item's first line that goes over leaves the picture item before it",
       [](auto& items) {
         paragraph(items, 1, 2);
         pictureItem(items, 2, 20);
         paragraph(items, 3, 3);
       },
       70, {{0, 1, 2, 3, 4, 5}, {6, 7, 8}}},
      {"a heading stays with the picture item after it",
       [](auto& items) {
         paragraph(items, 1, 3);
         items.push_back(line(2, 0, 1, true));
         pictureItem(items, 3, 20);
         pictureItem(items, 4, 20);
       },
       100, {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11}}},
      {"a heading goes over with the picture item that doesn't fit after it",
       [](auto& items) {
         paragraph(items, 1, 3);
         items.push_back(line(2, 0, 1, true));
         pictureItem(items, 3, 20);
       },
       70, {{0, 1, 2}, {3, 4, 5, 6, 7}}},
      {"a heading that can't go over stays, and the number goes over with its picture",
       [](auto& items) {
         items.push_back(line(1, 0, 1, true));
         pictureItem(items, 2, 65);
         paragraph(items, 3, 2);
       },
       80, {{0, 1}, {2, 3, 4}, {5, 6}}},
      {"a picture taller than the page stands alone",
       [](auto& items) { items.push_back(picture(80)); paragraph(items, 1, 2); }, 50, {{0}, {1, 2}}},
      {"space at a page's top is dropped, but not the flow's first",
       [](auto& items) {
         items.push_back(FlowGap{20});
         paragraph(items, 1, 3);
         items.push_back(FlowGap{10});
         paragraph(items, 2, 2);
       },
       50, {{0, 1, 2, 3}, {5, 6}}},
      {"nothing gives no page", [](auto&) {}, 50, {}},
  };
  for (const Case& c : cases) {
    std::vector<FlowItem> items;
    c.build(items);
    EXPECT_EQ(pagesOf(items, c.height), c.expected) << c.name;
  }
}

// A page whose last lines are hyphenated ends on the nearest line before them that is not,
// giving back at most two lines and keeping two of the paragraph; when no such line is near,
// it keeps its lines. It once gave back up to four and still ended on a hyphen.
TEST(Pagination, HyphenatedLastLines) {
  struct Case {
    const char* name;
    std::uint16_t lines;                   // of the one paragraph
    std::vector<std::size_t> hyphenated;  // its lines that end in a hyphen
    Pages expected;                       // on pages 8 lines high
  };
  const Case cases[] = {
      {"one hyphen goes over", 12, {7}, {{0, 1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11}}},
      {"two go over together", 12, {6, 7}, {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}}},
      {"a run of four stays", 12, {4, 5, 6, 7}, {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11}}},
      {"a run of three stays", 12, {5, 6, 7}, {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11}}},
      {"a run of five stays", 12, {3, 4, 5, 6, 7}, {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11}}},
  };
  for (const Case& c : cases) {
    std::vector<FlowItem> items;
    paragraph(items, 1, c.lines);
    for (const std::size_t i : c.hyphenated) std::get<FlowLine>(items[i]).line.hyphenated = true;
    EXPECT_EQ(pagesOf(items, 80), c.expected) << c.name;
  }
  // Three lines of a paragraph at a page's foot, the last two hyphenated: giving both back
  // would leave one line of it there, giving one back ends on a hyphen still: the page stays full.
  std::vector<FlowItem> items;
  paragraph(items, 1, 5);
  paragraph(items, 2, 6);
  std::get<FlowLine>(items[6]).line.hyphenated = true;
  std::get<FlowLine>(items[7]).line.hyphenated = true;
  EXPECT_EQ(pagesOf(items, 80), (Pages{{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10}}));
}

TEST(Pagination, PageRecordsStayWithinTheirLimits) {
  // Lines of long runs fill the byte budget before the page is full in height.
  std::vector<FlowItem> heavy;
  paragraph(heavy, 1, 6);
  for (auto& item : heavy) std::get<FlowLine>(item).line.runs.assign(4, TextRun{0, 0, 6, 0, 0, std::string(250, 'x'), {}});
  EXPECT_EQ(pagesOf(heavy, 1000), (Pages{{0, 1, 2}, {3, 4, 5}}));

  // Lines dense with short links: never more than 255 link areas on a page.
  std::vector<FlowItem> linked;
  paragraph(linked, 1, 5);
  for (auto& item : linked) {
    auto& set = std::get<FlowLine>(item).line;
    for (std::uint32_t i = 0; i < 100; ++i) set.links.push_back(LinkArea{static_cast<std::int32_t>(i) * 3, -7, 2, 9, i});
  }
  const auto lookup = [](std::uint32_t link) { return std::optional<EditionLinkRef>{{static_cast<std::uint16_t>(link), 1}}; };
  for (const PagePlacement& placement : paginate(linked, 1000)) {
    EXPECT_LE(buildPage(linked, placement, {}, 0, lookup).links.size(), 255u);
  }
}

TEST(Pagination, BuildsPages) {
  std::vector<FlowItem> items;
  FlowItem heading = line(1, 0, 1, true);
  std::get<FlowLine>(heading).opening = true;
  items.push_back(heading);
  paragraph(items, 2, 2);
  std::get<FlowLine>(items[1]).line.links = {LinkArea{5, -7, 10, 9, 0}, LinkArea{20, -7, 10, 9, 1}};
  items.push_back(picture(20));
  paragraph(items, 3, 1);
  const PagePlacement placement{{{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 50}}};
  // Link 1 is broken: its area is dropped.
  const auto lookup = [](std::uint32_t link) {
    return link == 0 ? std::optional<EditionLinkRef>{{7, 3}} : std::nullopt;
  };
  const Page page = buildPage(items, placement, {30, 40}, 5, lookup);
  EXPECT_EQ(page.flags, 3);
  EXPECT_EQ(page.chapter, 5);
  EXPECT_EQ(page.start, makeTextPosition(0, 1, 0));
  EXPECT_EQ(page.end, 0u);
  ASSERT_EQ(page.links.size(), 1u);
  EXPECT_EQ((std::array{page.links[0].x, page.links[0].y, page.links[0].link}), (std::array<std::uint16_t, 3>{35, 51, 7}));
  EXPECT_EQ(page.links[0].kind, 3);
  // The heading makes no extent; the two-line paragraph one; the line after the picture another.
  ASSERT_EQ(page.paragraphs.size(), 2u);
  EXPECT_EQ(page.paragraphs[0].start, makeTextPosition(0, 2, 0));
  EXPECT_EQ(page.paragraphs[0].end, makeTextPosition(0, 2, 2));
  EXPECT_EQ(page.paragraphs[0].y, 40 + 10 + 8 - 7);
  EXPECT_EQ(page.paragraphs[0].height, 10 + 7 + 2);
  EXPECT_EQ(page.items.size(), 5u);
  const auto& image = std::get<ImageItem>(page.items[3]);
  EXPECT_EQ((std::array{image.x, image.y}), (std::array<std::int16_t, 2>{30, 70}));
  const auto& text = std::get<TextItem>(page.items[0]);
  EXPECT_EQ((std::array{text.x, text.y}), (std::array<std::int16_t, 2>{30, 48}));
}

}  // namespace
}  // namespace vesk::engine::flow
