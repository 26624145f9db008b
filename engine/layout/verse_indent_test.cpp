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
  int indent;  // in no-break spaces; -1 for the em spaces', -2 for the first line's own, -3 capped
};

// More em spaces than two thirds of any line hold.
std::string manyEmSpaces() {
  std::string spaces;
  for (int i = 0; i < 30; ++i) spaces += "&emsp;";
  return spaces;
}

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
      {"ideographic", "&#x3000;the ideographic line", "&#x3000;the ideographic line", -1},
      {"capped", manyEmSpaces() + "capped", manyEmSpaces() + "capped", -3},  // one word, as room is short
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
  std::int32_t baseline = 0;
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
    line.baseline = baseline;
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
              EXPECT_GE(line.ink, 0) << where << ": a line of spaces alone";
              for (const VerseLine& verse : verseLines()) {
                const std::string key = (verse.indent == -3 ? "" : "the ") + std::string(verse.key);
                if (line.text.find(key) == std::string::npos) continue;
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
            } else if (verse.indent == -3) {
              EXPECT_GT(in, 2 * four) << line;
              EXPECT_LE(in, 2 * (areaEnd - flush) / 3) << line;
            }
          }
        }
      }
    }
  }
}

// Each layout's lines, page after page, as the book compiled for the model (size 0: the default)
// sets them; each line's page in `pageOf`.
struct LaidLines {
  std::vector<std::vector<InkLine>> lines;
  std::vector<std::vector<std::uint32_t>> pageOf;
};

LaidLines laidLines(const std::string& bytes, const std::string& fileName, std::string_view model, int size) {
  std::string options = "profile=" + std::string(model);
  if (size != 0) options += "\nsize=" + std::to_string(size);
  LaidLines laid;
  EXPECT_EQ(vesk_engine_compile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                reinterpret_cast<const std::uint8_t*>(fileName.data()), fileName.size(),
                                reinterpret_cast<const std::uint8_t*>(options.data()), options.size()),
            VESK_ENGINE_DONE);
  const std::uint8_t* data = vesk_engine_result_data(VESK_ENGINE_SLOT_PACK);
  const std::vector<std::uint8_t> pack(data, data + vesk_engine_result_len(VESK_ENGINE_SLOT_PACK));
  PackPages pages(pack);
  EXPECT_EQ(pages.status(), kPackOpen);
  if (pages.status() != kPackOpen) return laid;
  for (std::int32_t layout = 0; layout < static_cast<std::int32_t>(pages.layoutCount()); ++layout) {
    laid.lines.emplace_back();
    laid.pageOf.emplace_back();
    for (std::uint32_t p = 0; p < pages.pageCount(layout, false); ++p) {
      for (InkLine& line : inkLines(pages, layout, p)) {
        laid.lines.back().push_back(std::move(line));
        laid.pageOf.back().push_back(p);
      }
    }
  }
  return laid;
}

// The index of the first line that holds `key`, or the count for none.
std::size_t lineWith(const std::vector<InkLine>& lines, std::string_view key) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text.find(key) != std::string::npos) return i;
  }
  return lines.size();
}

