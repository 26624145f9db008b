// A line of code keeps its indent on the page: its leading spaces (a tab reaching the next
// eighth column) set it that many spaces of the block's face in, each part it wraps into
// stands two spaces further in than the block's step, so as to read as no line of its own,
// and the page's text
// opens each line with the spaces it stands in. Every
// line stood flush at the block's edge: the no-break spaces that carried the indent went
// with the glue after the line break before it. Code keeps its blank lines too, each an
// empty line of the block's height: the empty line between two line breaks made no line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
      // No-break spaces mixed with spaces and tabs, as word processors and EPUBs write them.
      {"\u00A0\u00A0\t", 8, "line_nb2tab()"},
      {"\u00A0\t", 8, "line_nb1tab()"},
      {"\u00A0\u00A0  ", 4, "line_nb2sp2()"},
      {" \u00A0\t", 8, "line_sp1nb1tab()"},
      {"\u00A0 \u00A0 ", 4, "word_processor()"},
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

// Whether code may break before letter `at` of a line's letters without cutting a name: after
// one of its marks, before an opening parenthesis or a tag.
bool codeBreaksBefore(std::string_view letters, std::size_t at) {
  if (at == 0 || at >= letters.size()) return true;
  return std::string_view("#&-./=?@_\\>,:").find(letters[at - 1]) != std::string_view::npos || letters[at] == '(' ||
         letters[at] == '<';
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
          // The block's step is four spaces: a wrapped part stands six further in than its
          // line; the deepest indent leaves a third of the line to its text, and the deepest
          // lines stand four short of it, their parts there.
          const auto indentOf = [&](std::size_t k, bool wrapped) {
            const auto most = static_cast<std::size_t>(2 * area / 3 / space);
            const std::size_t further = std::min<std::size_t>(6, most);
            const std::size_t line = std::min(codeLines()[k].columns, most - std::min<std::size_t>(further, 4));
            const std::size_t columns = wrapped ? std::min(line + further, most) : line;
            return margins[0] + static_cast<std::int32_t>(columns) * space;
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

// The pack the engine makes of a book, kept: the engine's result is only lent till its next call.
std::vector<std::uint8_t> compiledPack(const std::string& bytes, const std::string& fileName, const std::string& options) {
  EXPECT_EQ(vesk_engine_compile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                reinterpret_cast<const std::uint8_t*>(fileName.data()), fileName.size(),
                                reinterpret_cast<const std::uint8_t*>(options.data()), options.size()),
            VESK_ENGINE_DONE)
      << fileName << ", " << options;
  const std::uint8_t* data = vesk_engine_result_data(VESK_ENGINE_SLOT_PACK);
  return {data, data + vesk_engine_result_len(VESK_ENGINE_SLOT_PACK)};
}

// A letter under many marks no font draws is as wide as a line may be, yet kept: beside a
// line's indent it may not fit, and the indent then gives up as many spaces as that takes.
// It stood past the text area by a box or more.
TEST(CodeIndent, AnIndentYieldsToALetterThatWouldNotFitBesideIt) {
  std::size_t yielded = 0;
  for (std::size_t marks = 18; marks <= 30; ++marks) {
    std::string letter = "i";
    for (std::size_t m = 0; m < marks; ++m) letter += "\xCC\x81";  // U+0301
    // The letter opening an indented line, and the part a line wraps into.
    const std::string book = "<!DOCTYPE html><html lang=\"en\"><head><title>Code</title></head><body><pre>    " +
                             letter + "\n    ab" + letter + "</pre></body></html>";
    for (const std::string_view model : {"x3", "x4"}) {
      for (const auto& [size, step] : {std::pair{21, 3}, std::pair{24, 4}}) {
        for (const bool wide : {false, true}) {
          const std::string options = "profile=" + std::string(model) + "\nsize=" + std::to_string(size) +
                                      (wide ? "\nmargins=wide" : "");
          const std::string at = std::to_string(marks) + " marks, " + std::string(model) + " size " +
                                 std::to_string(size) + (wide ? ", wide margins" : "");
          const std::vector<std::uint8_t> pack = compiledPack(book, "code.html", options);
          PackPages pages(pack);
          ASSERT_EQ(pages.status(), kPackOpen) << at;
          const EngineProfile profile = profileNamed(model).value();
          const auto margins = marginsFor(wide ? Margins::Wide : Appearance{}.margins, profile);
          const std::int32_t area = static_cast<std::int32_t>(profile.screenWidth) - margins[0] - margins[1];
          const auto steps = layoutSteps(static_cast<std::uint8_t>(step));
          for (std::size_t l = 0; l < steps.size(); ++l) {
            const std::int32_t space = fonts::fontSet().font(fonts::textSlot(0, steps[l], 0)).space;
            std::size_t letters = 0;
            std::int32_t own = -1, second = -1, ownKept = 0;  // where the two lines stand
            for (const PageLine& line : pageLines(pages, static_cast<std::int32_t>(l), 0)) {
              const std::string context = at + ", layout " + std::to_string(l) + ": " + line.text;
              EXPECT_LE(line.end, margins[0] + area) << context;
              if (line.text.find_first_not_of(' ') != std::string::npos &&
                  line.text.substr(line.text.find_first_not_of(' ')).starts_with("ab")) {
                second = line.firstGlyph - margins[0];
              }
              if (line.text.find("\xCC\x81") == std::string::npos) continue;
              ++letters;
              const std::string_view text = std::string_view(line.text).substr(line.text.find_first_not_of(' '));
              if (!text.starts_with("\xC3\xAD") && !text.starts_with("i\xCC\x81")) continue;
              // The letter opening its own line keeps that line's four spaces, opening a wrapped
              // part that part's two more (a block of lines at one depth has no step), as far as
              // they leave it room. Where the line of "ab" and the letter stands shallower to
              // hold them whole, the letter's own line, at the same depth, stands with it.
              const std::int32_t width = line.end - line.firstGlyph;
              const std::int32_t wanted = letters == 1 ? 4 * space : second + 2 * space;
              const std::int32_t kept = std::min(wanted, std::max(area - width, 0) / space * space);
              if (letters == 1) {
                own = line.firstGlyph - margins[0];
                ownKept = kept;
              } else {
                EXPECT_EQ(line.firstGlyph - margins[0], kept) << context;
              }
              yielded += kept < wanted ? 1 : 0;
            }
            if (own >= 0 && second >= 0) {
              EXPECT_EQ(own, std::min(second, ownKept)) << at << ", layout " << l << ": two lines at one depth";
            }
            // Where the letter is wider than the narrowest line of the layout, it is left out.
            EXPECT_TRUE(letters == 2 || letters == 0) << at << ", layout " << l << ": " << letters;
          }
        }
      }
    }
  }
  EXPECT_GE(yielded, 4u) << "no case tried a letter wider than what an indent leaves";
}

// A wrapped part stands where no line of its block does: further in than its line by two
// spaces more than the block's step, the least its lines' indents differ by (one more where
// that is a whole number of steps), as far as the indent's cap allows. At two spaces a step
// (as JavaScript, HTML, YAML and Lisp are indented) a part two spaces in stood exactly where
// the line's body did ("process.on('multipleResolves', (type, promise," / "  reason) => {" /
// "  console.error(…)"), and one space past it nearly so. Past the indent's cap, where every
// deeper line stands at one depth, its parts stood no further in than it. A block whose lines all stand at one depth has no step: its parts stood that depth
// further in again ("            ret = deflate(&strm, flush);" / 25 spaces + "/* no bad return").
TEST(CodeIndent, AWrappedPartStandsWhereNoLineOfItsBlockStands) {
  const std::string longCall = "console.error(type, promise, reason, process.memoryUsage(), process.cpuUsage());";
  const struct Block {
    const char* name;
    std::vector<CodeLine> lines;
    std::size_t step;
    std::size_t further;  // than its line, a wrapped part
    // Past the cap the third of the line a part has can't hold "configuration)": its parts
    // stand closer to their line, a space past it at least, before the line gives way.
    bool closer = false;
  } blocks[] = {
      {"lines all at one depth",
       {{std::string(12, ' '), 12,
         "strm.avail_in = fread(in, 1, CHUNK, source); /* read the next chunk of the source into the input */"},
        {std::string(12, ' '), 12, "ret = deflate(&strm, flush);    /* no bad return value, so the state is never clobbered */"},
        {std::string(12, ' '), 12, "assert(ret != Z_STREAM_ERROR);  /* state not clobbered: the stream's own checks say so */"}},
       0, 2},
      {"two spaces a step",
       {{"", 0, "process.on('multipleResolves', (type, promise, reason) => { return process.exitCode; });"},
        {"  ", 2, longCall},
        {"    ", 4, "setImmediate(() => process.exit(1), process.exitCode, process.argv, process.env);"},
        {"  ", 2, "});"}},
       2, 5},
      {"four spaces a step",
       {{"", 0, "def main(arguments, environment, configuration, verbose, quiet, dry_run):"},
        {"    ", 4, "for name, value in sorted(environment.items(), key=lambda item: item[0]):"},
        {"        ", 8, "print(name, value, configuration.get(name), arguments.get(name))"}},
       4, 6},
      {"a tab a step",
       {{"", 0, "static int parse(const char *text, size_t length, struct options *out) {"},
        {"\t", 8, "return decode(text, length, out->flags, out->limit, out->fallback);"},
        {"", 0, "}"}},
       8, 10},
      {"one line past the cap",
       {{"", 0, "(let ((result (compute-the-first-value-of-the-list arguments environment)))"},
        {std::string(90, ' '), 90, "(format t \"~a ~a ~a~%\" result environment arguments configuration)"},
        {"  ", 2, "result)"}},
       2, 5, true},
  };
  for (const Block& block : blocks) {
    std::string pre, all;
    std::vector<std::size_t> starts;
    for (const CodeLine& line : block.lines) {
      pre += line.leading + escaped(line.text) + "\n";
      starts.push_back(all.size());
      all += letters(line.text);
    }
    const std::string book =
        "<!DOCTYPE html><html lang=\"en\"><head><title>Code</title></head><body><pre>" + pre + "</pre></body></html>";
    for (const std::string_view model : {"x3", "x4"}) {
      for (const auto& [size, step] : {std::pair{14, 1}, std::pair{24, 4}}) {
        const std::string options = "profile=" + std::string(model) + "\nsize=" + std::to_string(size);
        const std::string at = std::string(block.name) + ", " + std::string(model) + " size " + std::to_string(size);
        const std::vector<std::uint8_t> pack = compiledPack(book, "code.html", options);
        PackPages pages(pack);
        ASSERT_EQ(pages.status(), kPackOpen) << at;
        const EngineProfile profile = profileNamed(model).value();
        const auto margins = marginsFor(Appearance{}.margins, profile);
        const std::int32_t area = static_cast<std::int32_t>(profile.screenWidth) - margins[0] - margins[1];
        const auto steps = layoutSteps(static_cast<std::uint8_t>(step));
        std::size_t wrappedParts = 0;
        for (std::size_t l = 0; l < steps.size(); ++l) {
          const std::int32_t space = fonts::fontSet().font(fonts::textSlot(0, steps[l], 0)).space;
          const std::int32_t most = 2 * area / 3 / space;
          // Where each line of the book stands, and where each part it wraps into does.
          std::vector<std::int32_t> lineColumn(block.lines.size(), -1);
          std::vector<std::pair<std::size_t, std::int32_t>> parts;  // (its line, column)
          std::size_t seen = 0;
          const auto layout = static_cast<std::int32_t>(l);
          for (std::uint32_t p = 0; p < pages.pageCount(layout, false); ++p) {
            for (const PageLine& line : pageLines(pages, layout, p)) {
              const std::string shown = letters(line.text);
              if (shown.empty() || seen >= all.size()) continue;
              const std::size_t k =
                  static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), seen) - starts.begin()) - 1;
              ASSERT_EQ(all.substr(seen, shown.size()), shown) << at << ", layout " << l << ": " << line.text;
              const std::int32_t column = (line.firstGlyph - margins[0]) / space;
              if (seen == starts[k]) {
                lineColumn[k] = column;
              } else {
                parts.emplace_back(k, column);
              }
              seen += shown.size();
            }
          }
          ASSERT_EQ(seen, all.size()) << at << ", layout " << l;
          for (const auto& [k, column] : parts) {
            const std::string context = at + ", layout " + std::to_string(l) + ", a part of line " + std::to_string(k);
            const std::int32_t further = std::min(lineColumn[k] + static_cast<std::int32_t>(block.further), most);
            if (block.closer) {
              EXPECT_GT(column, lineColumn[k]) << context;
              EXPECT_LE(column, further) << context;
            } else {
              EXPECT_GT(column - lineColumn[k], static_cast<std::int32_t>(block.step)) << context;
              EXPECT_EQ(column, further) << context;
            }
            for (std::size_t other = 0; other < block.lines.size(); ++other) {
              EXPECT_NE(column, lineColumn[other]) << context << " stands where line " << other << " does";
            }
          }
          wrappedParts += parts.size();
        }
        EXPECT_GE(wrappedParts, 2u) << "the long lines wrap, " << at;
      }
    }
  }
}

