// A line of code keeps its indent on the page: its leading spaces (a tab reaching the next
// eighth column) set it that many spaces of the block's face in, each part it wraps into
// stands two spaces further in, so as to read as no line of its own, and the page's text
// opens each line with the spaces it stands in. Every
// line stood flush at the block's edge: the no-break spaces that carried the indent went
// with the glue after the line break before it.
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
#include "engine/layout/font_set.h"
#include "engine/layout/layout_driver.h"
#include "engine/pack/engine_profile.h"
#include "renderer/pack_pages.h"

namespace vesk::engine::typeset {
namespace {

struct CodeLine {
  std::string leading;  // as the author wrote it: spaces and tabs
  std::size_t columns;  // where it reaches
  std::string text;
};

// Two lines too long for any line of the screens, at two depths, a word too long for any
// line, a line deeper than any page can hold, tabs alone and after spaces.
const std::vector<CodeLine>& codeLines() {
  static const std::vector<CodeLine> lines{
      {"", 0, "def parse(path, prefix, suffix, limit):"},
      {"    ", 4, "with open(path) as f:"},
      {"\t", 8, "for line in f:"},
      {"  \t    ", 12,
       "if line.strip().startswith(prefix) and not line.rstrip().endswith(suffix) and len(line) > limit and "
       "prefix != suffix:"},
      {"\t\t", 16,
       "yield line.removeprefix(prefix).removesuffix(suffix).strip() + suffix + prefix + str(limit) + \"<done>\""},
      {"\t\t    ", 20, "assert " + std::string(60, 'q') + "_" + std::string(60, 'z') + " == limit"},
      {std::string(120, ' '), 120, "x = 1"},
      {"    ", 4, "return None"},
  };
  return lines;
}

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  return out;
}

struct Form {
  const char* name;
  std::string fileName;
  std::string bytes;
};

std::vector<Form> forms() {
  const auto page = [](const std::string& body) {
    return "<!DOCTYPE html><html lang=\"en\"><head><title>Code</title></head><body>" + body + "</body></html>";
  };
  std::string pre, broken, fence = "```python\n";
  for (const CodeLine& line : codeLines()) {
    pre += line.leading + escaped(line.text) + "\n";
    broken += (broken.empty() ? "" : "<br/>") + line.leading + escaped(line.text);
    fence += line.leading + line.text + "\n";
  }
  fence += "```\n";
  return {
      {"pre", "code.html", page("<pre>" + pre + "</pre>")},
      {"Markdown fence", "code.md", fence},
      {"pre and code with <br/>", "code.html", page("<pre><code>" + broken + "</code></pre>")},
  };
}

// The line's letters without its spaces, ligatures spelt out as the page's text spells them.
std::string letters(std::string_view text) {
  std::string out(text);
  std::erase(out, ' ');
  return out;
}

struct PageLine {
  std::int32_t firstGlyph = 0;  // pen x of its first character that is no space
  std::int32_t end = 0;         // of its last run
  std::string text;             // the page's text of the line
};

// The lines of one page, top to bottom: where each one's first glyph is drawn, from its text
// runs, and its text as the page's text gives it.
std::vector<PageLine> pageLines(PackPages& pages, std::int32_t layout, std::uint32_t page) {
  std::map<std::int32_t, std::vector<RunBox>> byBaseline;
  for (RunBox& run : pages.runs(layout, page, false)) byBaseline[run.baseline].push_back(std::move(run));
  std::vector<PageLine> lines;
  for (auto& [baseline, runs] : byBaseline) {
    std::sort(runs.begin(), runs.end(), [](const RunBox& a, const RunBox& b) { return a.left < b.left; });
    PageLine line;
    line.firstGlyph = runs.front().left;
    for (const RunBox& run : runs) {
      const std::size_t spaces = std::min(run.text.find_first_not_of(' '), run.text.size());
      line.firstGlyph = run.left + static_cast<std::int32_t>(spaces) * run.narrowestSpace;
      if (spaces < run.text.size()) break;
    }
    line.end = runs.back().right;
    lines.push_back(line);
  }
  const std::string text = pages.text(layout, page, false);
  std::size_t n = 0;
  for (std::size_t at = 0; at <= text.size() && n < lines.size(); ++n) {
    const std::size_t feed = std::min(text.find('\n', at), text.size());
    lines[n].text = text.substr(at, feed - at);
    at = feed + 1;
  }
  EXPECT_EQ(n, lines.size()) << "the page's text has fewer lines than its runs";
  return lines;
}

TEST(CodeIndent, EveryLineOfCodeStandsItsIndentInAndItsWrappedPartsFurther) {
  std::string all;  // the code's letters, without spaces
  std::vector<std::size_t> starts;  // of each line in them
  for (const CodeLine& line : codeLines()) {
    starts.push_back(all.size());
    all += letters(line.text);
  }
  for (const Form& form : forms()) {
    for (const std::string_view model : {"x3", "x4"}) {
      // The smallest type and the largest: layouts at every step between.
      for (const auto& [size, step] : {std::pair{14, 1}, std::pair{24, 4}}) {
        const std::string options = "profile=" + std::string(model) + "\nsize=" + std::to_string(size);
        const std::string at = std::string(form.name) + ", " + std::string(model) + " size " + std::to_string(size);
        ASSERT_EQ(vesk_engine_compile(reinterpret_cast<const std::uint8_t*>(form.bytes.data()), form.bytes.size(),
                                      reinterpret_cast<const std::uint8_t*>(form.fileName.data()), form.fileName.size(),
                                      reinterpret_cast<const std::uint8_t*>(options.data()), options.size()),
                  VESK_ENGINE_DONE)
            << at;
        PackPages pages(std::span(vesk_engine_result_data(VESK_ENGINE_SLOT_PACK),
                                  vesk_engine_result_len(VESK_ENGINE_SLOT_PACK)));
        ASSERT_EQ(pages.status(), kPackOpen) << at;
        const EngineProfile profile = profileNamed(model).value();
        const auto margins = marginsFor(Appearance{}.margins, profile);
        const std::int32_t area = static_cast<std::int32_t>(profile.screenWidth) - margins[0] - margins[1];
        const auto steps = layoutSteps(static_cast<std::uint8_t>(step));
        ASSERT_EQ(pages.layoutCount(), steps.size()) << at;
        for (std::size_t l = 0; l < steps.size(); ++l) {
          const std::string where = at + ", layout at step " + std::to_string(steps[l]);
          const std::int32_t space = fonts::fontSet().font(fonts::textSlot(0, steps[l], 0)).space;
          // A wrapped part stands two spaces further in than its line; the deepest indent leaves
          // a third of the line to its text.
          const auto indentOf = [&](std::size_t k, bool wrapped) {
            const auto most = static_cast<std::size_t>(2 * area / 3 / space);
            const std::size_t columns = codeLines()[k].columns + (wrapped ? 2 : 0);
            return margins[0] + static_cast<std::int32_t>(std::min(columns, most)) * space;
          };
          std::size_t seen = 0;  // letters of the code set so far
          std::size_t wrapped = 0;
          const auto layout = static_cast<std::int32_t>(l);
          for (std::uint32_t p = 0; p < pages.pageCount(layout, false); ++p) {
            for (const PageLine& line : pageLines(pages, layout, p)) {
              const std::string shown = letters(line.text);
              if (seen == 0 && !shown.starts_with("defparse")) continue;
              if (seen >= all.size()) break;
              const std::size_t k =
                  static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), seen) - starts.begin()) - 1;
              const std::string context = where + ", page " + std::to_string(p) + ": " + line.text;
              const bool wraps = seen != starts[k];
              EXPECT_EQ(line.firstGlyph, indentOf(k, wraps)) << (wraps ? "a wrapped part, " : "") << context;
              EXPECT_EQ(line.text.find_first_not_of(' '), static_cast<std::size_t>(indentOf(k, wraps) - margins[0]) / space)
                  << context;
              wrapped += wraps ? 1 : 0;
              EXPECT_LE(line.end, margins[0] + area) << context;
              ASSERT_EQ(all.substr(seen, shown.size()), shown) << context;
              seen += shown.size();
            }
          }
          EXPECT_EQ(seen, all.size()) << where;
          EXPECT_GE(wrapped, 2u) << "the long lines wrap, " << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk::engine::typeset