// A line of no-break spaces alone between two breaks, ordinary spaces between them or not, is a
// stanza's break, however the book marks its verse: the stanzas stand apart by more than their
// lines do. The line was dropped, and the stanzas ran together.
TEST(VerseIndent, ALineOfANoBreakSpaceAlonePartsTheStanzas) {
  struct Form {
    const char* name;
    std::string fileName;
    std::string bytes;
  };
  const auto page = [](const std::string& body) {
    return "<!DOCTYPE html><html lang=\"en\"><head><title>Verse</title></head><body><h1>Verse</h1>"
           "<p>A chapter's first words are set apart.</p>" +
           body + "</body></html>";
  };
  const auto stanzas = [](const std::string& blank) {
    return "the early one<br/>\nthe early two<br/>\n" + blank + "<br/>\nthe later one<br/>\nthe later two";
  };
  const std::vector<std::uint8_t> epub =
      test::EpubBuilder()
          .chapter("c1", "c1.xhtml",
                   "<h1>Verse</h1><p>A chapter's first words are set apart.</p><div class=\"poem\"><p>" +
                       stanzas("&#160;") + "</p></div>")
          .build();
  const Form forms[] = {
      {"a paragraph's line breaks", "verse.html", page("<p>" + stanzas("&nbsp;") + "</p>")},
      {"a paragraph's line breaks, the space written", "verse.html", page("<p>" + stanzas("\u00A0") + "</p>")},
      {"a paragraph's line breaks, a space between two", "verse.html", page("<p>" + stanzas("&#160; &#160;") + "</p>")},
      {"a poem", "verse.html", page("<div class=\"poem\"><p>" + stanzas("&nbsp;") + "</p></div>")},
      {"a poem, a space between two", "verse.html",
       page("<div class=\"poem\"><p>" + stanzas("&nbsp; \n&nbsp;") + "</p></div>")},
      {"a poem in EPUB", "verse.epub", std::string(epub.begin(), epub.end())},
      {"Markdown's hard breaks", "verse.md",
       "# Verse\n\nA chapter's first words are set apart.\n\nthe early one\\\nthe early two\\\n&nbsp;\\\n"
       "the later one\\\nthe later two\n"},
      {"Markdown's hard breaks, a space between two", "verse.md",
       "# Verse\n\nA chapter's first words are set apart.\n\nthe early one\\\nthe early two\\\n&nbsp; &nbsp;\\\n"
       "the later one\\\nthe later two\n"},
  };
  for (const Form& form : forms) {
    for (const std::string_view model : {"x4", "x3"}) {
      for (const int size : {0, 24}) {
        const std::string at = std::string(form.name) + ", " + std::string(model) + (size != 0 ? " size 24" : "");
        const LaidLines laid = laidLines(form.bytes, form.fileName, model, size);
        for (std::size_t layout = 0; layout < laid.lines.size(); ++layout) {
          const std::string where = at + ", layout " + std::to_string(layout);
          const std::vector<InkLine>& lines = laid.lines[layout];
          // (Keys without "fi", which a ligature sets.)
          const std::size_t one = lineWith(lines, "early one"), two = lineWith(lines, "early two");
          const std::size_t three = lineWith(lines, "later one"), four = lineWith(lines, "later two");
          ASSERT_LT(four, lines.size()) << where;
          ASSERT_TRUE(one < two && two < three && three < four) << where;
          if (laid.pageOf[layout][one] != laid.pageOf[layout][four]) continue;
          EXPECT_GT(lines[three].baseline - lines[two].baseline, lines[two].baseline - lines[one].baseline) << where;
          EXPECT_EQ(lines[four].baseline - lines[three].baseline, lines[two].baseline - lines[one].baseline) << where;
        }
      }
    }
  }
}

// Markdown's hard breaks set lines as verse, after a paragraph too: the first line stands at the
// margin, where it took the first-line indent of prose, and a line too long for the page wraps
// into a part that stands further in, where it stood at the margin and read as a line of its
// own at a page's top.
TEST(VerseIndent, MarkdownsHardBrokenLinesAfterAParagraphStandAsVerse) {
  const std::string wraps =
      "the wraps line that goes on and on past the end of any line of these screens at any size of type";
  struct Form {
    const char* name;
    std::string breaks;  // what ends a line
  };
  const Form forms[] = {{"a backslash", "\\\n"}, {"two spaces", "  \n"}};
  for (const Form& form : forms) {
    const std::string markdown = "# Verse\n\nA chapter's first words are set apart.\n\nA second paragraph.\n\n"
                                 "the margin line" + form.breaks + wraps + form.breaks + "the closing line\n";
    for (const std::string_view model : {"x4", "x3"}) {
      for (const int size : {0, 24}) {
        const std::string at = std::string(form.name) + ", " + std::string(model) + (size != 0 ? " size 24" : "");
        const LaidLines laid = laidLines(markdown, "verse.md", model, size);
        for (std::size_t layout = 0; layout < laid.lines.size(); ++layout) {
          const std::string where = at + ", layout " + std::to_string(layout);
          const std::vector<InkLine>& lines = laid.lines[layout];
          const std::size_t margin = lineWith(lines, "the margin"), closing = lineWith(lines, "the closing");
          const std::size_t wrapped = lineWith(lines, "the wraps") + 1;
          ASSERT_LT(closing, lines.size()) << where;
          ASSERT_LT(wrapped, closing) << where;
          EXPECT_EQ(lines[margin].ink, lines[closing].ink) << where << ": the first line";
          // Further in by more than letters' own bearings tell apart.
          EXPECT_GT(lines[wrapped].ink, lines[closing].ink + 8) << where << ": " << lines[wrapped].text;
        }
      }
    }
  }
}