// A line of code keeps its own indent wherever that leaves its wrapped parts room before the
// indent's cap; only deeper lines give way, all to one depth, so no line stands shallower than
// one its book indents less. Every line stood short of the cap by the block's step: in a block
// of lines at 0 and at one far depth (an aligned continuation, a letter's closing set far in)
// the deeper the line, the shallower it stood ("beta)" at 24 spaces drawn at 17, at 40 at 1,
// at 48 flush).
TEST(CodeIndent, ALineOfCodeKeepsItsIndentWhereItsPartsHaveRoom) {
  const std::vector<std::vector<CodeLine>> blocks{
      {{"", 0, "result = compute(alpha,"}, {std::string(24, ' '), 24, "beta)"}},
      {{"", 0, "Yours,"}, {std::string(32, ' '), 32, "Jane"}},
      {{"", 0, "+--+"}, {std::string(40, ' '), 40, "|  |"}},
      {{"", 0, "top"}, {std::string(48, ' '), 48, "far"}},
      {{"", 0, "flush"}, {std::string(2000, ' '), 2000, "deep"}},
      {{"", 0, "a"}, {std::string(30, ' '), 30, "b"}, {std::string(40, ' '), 40, "c"},
       {std::string(60, ' '), 60, "d"}, {std::string(45, ' '), 45, "e"}},
  };
  std::string body;
  std::vector<CodeLine> all;  // every block's lines, in order
  for (const std::vector<CodeLine>& block : blocks) {
    body += "<pre>";
    for (const CodeLine& line : block) body += line.leading + escaped(line.text) + "\n";
    body += "</pre>";
    all.insert(all.end(), block.begin(), block.end());
  }
  const std::string book =
      "<!DOCTYPE html><html lang=\"en\"><head><title>Code</title></head><body>" + body + "</body></html>";
  for (const std::string_view model : {"x3", "x4"}) {
    for (const auto& [size, step] : {std::pair{14, 1}, std::pair{24, 4}}) {
      const std::string options = "profile=" + std::string(model) + "\nsize=" + std::to_string(size);
      const std::string at = std::string(model) + " size " + std::to_string(size);
      const std::vector<std::uint8_t> pack = compiledPack(book, "code.html", options);
      PackPages pages(pack);
      ASSERT_EQ(pages.status(), kPackOpen) << at;
      const EngineProfile profile = profileNamed(model).value();
      const auto margins = marginsFor(Appearance{}.margins, profile);
      const std::int32_t area = static_cast<std::int32_t>(profile.screenWidth) - margins[0] - margins[1];
      const auto steps = layoutSteps(static_cast<std::uint8_t>(step));
      std::size_t kept = 0;  // lines deeper than 20 that kept their own indent
      for (std::size_t l = 0; l < steps.size(); ++l) {
        const std::int32_t space = fonts::fontSet().font(fonts::textSlot(0, steps[l], 0)).space;
        // The cap leaves a third of the line to the text; a part stands four further in than
        // a line deeper than any other of its block (its step is wide).
        const std::int32_t deepest = 2 * area / 3 / space - 4;
        std::size_t n = 0;
        std::vector<std::int32_t> columns;
        const auto layout = static_cast<std::int32_t>(l);
        for (std::uint32_t p = 0; p < pages.pageCount(layout, false); ++p) {
          for (const PageLine& line : pageLines(pages, layout, p)) {
            if (n >= all.size() || letters(line.text) != letters(all[n].text)) continue;
            const auto own = static_cast<std::int32_t>(all[n].columns);
            const std::int32_t column = (line.firstGlyph - margins[0]) / space;
            columns.push_back(column);
            kept += own > 20 && column == own ? 1 : 0;
            ++n;
          }
        }
        EXPECT_EQ(n, all.size()) << at << ", layout " << l << ": a line wrapped or went missing";
        // A block of two depths has its deeper one stand as its book has it, or at the cap. The
        // last block's deeper lines keep their order below the cap: all of them stood there.
        for (std::size_t b = 0, first = 0; b < blocks.size() && first + blocks[b].size() <= columns.size();
             first += blocks[b++].size()) {
          const std::vector<CodeLine>& block = blocks[b];
          for (std::size_t i = 0; i < block.size(); ++i) {
            const auto own = static_cast<std::int32_t>(block[i].columns);
            const std::string context = at + ", layout " + std::to_string(l) + ": " + block[i].text;
            EXPECT_LE(columns[first + i], std::min(own, deepest)) << context;
            if (block.size() == 2) {
              EXPECT_EQ(columns[first + i], std::min(own, deepest)) << context;
            }
            for (std::size_t j = 0; j < block.size(); ++j) {
              if (block[j].columns < block[i].columns) {
                EXPECT_LT(columns[first + j], columns[first + i]) << context;
              }
            }
          }
        }
      }
      EXPECT_GE(kept, 2u) << at;
    }
  }
}

