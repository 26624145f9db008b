// Inside a list item set at the list room's cap, its blocks keep their shapes: a second
// paragraph's first line stands in by the paragraph indent, as it does at shallower depths, and
// quotations nested in the item stand at the item's text or further in. At the cap the second
// paragraph stood flush with its lines, told from a wrapped line by nothing, and six quotations
// set their text left of the item's.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/vesk_engine.h"
#include "renderer/pack_pages.h"

namespace vesk::engine::typeset {
namespace {

// One drawn line: where its ink starts and its text, runs joined.
struct RoomLine {
  std::int32_t ink = -1;
  std::string text;
};

// Every line of every page of each layout of the HTML book, set for the model at the size
// (0: the default).
std::vector<std::vector<RoomLine>> roomLines(const std::string& html, std::string_view model, int size) {
  std::string options = "profile=" + std::string(model);
  if (size != 0) options += "\nsize=" + std::to_string(size);
  const std::string name = "list.html";
  EXPECT_EQ(vesk_engine_compile(reinterpret_cast<const std::uint8_t*>(html.data()), html.size(),
                                reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                                reinterpret_cast<const std::uint8_t*>(options.data()), options.size()),
            VESK_ENGINE_DONE);
  const std::uint8_t* data = vesk_engine_result_data(VESK_ENGINE_SLOT_PACK);
  const std::vector<std::uint8_t> pack(data, data + vesk_engine_result_len(VESK_ENGINE_SLOT_PACK));
  PackPages pages(pack);
  std::vector<std::vector<RoomLine>> layouts;
  if (pages.status() != kPackOpen) return layouts;
  const std::uint32_t stride = (pages.width() + 7) / 8;
  for (std::int32_t layout = 0; layout < static_cast<std::int32_t>(pages.layoutCount()); ++layout) {
    std::vector<RoomLine>& lines = layouts.emplace_back();
    for (std::uint32_t p = 0; p < pages.pageCount(layout, false); ++p) {
      std::vector<std::uint8_t> picture;
      EXPECT_EQ(pages.draw(layout, p, false, picture), kRenderDrawn);
      std::map<std::int32_t, std::vector<RunBox>> byBaseline;
      for (RunBox& run : pages.runs(layout, p, false)) byBaseline[run.baseline].push_back(std::move(run));
      for (auto& [baseline, runs] : byBaseline) {
        std::sort(runs.begin(), runs.end(), [](const RunBox& a, const RunBox& b) { return a.left < b.left; });
        RoomLine line;
        for (const RunBox& run : runs) line.text += run.text;
        const std::int32_t top = std::max(runs.front().top, 0);
        for (std::uint32_t x = 0; x < pages.width() && line.ink < 0; ++x) {
          for (std::int32_t y = top; y <= baseline && static_cast<std::uint32_t>(y) < pages.height(); ++y) {
            if ((picture[static_cast<std::size_t>(y) * stride + x / 8] & (0x80 >> (x % 8))) != 0) {
              line.ink = static_cast<std::int32_t>(x);
              break;
            }
          }
        }
        lines.push_back(std::move(line));
      }
    }
  }
  return layouts;
}

std::size_t roomLineWith(const std::vector<RoomLine>& lines, std::string_view key) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text.find(key) != std::string::npos) return i;
  }
  return lines.size();
}

// An item `depth` lists deep holding `inner`, each list above it an item of a line of its own.
std::string nestedItem(int depth, const std::string& inner) {
  std::string html = "<!DOCTYPE html><html lang=\"en\"><head><title>Lists</title></head><body><h1>Lists</h1>"
                     "<p>The lists begin.</p>";
  for (int k = 1; k < depth; ++k) html += "<ul><li><p>Level " + std::to_string(k) + " holds its words.</p>";
  html += "<ul><li>" + inner + "</li></ul>";
  for (int k = 1; k < depth; ++k) html += "</li></ul>";
  return html + "</body></html>";
}

