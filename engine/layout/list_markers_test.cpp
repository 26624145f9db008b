// However many lists an item opens with, and however wide their numbers, its words are set
// inside the screen at a width that holds words, on every model, size and margin, and the
// preparation ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/book/read_book.h"
#include "engine/layout/font_set.h"
#include "engine/layout/ink_outside_for_tests.h"
#include "engine/layout/layout_driver.h"
#include "engine/pack/engine_profile.h"

namespace vesk::engine {
namespace {

// Keep ff, fi and fl out of these words: chainLetters looks at single bytes and does not spell out
// ligature characters, so it would lose one drawn in their place.
constexpr const char* kChainWords = "the quick brown fox jumps over the lazy dog and runs on into the wood";

struct ChainBook {
  const char* name;
  const char* fileName;
  std::string bytes;
  std::string text;  // what the pages draw, markers included
};

// Chains of `from` to `to` lists, each item opening with the next list, the last with words.
ChainBook htmlListChains(const char* name, const std::string& list, const std::string& start, const std::string& marker,
                     int from, int to) {
  ChainBook book{name, "book.html", "<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body>", ""};
  for (int depth = from; depth <= to; ++depth) {
    book.bytes += "<p>Depth " + std::to_string(depth) + ":</p>";
    book.text += "Depth " + std::to_string(depth) + ":";
    // Each item holds nothing ahead of the next list, so all markers of a chain come before the
    // words: depth 3 with "1." is expected as "1.1.1." and then the words. `start` has to bring
    // its own leading space, since it is put straight after the tag's name.
    for (int i = 0; i < depth; ++i) book.bytes += "<" + list + start + "><li>";
    book.bytes += kChainWords;
    for (int i = 0; i < depth; ++i) book.bytes += "</li></" + list + ">";
    for (int i = 0; i < depth; ++i) book.text += marker;
    book.text += kChainWords;
  }
  book.bytes += "</body></html>";
  return book;
}

// `marker` is the source and `drawn` the text expected: they differ for "-", whose bullet
// chainLetters drops, so `drawn` is empty there. Depth 3 with "1." writes "1. 1. 1. " on one line,
// each marker opening a list inside the last.
ChainBook markdownListChains(const char* name, const std::string& marker, const std::string& drawn, int from, int to) {
  ChainBook book{name, "book.md", "", ""};
  for (int depth = from; depth <= to; ++depth) {
    book.bytes += "Depth " + std::to_string(depth) + ":\n\n";
    book.text += "Depth " + std::to_string(depth) + ":";
    for (int i = 0; i < depth; ++i) {
      book.bytes += marker + " ";
      book.text += drawn;
    }
    book.bytes += std::string(kChainWords) + "\n\n";
    book.text += kChainWords;
  }
  return book;
}

// Letters, digits and stops, lower-cased: what a reader must find again, in order.
std::string chainLetters(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // The bytes of a bullet are not ASCII letters or digits and drop out, as do spaces and
    // hyphens. The cast is needed because isalnum is undefined for a negative char.
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':') {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

// The first line of some pages that starts further in than `most`, described; empty when none.
std::string chainLineStartingPast(const std::vector<Page>& pages, std::int32_t most) {
  for (std::size_t p = 0; p < pages.size(); ++p) {
    std::map<std::int32_t, std::pair<std::int32_t, std::string>> lines;  // by y: the first x, the text
    for (const DisplayItem& item : pages[p].items) {
      const auto* run = std::get_if<TextItem>(&item);
      if (run == nullptr) continue;
      auto [line, added] = lines.try_emplace(run->y, run->x, run->text);
      // Runs at one y are taken as one line, and they need not come from left to right: runs at x
      // 60 and then 20 leave 20 as the line's start.
      if (!added && run->x < line->second.first) line->second = {run->x, run->text};
    }
    for (const auto& [y, line] : lines) {
      if (line.first > most) {
        return "page " + std::to_string(p) + ": \"" + line.second + "\" starts at x " + std::to_string(line.first);
      }
    }
  }
  return {};
}

TEST(ListMarkers, ChainsOfAnyDepthLeaveTheItemsWordsTheirRoomInsideTheScreen) {
  const FontSet& set = fonts::fontSet();
  // Lists numbered "1." go 40 deep, the wide numbers and bullets 16. Each list has one item, so
  // 2147483647, the largest signed 32-bit number, is not counted past; 123456789 has nine digits,
  // the most CommonMark takes as a list number.
  const std::vector<ChainBook> books = {
      htmlListChains("ordered lists", "ol", "", "1.", 2, 40),
      htmlListChains("bulleted lists", "ul", "", "", 2, 16),
      htmlListChains("ordered lists of wide numbers", "ol", " start=\"2147483647\"", "2147483647.", 2, 16),
      markdownListChains("Markdown ordered lists", "1.", "1.", 2, 40),
      markdownListChains("Markdown bulleted lists", "-", "", 2, 16),
      markdownListChains("Markdown lists of wide numbers", "123456789.", "123456789.", 2, 16),
  };
  for (const ChainBook& chains : books) {
    const auto book = book::readBook(
        std::span(reinterpret_cast<const std::uint8_t*>(chains.bytes.data()), chains.bytes.size()), chains.fileName);
    ASSERT_TRUE(book) << chains.name;
    for (const std::string_view id : {"x3", "x4", "x4pro", "x4c"}) {
      const EngineProfile profile = *profileNamed(id);
      for (std::uint8_t step = 1; step <= 4; ++step) {
        for (const Margins margins : {Margins::Narrow, Margins::Medium, Margins::Wide}) {
          Appearance appearance;
          appearance.sizeStep = step;
          appearance.margins = margins;
          const auto laidOut = typeset::layoutEdition(*book, profile, appearance, {});
          const auto* edition = std::get_if<LaidOutEdition>(&laidOut);
          ASSERT_NE(edition, nullptr) << chains.name;
          const auto area = typeset::marginsFor(margins, profile);
          const std::int32_t right = static_cast<std::int32_t>(profile.screenWidth) - area[1];
          for (std::size_t l = 0; l < edition->edition.layouts.size(); ++l) {
            const std::string where = std::string(chains.name) + ", " + std::string(id) + ", step " +
                                      std::to_string(step) + ", margins " + std::to_string(static_cast<int>(margins)) +
                                      ", layout " + std::to_string(l);
            const std::vector<Page>& pages = edition->edition.layouts[l].pages;
            EXPECT_EQ(fixtures::inkOutside(set, pages, area[0], right), "") << where;
            // A line may start at most a third of the way into the area: one from 20 to 460 gives
            // a limit of 20 + 440 / 3 = 166. This catches indents that add up with depth while the
            // ink still stays inside.
            EXPECT_EQ(chainLineStartingPast(pages, area[0] + (right - area[0]) / 3), "") << where;
            std::string drawn;
            for (const Page& page : pages) {
              for (const DisplayItem& item : page.items) {
                if (const auto* run = std::get_if<TextItem>(&item)) drawn += run->text + " ";
              }
            }
            // The spaces put between runs vanish in chainLetters, so this compares markers, words
            // and their order over all the layout's pages; a chain with words or numbers lost or
            // repeated fails.
            EXPECT_EQ(chainLetters(drawn), chainLetters(chains.text)) << where;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk::engine