// A line of code whose parts could not hold its widest word at the depth it keeps stands
// shallower, as far as its parts need to hold it (or to need none): no line of the page ends
// between two letters of a word the code didn't part. Lines kept far in wrapped into a column
// a third of the line wide, "depth_24(first_" / "argumen" / "t,", and in two-space code a
// part five spaces in cut "('uncaughtException" / "Monitor',".
TEST(CodeIndent, ALineOfCodeGivesWayWhereItsPartsCouldNotHoldItsWords) {
  const auto call = [](std::size_t depth) {
    return CodeLine{std::string(depth, ' '), depth,
                    "depth_" + std::to_string(depth) + "(first_argument, second_argument, third_argument)"};
  };
  const struct Block {
    const char* name;
    std::vector<CodeLine> lines;
  } blocks[] = {
      {"lines far in", {call(24), call(32), call(40)}},
      {"lines far in below a flush one", {call(0), call(8), call(16), call(24), call(32), call(40)}},
      {"two spaces a step",
       {{"", 0, "process.on('exit', (code) => {"},
        {"  ", 2, "if (process.listenerCount('exceptionMonitor') > 0) {"},
        {"    ", 4, "for (const listener of process.listeners('exceptionMonitor')) {"},
        {"      ", 6, "listener(new Error('exceptionMonitor'), 'unhandledRejection');"},
        {"        ", 8, "process.emitWarning('exceptionMonitor', 'DeprecationWarning');"},
        {"          ", 10, "console.error('multipleResolves', 'exceptionMonitor', code);"},
        {"            ", 12, "process.emitWarning('exceptionMonitor', 'DeprecationWarning');"},
        {"    ", 4, "}"},
        {"  ", 2, "}"},
        {"", 0, "});"}}},
      {"verse set far in", {{std::string(28, ' '), 28, "Friendship is a sheltering tree, a refuge of the weary"}}},
  };
  std::size_t gaveWay = 0;  // lines that stood shallower than their own indent
  for (const Block& block : blocks) {
    std::string pre, all;
    std::vector<std::size_t> starts;
    std::vector<bool> parted;  // by letter of all: whether a space stands before it
    for (const CodeLine& line : block.lines) {
      pre += line.leading + escaped(line.text) + "\n";
      starts.push_back(all.size());
      bool space = true;
      for (const char c : line.text) {
        if (c == ' ') {
          space = true;
          continue;
        }
        all += c;
        parted.push_back(space);
        space = false;
      }
    }
    const std::string book =
        "<!DOCTYPE html><html lang=\"en\"><head><title>Code</title></head><body><pre>" + pre + "</pre></body></html>";
    const auto letterOrDigit = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (const std::string_view model : {"x3", "x4"}) {
      for (const auto& [size, step] : {std::pair{14, 1}, std::pair{18, 2}, std::pair{21, 3}, std::pair{24, 4}}) {
        for (const auto& [margins, marginsName] : {std::pair{Margins::Narrow, "narrow"},
                                                   std::pair{Margins::Medium, "medium"},
                                                   std::pair{Margins::Wide, "wide"}}) {
          const std::string options = "profile=" + std::string(model) + "\nsize=" + std::to_string(size) +
                                      "\nmargins=" + marginsName;
          const std::string at = std::string(block.name) + ", " + std::string(model) + " size " +
                                 std::to_string(size) + ", " + marginsName + " margins";
          const std::vector<std::uint8_t> pack = compiledPack(book, "code.html", options);
          PackPages pages(pack);
          ASSERT_EQ(pages.status(), kPackOpen) << at;
          const EngineProfile profile = profileNamed(model).value();
          const auto sides = marginsFor(margins, profile);
          const std::int32_t left = sides[0], area = static_cast<std::int32_t>(profile.screenWidth) - sides[0] - sides[1];
          const auto steps = layoutSteps(static_cast<std::uint8_t>(step));
          for (std::size_t l = 0; l < steps.size(); ++l) {
            const Font& font = fonts::fontSet().font(fonts::textSlot(0, steps[l], 0));
            const std::int32_t space = font.space;
            std::size_t seen = 0;
            std::int32_t lineColumn = 0;
            const auto layout = static_cast<std::int32_t>(l);
            for (std::uint32_t p = 0; p < pages.pageCount(layout, false); ++p) {
              for (const PageLine& line : pageLines(pages, layout, p)) {
                const std::string shown = letters(line.text);
                if (shown.empty() || seen >= all.size()) continue;
                const std::string context = at + ", layout " + std::to_string(l) + ", page " + std::to_string(p) +
                                            ": " + line.text;
                ASSERT_EQ(all.substr(seen, shown.size()), shown) << context;
                const std::size_t k =
                    static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), seen) - starts.begin()) - 1;
                if (seen == starts[k]) {
                  lineColumn = (line.firstGlyph - left) / space;
                  EXPECT_LE(lineColumn, static_cast<std::int32_t>(block.lines[k].columns)) << context;
                  gaveWay += lineColumn < static_cast<std::int32_t>(block.lines[k].columns) ? 1 : 0;
                }
                seen += shown.size();
                const bool lineEnds = seen == all.size() || std::binary_search(starts.begin(), starts.end(), seen);
                if (lineEnds || parted[seen] || !letterOrDigit(all[seen - 1]) || !letterOrDigit(all[seen])) continue;
                // Cut inside a word: only where a part a space past its line could not have held
                // it, the block's depths standing in order (seven of them, two spaces apart, at
                // the narrowest column leave none for 'DeprecationWarning');).
                std::size_t from = seen - 1, to = seen;
                while (from > starts[k] && !parted[from] && !codeBreaksBefore(all, from)) --from;
                while (to < all.size() && !parted[to] && !std::binary_search(starts.begin(), starts.end(), to) &&
                       !codeBreaksBefore(all, to)) {
                  ++to;
                }
                std::int32_t width = 0;
                for (std::size_t c = from; c < to; ++c) width += advance(font, static_cast<unsigned char>(all[c]));
                EXPECT_GT(width, area - (lineColumn + 1) * space)
                    << "a word cut after \"" << line.text << "\", " << context;
              }
            }
            EXPECT_EQ(seen, all.size()) << at << ", layout " << l;
          }
        }
      }
    }
  }
  EXPECT_GE(gaveWay, 4u) << "no line gave way";
}