// A line indented by hand that wraps goes on further in than it starts, at the cap of its
// indent too, however the book marks its verse: its tail stood at the margin (or at the verse's
// own wrapped indent), where it read as a line of the poem of its own.
TEST(VerseIndent, AWrappedIndentedLineGoesOnFurtherInThanItStarts) {
  const std::string tail = " that goes on and on past the end of any line of these screens at any size of type";
  struct Indented {
    const char* key;  // the line's first word, which tells it on the page
    std::string indent;
  };
  const Indented indented[] = {
      {"north", "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"},
      {"south", "&emsp;&emsp;&emsp;"},
      {"west", manyEmSpaces()},  // at the cap
  };
  std::string broken = "the margin line", markdown = "# Verse\n\nA chapter's first words are set apart.\n\nthe margin line";
  for (const Indented& line : indented) {
    broken += "<br/>\n" + line.indent + line.key + tail;
    markdown += "\\\n" + line.indent + line.key + tail;
  }
  broken += "<br/>\nthe closing line";
  markdown += "\\\nthe closing line\n";
  const auto page = [](const std::string& body) {
    return "<!DOCTYPE html><html lang=\"en\"><head><title>Verse</title></head><body><h1>Verse</h1>"
           "<p>A chapter's first words are set apart.</p>" +
           body + "</body></html>";
  };
  struct Form {
    const char* name;
    std::string fileName;
    std::string bytes;
  };
  const Form forms[] = {
      {"a paragraph's line breaks", "verse.html", page("<p>" + broken + "</p>")},
      {"a poem", "verse.html", page("<div class=\"poem\"><p>" + broken + "</p></div>")},
      {"Markdown's hard breaks", "verse.md", markdown},
  };
  for (const Form& form : forms) {
    for (const std::string_view model : {"x4", "x3"}) {
      for (const int size : {0, 24}) {
        const std::string at = std::string(form.name) + ", " + std::string(model) + (size != 0 ? " size 24" : "");
        const LaidLines laid = laidLines(form.bytes, form.fileName, model, size);
        for (std::size_t layout = 0; layout < laid.lines.size(); ++layout) {
          const std::vector<InkLine>& lines = laid.lines[layout];
          const std::size_t closing = lineWith(lines, "the closing");
          ASSERT_LT(closing, lines.size()) << at;
          for (std::size_t n = 0; n < std::size(indented); ++n) {
            const std::string where = at + ", layout " + std::to_string(layout) + ", " + indented[n].key;
            const std::size_t start = lineWith(lines, indented[n].key);
            const std::size_t next = n + 1 < std::size(indented) ? lineWith(lines, indented[n + 1].key) : closing;
            ASSERT_LT(start + 1, next) << where << ": the line wraps";
            EXPECT_GT(lines[start].ink, lines[closing].ink) << where;
            for (std::size_t part = start + 1; part < next; ++part) {
              EXPECT_GT(lines[part].ink, lines[start].ink) << where << ": " << lines[part].text;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk::engine::typeset