const std::string kWords =
    "words that go on for a while so that the paragraph wraps onto more lines than one at every size of type and "
    "on past that again";

TEST(ListRoom, AnItemsBlocksKeepTheirShapesAtEveryDepth) {
  struct Case {
    const char* name;
    int depth;
  };
  // Shallow, near the room's cap and past it, where every depth stands at the cap.
  const Case cases[] = {{"one list", 1}, {"four lists", 4}, {"eight lists", 8}, {"fourteen lists", 14}};
  std::string quoted;
  for (int q = 0; q < 6; ++q) quoted += "<blockquote>";
  quoted += "<p>Quoted " + kWords + "</p>";
  for (int q = 0; q < 6; ++q) quoted += "</blockquote>";
  for (const Case& c : cases) {
    const std::string html =
        nestedItem(c.depth, "<p>Alpha " + kWords + "</p><p>Omega " + kWords + "</p>" + quoted);
    for (const std::string_view model : {"x4", "x3"}) {
      for (const int size : {0, 24}) {
        const std::string at = std::string(c.name) + ", " + std::string(model) + (size != 0 ? " size 24" : "");
        const auto layouts = roomLines(html, model, size);
        ASSERT_FALSE(layouts.empty()) << at;
        for (std::size_t layout = 0; layout < layouts.size(); ++layout) {
          const std::string where = at + ", layout " + std::to_string(layout);
          const std::vector<RoomLine>& lines = layouts[layout];
          const std::size_t wrapped = roomLineWith(lines, "Alpha") + 1;
          const std::size_t second = roomLineWith(lines, "Omega");
          const std::size_t quote = roomLineWith(lines, "Quoted");
          ASSERT_LT(quote, lines.size()) << where;
          ASSERT_LT(wrapped, second) << where;
          // Further in than letters' own bearings tell apart.
          EXPECT_GT(lines[second].ink, lines[wrapped].ink + 8)
              << where << ": the second paragraph's first line, against " << lines[wrapped].text;
          EXPECT_GE(lines[quote].ink + 4, lines[wrapped].ink) << where << ": the quotation";
        }
      }
    }
  }
}

// At the cap the column is narrow: where the paragraph indent would leave a second paragraph's
// first word alone on its line (and the next line loose), the indent gives way, and the line
// mostly holds more. The lone word stood indented, a line above the rest.
TEST(ListRoom, AtTheCapTheIndentGivesWayBeforeItLeavesAWordAlone) {
  struct Case {
    const char* name;
    std::string second;  // the second paragraph, whose first word is "Refer"
  };
  const Case cases[] = {
      {"a link after two short words", "Refer to <a href=\"#x\">Publication Identifiers</a> for more information."},
      {"a long word after two short words", "Refer to Identifications for more information."},
      {"a long word after three short ones", "Refer to the Identifications for more information."},
  };
  for (const Case& c : cases) {
    const std::string html = nestedItem(14, "<p>Alpha " + kWords + "</p><p id=\"x\">" + c.second + "</p>");
    for (const std::string_view model : {"x4", "x3"}) {
      for (const int size : {0, 24}) {
        const std::string at = std::string(c.name) + ", " + std::string(model) + (size != 0 ? " size 24" : "");
        const auto layouts = roomLines(html, model, size);
        ASSERT_FALSE(layouts.empty()) << at;
        for (std::size_t layout = 0; layout < layouts.size(); ++layout) {
          const std::vector<RoomLine>& lines = layouts[layout];
          const std::size_t wrapped = roomLineWith(lines, "Alpha") + 1;
          const std::size_t refer = roomLineWith(lines, "Refer");
          ASSERT_LT(refer + 1, lines.size()) << at << ", layout " << layout;
          // Alone, it stands flush with the lines of the paragraph before.
          if (lines[refer].text == "Refer") {
            EXPECT_LE(lines[refer].ink, lines[wrapped].ink + 4)
                << at << ", layout " << layout << ": before " << lines[refer + 1].text;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk::engine::typeset