// A block of code as the book writes it.
struct WrittenBlock {
  std::string name;
  std::vector<CodeLine> lines;
};

// Sets the blocks, each a pre of its own, at every model, size and layout, and checks each
// block's drawn lines: their depths keep the book's order (a deeper line stands right of every
// shallower one, lines at one depth at one column), and no line ends inside a word, between
// two letters or digits the book didn't part, that a part standing a space past its line
// would have held. Answers how many lines stood shallower than their own indent.
std::size_t checkDrawnBlocks(const std::vector<WrittenBlock>& blocks) {
  std::string body, all;
  std::vector<std::size_t> starts;       // of each line of every block in `all`
  std::vector<std::size_t> blockOf;      // of each line
  std::vector<const CodeLine*> written;  // each line
  std::vector<bool> parted;              // by letter of all: whether a space stands before it
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    body += "<pre>";
    for (const CodeLine& line : blocks[b].lines) {
      body += line.leading + escaped(line.text) + "\n";
      starts.push_back(all.size());
      blockOf.push_back(b);
      written.push_back(&line);
      bool space = true;
      for (const char c : line.text) {
        if (c == ' ') {
          space = true;
          continue;
        }
        all += c;
        parted.push_back(space);
        space = false;
      }
    }
    body += "</pre>";
  }
  const std::string book =
      "<!DOCTYPE html><html lang=\"en\"><head><title>Code</title></head><body>" + body + "</body></html>";
  const auto letterOrDigit = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  std::size_t gaveWay = 0;
  for (const EngineProfile& profile : engineProfiles()) {
    for (const auto& [size, step] : {std::pair{14, 1}, std::pair{18, 2}, std::pair{21, 3}, std::pair{24, 4}}) {
      const std::string options = "profile=" + std::string(profile.id) + "\nsize=" + std::to_string(size);
      const std::string at = std::string(profile.id) + " size " + std::to_string(size);
      const std::vector<std::uint8_t> pack = compiledPack(book, "code.html", options);
      PackPages pages(pack);
      EXPECT_EQ(pages.status(), kPackOpen) << at;
      if (pages.status() != kPackOpen) continue;
      const auto margins = marginsFor(Appearance{}.margins, profile);
      const std::int32_t area = static_cast<std::int32_t>(profile.screenWidth) - margins[0] - margins[1];
      const auto steps = layoutSteps(static_cast<std::uint8_t>(step));
      for (std::size_t l = 0; l < steps.size(); ++l) {
        const Font& font = fonts::fontSet().font(fonts::textSlot(0, steps[l], 0));
        const std::int32_t space = font.space;
        std::vector<std::int32_t> column(written.size(), -1);
        std::size_t seen = 0, k = 0;
        const auto layout = static_cast<std::int32_t>(l);
        for (std::uint32_t p = 0; p < pages.pageCount(layout, false); ++p) {
          for (const PageLine& line : pageLines(pages, layout, p)) {
            const std::string shown = letters(line.text);
            if (shown.empty() || seen >= all.size()) continue;
            const std::string context = blocks[blockOf[k]].name + ", " + at + ", layout " + std::to_string(l) +
                                        ", page " + std::to_string(p) + ": " + line.text;
            EXPECT_EQ(all.substr(seen, shown.size()), shown) << context;
            if (all.substr(seen, shown.size()) != shown) return gaveWay;
            k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), seen) - starts.begin()) - 1;
            if (seen == starts[k]) column[k] = (line.firstGlyph - margins[0]) / space;
            seen += shown.size();
            const bool lineEnds = seen == all.size() || std::binary_search(starts.begin(), starts.end(), seen);
            if (lineEnds || parted[seen] || !letterOrDigit(all[seen - 1]) || !letterOrDigit(all[seen])) continue;
            // The word the line ends in, as the book spaces it, and its width.
            std::size_t from = seen - 1, to = seen;
            while (from > starts[k] && !parted[from] && !codeBreaksBefore(all, from)) --from;
            while (to < all.size() && !parted[to] && !std::binary_search(starts.begin(), starts.end(), to) &&
                   !codeBreaksBefore(all, to)) {
              ++to;
            }
            std::int32_t width = 0;
            for (std::size_t c = from; c < to; ++c) width += advance(font, static_cast<unsigned char>(all[c]));
            EXPECT_GT(width, area - (column[k] + 1) * space)
                << "\"" << all.substr(from, to - from) << "\" cut after \"" << line.text << "\", " << context;
          }
        }
        EXPECT_EQ(seen, all.size()) << at << ", layout " << l;
        for (std::size_t a = 0; a < written.size(); ++a) {
          gaveWay += column[a] < static_cast<std::int32_t>(written[a]->columns) ? 1 : 0;
          for (std::size_t b = 0; b < written.size(); ++b) {
            if (blockOf[a] != blockOf[b] || written[a]->columns > written[b]->columns) continue;
            const std::string context = blocks[blockOf[a]].name + ", " + at + ", layout " + std::to_string(l) +
                                        ": \"" + written[a]->text + "\" at " + std::to_string(column[a]) + ", \"" +
                                        written[b]->text + "\" at " + std::to_string(column[b]);
            if (written[a]->columns == written[b]->columns) {
              EXPECT_EQ(column[a], column[b]) << "one depth, two columns: " << context;
            } else {
              EXPECT_LT(column[a], column[b]) << "a deeper line stands at or left of a shallower one: " << context;
            }
          }
        }
      }
    }
  }
  return gaveWay;
}

