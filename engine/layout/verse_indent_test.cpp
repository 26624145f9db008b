// Verse indented by hand keeps its indents on the page: the no-break spaces (however the book
// writes them) and the em spaces that open a line after a line break stand that line in by
// their width, in a paragraph, in a poem the book marks as one and in Markdown's hard breaks,
// on justified lines too, and a line that wraps stays inside the text area. Every such line
// stood at the margin: the spaces went with the line's start, while the same spaces in `pre`
// kept their width.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/api/engine_options.h"
#include "engine/api/vesk_engine.h"
#include "engine/layout/layout_driver.h"
#include "engine/pack/engine_profile.h"
#include "renderer/pack_pages.h"
#include "tests/support/epub/epub_builder.h"

namespace vesk::engine::typeset {
namespace {

// Each line opens with the same letters, so that where its ink starts tells its indent.
struct VerseLine {
  const char* key;  // the word that tells the line on the page
  std::string html;
  std::string markdown;
  int indent;  // in no-break spaces; -1 for the em spaces', -2 for the first line's own
};

const std::vector<VerseLine>& verseLines() {
  static const std::vector<VerseLine> lines{
      {"margin", "the margin line", "the margin line", -2},
      {"four", "&nbsp;&nbsp;&nbsp;&nbsp;the four line", "&nbsp;&nbsp;&nbsp;&nbsp;the four line", 4},
      {"eight", "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;the eight line",
       "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;the eight line", 8},
      {"numeric", "&#160;&#160;&#160;&#160;the numeric line", "&#160;&#160;&#160;&#160;the numeric line", 4},
      {"literal", "\u00A0\u00A0\u00A0\u00A0the literal line", "\u00A0\u00A0\u00A0\u00A0the literal line", 4},
      {"alternating", "&nbsp; &nbsp; the alternating line", "&nbsp; &nbsp; the alternating line", 4},
      {"em", "&emsp;the em line", "&emsp;the em line", -1},
      {"wraps",
       "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;the wraps line that goes on and on past the end of any line "
       "of these screens at any size of type",
       "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;the wraps line that goes on and on past the end of any line "
       "of these screens at any size of type",
       8},
      {"closing", "the closing line", "the closing line", 0},
  };
  return lines;
}

struct Form {
  const char* name;
  std::string fileName;
  std::string bytes;
};

std::vector<Form> forms() {
  std::string broken, markdown = "# Verse\n\nA chapter's first words are set apart.\n\n";
  for (const VerseLine& line : verseLines()) {
    broken += (broken.empty() ? "" : "<br/>\n") + line.html;
    markdown += line.markdown + (&line == &verseLines().back() ? "\n" : "\\\n");
  }
  const auto page = [](const std::string& body) {
    return "<!DOCTYPE html><html lang=\"en\"><head><title>Verse</title></head><body><h1>Verse</h1><p>A chapter's first words are set apart.</p>" + body +
           "</body></html>";
  };
  const std::string poem = "<div class=\"poem\"><p>" + broken + "</p></div>";
  const std::vector<std::uint8_t> epub = test::EpubBuilder().chapter("c1", "c1.xhtml", "<h1>Verse</h1><p>A chapter's first words are set apart.</p>" + poem).build();
  return {
      {"a paragraph's line breaks", "verse.html", page("<p>" + broken + "</p>")},
      {"a poem", "verse.html", page(poem)},
      {"a poem in EPUB", "verse.epub", std::string(epub.begin(), epub.end())},
      {"Markdown's hard breaks", "verse.md", markdown},
  };
}

struct InkLine {
  std::int32_t ink = -1;    // the first column any of its letters blackens
  std::int32_t right = 0;   // of its last run
  std::string text;
};

// The page's lines by their runs, each with where its ink starts, between its top and baseline.
std::vector<InkLine> inkLines(PackPages& pages, std::int32_t layout, std::uint32_t page) {
  std::vector<std::uint8_t> picture;
  EXPECT_EQ(pages.draw(layout, page, false, picture), kRenderDrawn);
  const std::uint32_t stride = (pages.width() + 7) / 8;
  std::map<std::int32_t, std::vector<RunBox>> byBaseline;
  for (RunBox& run : pages.runs(layout, page, false)) byBaseline[run.baseline].push_back(std::move(run));
  std::vector<InkLine> lines;
  for (auto& [baseline, runs] : byBaseline) {
    std::sort(runs.begin(), runs.end(), [](const RunBox& a, const RunBox& b) { return a.left < b.left; });
    InkLine line;
    for (const RunBox& run : runs) line.text += run.text;
    line.right = runs.back().right;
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
  return lines;
}

TEST(VerseIndent, NoBreakSpacesAfterALineBreakStandTheLineInByTheirWidth) {
  for (const Form& form : forms()) {
    for (const std::string_view model : {"x4", "x3"}) {
      for (const int size : {0, 24}) {
        std::string options = "profile=" + std::string(model);
        if (size != 0) options += "\nsize=" + std::to_string(size);
        const std::string at = std::string(form.name) + ", " + std::string(model) + (size != 0 ? " size 24" : "");
        ASSERT_EQ(vesk_engine_compile(reinterpret_cast<const std::uint8_t*>(form.bytes.data()), form.bytes.size(),
                                      reinterpret_cast<const std::uint8_t*>(form.fileName.data()), form.fileName.size(),
                                      reinterpret_cast<const std::uint8_t*>(options.data()), options.size()),
                  VESK_ENGINE_DONE)
            << at;
        const std::uint8_t* data = vesk_engine_result_data(VESK_ENGINE_SLOT_PACK);
        const std::vector<std::uint8_t> pack(data, data + vesk_engine_result_len(VESK_ENGINE_SLOT_PACK));
        PackPages pages(pack);
        ASSERT_EQ(pages.status(), kPackOpen) << at;
        const EngineProfile profile = profileNamed(model).value();
        const auto margins = marginsFor(Appearance{}.margins, profile);
        const std::int32_t areaEnd = static_cast<std::int32_t>(profile.screenWidth) - margins[1];
        for (std::int32_t layout = 0; layout < static_cast<std::int32_t>(pages.layoutCount()); ++layout) {
          const std::string where = at + ", layout " + std::to_string(layout);
          std::map<std::string, std::int32_t> inkOf;  // by the line's key word
          for (std::uint32_t p = 0; p < pages.pageCount(layout, false); ++p) {
            for (const InkLine& line : inkLines(pages, layout, p)) {
              EXPECT_LE(line.right, areaEnd) << where << ": " << line.text;
              for (const VerseLine& verse : verseLines()) {
                if (line.text.find("the " + std::string(verse.key)) == std::string::npos) continue;
                inkOf[verse.key] = line.ink;
                if (verse.key == std::string_view("wraps")) {
                  EXPECT_EQ(line.text.find("of type"), std::string::npos) << where << ": the line wraps";
                }
              }
            }
          }
          ASSERT_EQ(inkOf.size(), verseLines().size()) << where;
          // The first line may take the paragraph's own indent; the last is at the margin.
          const std::int32_t flush = inkOf["closing"];
          const std::int32_t four = inkOf["four"] - flush;
          EXPECT_GE(inkOf["margin"], flush) << where;
          EXPECT_GE(four, 4 * 2) << where << ": four no-break spaces are four spaces wide";
          for (const VerseLine& verse : verseLines()) {
            const std::int32_t in = inkOf[verse.key] - flush;
            const std::string line = where + ", the " + verse.key + " line";
            if (verse.indent == 4) {
              EXPECT_EQ(in, four) << line;
            } else if (verse.indent == 8) {
              EXPECT_NEAR(in, 2 * four, 1) << line;
            } else if (verse.indent == -1) {
              EXPECT_GT(in, four / 2) << line;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk::engine::typeset