// Python, C and XML nested six deep at two, four and eight spaces a step, with a long line at
// every depth, then their closing lines.
std::vector<WrittenBlock> nestedBlocks() {
  std::vector<WrittenBlock> blocks;
  constexpr std::size_t kDepths = 6;
  for (const std::size_t step : {2, 4, 8}) {
    const auto at = [step](std::size_t depth, std::string text) {
      return CodeLine{std::string(depth * step, ' '), depth * step, std::move(text)};
    };
    WrittenBlock python{"Python at " + std::to_string(step) + " spaces a step", {at(0, "def transform(self, keys):")}};
    WrittenBlock c{"C at " + std::to_string(step) + " spaces a step", {at(0, "int transform(struct table *t) {")}};
    WrittenBlock xml{"XML at " + std::to_string(step) + " spaces a step", {at(0, "<table name=\"transform\">")}};
    for (std::size_t d = 1; d <= kDepths; ++d) {
      const std::string n = std::to_string(d);
      python.lines.push_back(at(d, "value = self.lookup(key_" + n + ", default) + transformation(key_" + n +
                                       ") * weight_factor"));
      python.lines.push_back(at(d, "for key_" + n + " in self.keys_" + n + ":"));
      c.lines.push_back(at(d, "total += lookup(t->keys[" + n + "], default_value) * weight_factor + offset;"));
      c.lines.push_back(at(d, "if (t->keys[" + n + "] != NULL) {"));
      xml.lines.push_back(at(d, "<item key=\"transformation\" value=\"weight_factor\" default=\"offset_" + n +
                                    "\" kind=\"lookup\"/>"));
      xml.lines.push_back(at(d, "<level depth=\"" + n + "\">"));
    }
    python.lines.push_back(at(kDepths + 1, "self.store(value)"));
    python.lines.push_back(at(1, "return self"));
    c.lines.push_back(at(kDepths + 1, "store(t, total);"));
    xml.lines.push_back(at(kDepths + 1, "<leaf/>"));
    for (std::size_t d = kDepths; d >= 1; --d) {
      c.lines.push_back(at(d, "}"));
      xml.lines.push_back(at(d, "</level>"));
    }
    c.lines.push_back(at(0, "}"));
    xml.lines.push_back(at(0, "</table>"));
    blocks.push_back(std::move(python));
    blocks.push_back(std::move(c));
    blocks.push_back(std::move(xml));
  }
  return blocks;
}

// A block's indentation is its structure: where lines must stand shallower to hold their
// words, the block's depths give way together. A line gave way by its own widest word alone,
// left of the lines that open it ("value = self.transformation_table[…]" at 14 under headers
// at 16, 20 and 24, its sibling at 28; a key at the column of the closing brace below it).
TEST(CodeIndent, ABlocksDepthsGiveWayTogether) {
  EXPECT_GE(checkDrawnBlocks(nestedBlocks()), 10u) << "no line gave way";
}

// Before a word of code is cut between letters, the parts its line wraps into stand closer to
// it, down to a space past it, and then the line gives way. A flush line's parts stood five
// spaces in, in two-space code, and cut "('uncaughtException" / "Monitor',"; one line at
// depths 0 to 64 cut "(\"uncaughtExcepti" / "onMonitor\","; lines at the cap of a block of a
// wide step cut "argumen" / "ts_here)", "correspon" / "dence" and "compute" / "TheChec" / "ksum".
TEST(CodeIndent, ALineOfCodeIsCutInsideAWordOnlyWhereNoColumnHoldsIt) {
  std::vector<WrittenBlock> blocks{
      {"a flush line of two-space code",
       {{"", 0, "process.on('uncaughtExceptionMonitor', (err, origin) => {"},
        {"  ", 2, "MyMonitoringTool.logSync(err, origin);"},
        {"", 0, "});"}}},
      {"a line at the cap of a wide step",
       {{"", 0, "result = compute(alpha,"}, {std::string(32, ' '), 32, "deep_32 = call(with_some, arguments_here)"}}},
      {"a letter's closing",
       {{"", 0, "Dear committee,"}, {std::string(40, ' '), 40, "Yours in correspondence,"},
        {std::string(40, ' '), 40, "The secretary"}}},
      {"Go",
       {{"", 0, "func verify(payload []byte, offset int) bool {"},
        {"\t", 8, "return computeTheChecksum(payload, offset) == expectedChecksum(payload)"},
        {"", 0, "}"}}},
  };
  for (std::size_t depth = 0; depth <= 64; ++depth) {
    blocks.push_back({"one line at " + std::to_string(depth),
                      {{std::string(depth, ' '), depth, "(\"uncaughtExceptionMonitor\", handler)"}}});
  }
  EXPECT_GE(checkDrawnBlocks(blocks), 10u) << "no line gave way";
}

// The page's text of a book set at X4's default type: its first layout's body pages, joined,
// each line between two line feeds.
std::string bookText(const std::string& bytes, const std::string& fileName) {
  const std::vector<std::uint8_t> pack = compiledPack(bytes, fileName, "profile=x4");
  PackPages pages(pack);
  EXPECT_EQ(pages.status(), kPackOpen) << fileName;
  std::string text = "\n";
  for (std::uint32_t p = 0; p < pages.pageCount(0, false); ++p) text += pages.text(0, p, false) + "\n";
  return text;
}

// Inside a line of code each space stays a space and a tab reaches the next eighth column,
// counted in characters: the gaps an author left stay gaps on the page and in its text,
// whatever element the word after a gap comes in. They were one space each.
TEST(CodeIndent, ALineOfCodeKeepsItsGapsAsWritten) {
  const auto page = [](const std::string& body) {
    return "<!DOCTYPE html><html lang=\"en\"><head><title>Code</title></head><body>" + body + "</body></html>";
  };
  struct Case {
    const char* name;
    std::string bytes, fileName;
    std::vector<std::string> lines;  // as the page's text shows them
  };
  const std::vector<Case> cases{
      {"pre", page("<pre>return b + c;\t\t/* two tabs */\n//     at Promise (*)\nif (a)\t{\tb(); }</pre>"), "code.html",
       {"return b + c;           /* two tabs */", "//     at Promise (*)", "if (a)  {       b(); }"}},
      {"Markdown fence", "```js\nreturn b + c;\t\t/* two tabs */\n//     at Promise (*)\n```\n", "code.md",
       {"return b + c;           /* two tabs */", "//     at Promise (*)"}},
      {"highlighted", page("<pre><b>return</b>    <i>b</i>  <b>+</b>   c;\n<span class=\"lineno\"> 2 </span>    with</pre>"),
       "code.html", {"return    b  +   c;", " 2     with"}},
  };
  for (const Case& c : cases) {
    const std::string text = bookText(c.bytes, c.fileName);
    for (const std::string& line : c.lines) {
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << c.name << ": " << line << " in\n" << text;
    }
  }
  // The gap's spaces take their room: the word after four spaces stands three spaces further
  // right than after one.
  const std::vector<std::uint8_t> pack = compiledPack(page("<pre>a b\na    b</pre>"), "code.html", "profile=x4");
  PackPages pages(pack);
  const std::vector<PageLine> lines = pageLines(pages, 0, 0);
  ASSERT_EQ(lines.size(), 2u);
  const std::int32_t space = fonts::fontSet().font(pages.runs(0, 0, false).front().slot).space;
  EXPECT_EQ(lines[1].end - lines[0].end, 3 * space);
}

// Code is set as the reader types it: no "fi", "fl" or "ff" joins its letters into one glyph,
// in a block of code or in a paragraph's. Prose keeps its ligatures.
TEST(CodeIndent, CodeIsSetWithoutLigatures) {
  const auto page = [](const std::string& body) {
    return "<!DOCTYPE html><html lang=\"en\"><head><title>Code</title></head><body>" + body + "</body></html>";
  };
  struct Case {
    const char* name;
    std::string bytes, fileName;
    bool ligatures;
  };
  const std::vector<Case> cases{
      {"pre", page("<pre>first_0(); flush(); offset = fifo</pre>"), "code.html", false},
      {"a paragraph's code", page("<p><code>first_0() flush() offset</code></p>"), "code.html", false},
      {"a wrapped line of code", page("<pre>" + std::string(30, 'x') + "_first_flush_offset_" + std::string(60, 'f') +
                                      "i_" + std::string(60, 'f') + "l</pre>"),
       "code.html", false},
      {"Markdown fence", "```\nfirst_0(); flush(); offset\n```\n", "code.md", false},
      {"prose", page("<p>The first flush of an office.</p>"), "prose.html", true},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> pack = compiledPack(c.bytes, c.fileName, "profile=x4");
    PackPages pages(pack);
    ASSERT_EQ(pages.status(), kPackOpen) << c.name;
    bool ligature = false;
    for (std::int32_t layout = 0; layout < static_cast<std::int32_t>(pages.layoutCount()); ++layout) {
      for (std::uint32_t p = 0; p < pages.pageCount(layout, false); ++p) {
        for (const RunBox& run : pages.runs(layout, p, false)) {
          // U+FB00 to U+FB04 in UTF-8.
          ligature = ligature || run.text.find("\xEF\xAC") != std::string::npos;
        }
      }
    }
    EXPECT_EQ(ligature, c.ligatures) << c.name;
  }
}

struct DrawnLine {
  std::int32_t baseline = 0;
  std::string letters;  // of its runs, without spaces
};

// The lines a page draws, top to bottom.
std::vector<DrawnLine> drawnLines(PackPages& pages, std::int32_t layout, std::uint32_t page) {
  std::map<std::int32_t, std::string> byBaseline;
  std::vector<RunBox> runs = pages.runs(layout, page, false);
  std::sort(runs.begin(), runs.end(), [](const RunBox& a, const RunBox& b) { return a.left < b.left; });
  for (const RunBox& run : runs) byBaseline[run.baseline] += letters(run.text);
  std::vector<DrawnLine> lines;
  for (auto& [baseline, text] : byBaseline) lines.push_back({baseline, std::move(text)});
  return lines;
}

struct SpacedLine {
  std::size_t blanksBefore;  // blank lines the author left before it
  std::string text;
};

// Code parted by blank lines, one of them holding only spaces.
const std::vector<SpacedLine>& spacedCode() {
  static const std::vector<SpacedLine> lines{
      {0, "def a():"}, {0, "    pass"}, {2, "def b():"}, {0, "    return 1"}, {1, "print(a(), b())"},
  };
  return lines;
}

// The code in each form, between two paragraphs, with its blank lines or without them. With
// them, a line feed opens the pre (which HTML drops) and blank lines end the block.
std::vector<Form> spacedForms(bool blanks) {
  const auto page = [](const std::string& body) {
    return "<!DOCTYPE html><html lang=\"en\"><head><title>Code</title></head><body><p>Before.</p>" + body +
           "<p>After.</p></body></html>";
  };
  std::string pre, broken, fence;
  for (const SpacedLine& line : spacedCode()) {
    for (std::size_t b = 0; blanks && b < line.blanksBefore; ++b) {
      const std::string blank = b % 2 == 0 ? "" : "    ";
      pre += blank + "\n";
      broken += blank + "<br/>";
      fence += blank + "\n";
    }
    pre += escaped(line.text) + "\n";
    broken += escaped(line.text) + "<br/>";
    fence += line.text + "\n";
  }
  const std::string end = blanks ? "\n\n  \n" : "";
  return {
      {"pre", "code.html", page("<pre>" + std::string(blanks ? "\n" : "") + pre + end + "</pre>")},
      {"Markdown fence", "code.md", "Before.\n\n```python\n" + fence + end + "```\n\nAfter.\n"},
      {"pre and code with <br/>", "code.html",
       page("<pre><code>" + broken + (blanks ? "<br/><br/>" : "") + "</code></pre>")},
  };
}

TEST(CodeIndent, EachBlankLineOfCodeSetsTheLinesAfterItALineLower) {
  const std::vector<Form> spaced = spacedForms(true), solid = spacedForms(false);
  for (std::size_t f = 0; f < spaced.size(); ++f) {
    for (const std::string_view model : {"x3", "x4"}) {
      for (const auto& [size, step] : {std::pair{14, 1}, std::pair{24, 4}}) {
        const std::string options = "profile=" + std::string(model) + "\nsize=" + std::to_string(size);
        const std::string at =
            std::string(spaced[f].name) + ", " + std::string(model) + " size " + std::to_string(size);
        const std::vector<std::uint8_t> withBlanks = compiledPack(spaced[f].bytes, spaced[f].fileName, options);
        const std::vector<std::uint8_t> without = compiledPack(solid[f].bytes, solid[f].fileName, options);
        PackPages spacedPages(withBlanks), solidPages(without);
        ASSERT_EQ(spacedPages.status(), kPackOpen) << at;
        ASSERT_EQ(solidPages.status(), kPackOpen) << at;
        for (std::size_t l = 0; l < layoutSteps(static_cast<std::uint8_t>(step)).size(); ++l) {
          const std::string where = at + ", layout " + std::to_string(l);
          const auto layout = static_cast<std::int32_t>(l);
          const std::vector<DrawnLine> lines = drawnLines(spacedPages, layout, 0);
          const std::vector<DrawnLine> flush = drawnLines(solidPages, layout, 0);
          ASSERT_EQ(lines.size(), spacedCode().size() + 2) << where;
          ASSERT_EQ(flush.size(), lines.size()) << where;
          const std::int32_t lineHeight = flush[2].baseline - flush[1].baseline;
          std::size_t blanks = 0;  // before the line at hand
          for (std::size_t n = 0; n < lines.size(); ++n) {
            ASSERT_EQ(lines[n].letters, flush[n].letters) << where;
            if (n >= 1 && n <= spacedCode().size()) blanks += spacedCode()[n - 1].blanksBefore;
            EXPECT_EQ(lines[n].baseline - flush[n].baseline, static_cast<std::int32_t>(blanks) * lineHeight)
                << where << ": " << lines[n].letters;
          }
        }
      }
    }
  }
}

// A blank line that falls at a page's top is left out there, as the page's turn parts the code
// already: every page opens with a line of code at the top and holds as many as it can.
TEST(CodeIndent, NoPageOpensWithABlankLineOfCode) {
  const auto page = [](const std::string& code) {
    return "<!DOCTYPE html><html lang=\"en\"><head><title>Code</title></head><body><pre>" + code +
           "</pre></body></html>";
  };
  std::string spaced, solid;
  for (int n = 0; n < 300; ++n) {
    const std::string line = "total += step(" + std::to_string(n) + ")\n";
    spaced += line + "\n";
    solid += line;
  }
  for (const std::string_view model : {"x3", "x4"}) {
    for (const auto& [size, step] : {std::pair{14, 1}, std::pair{24, 4}}) {
      const std::string options = "profile=" + std::string(model) + "\nsize=" + std::to_string(size);
      const std::string at = std::string(model) + " size " + std::to_string(size);
      const std::vector<std::uint8_t> withBlanks = compiledPack(page(spaced), "code.html", options);
      const std::vector<std::uint8_t> without = compiledPack(page(solid), "code.html", options);
      PackPages spacedPages(withBlanks), solidPages(without);
      ASSERT_EQ(spacedPages.status(), kPackOpen) << at;
      ASSERT_EQ(solidPages.status(), kPackOpen) << at;
      for (std::size_t l = 0; l < layoutSteps(static_cast<std::uint8_t>(step)).size(); ++l) {
        const std::string where = at + ", layout " + std::to_string(l);
        const auto layout = static_cast<std::int32_t>(l);
        // A page of code in the middle: its top line and how many lines a page holds.
        ASSERT_GE(solidPages.pageCount(layout, false), 3u) << where;
        const std::vector<DrawnLine> full = drawnLines(solidPages, layout, 1);
        ASSERT_GE(full.size(), 2u) << where;
        const std::int32_t top = full.front().baseline;
        const std::int32_t lineHeight = full[1].baseline - full[0].baseline;
        const std::uint32_t count = spacedPages.pageCount(layout, false);
        ASSERT_GE(count, 3u) << where;
        for (std::uint32_t p = 1; p + 1 < count; ++p) {
          const std::vector<DrawnLine> lines = drawnLines(spacedPages, layout, p);
          const std::string context = where + ", page " + std::to_string(p);
          ASSERT_FALSE(lines.empty()) << context;
          EXPECT_EQ(lines.front().baseline, top) << context;
          // Every other line of the page is blank; a page ending on one holds as many.
          EXPECT_EQ(lines.size(), (full.size() + 1) / 2) << context;
          for (std::size_t n = 1; n < lines.size(); ++n) {
            EXPECT_EQ(lines[n].baseline - lines[n - 1].baseline, 2 * lineHeight)
                << context << ": " << lines[n].letters;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk::engine::typeset
