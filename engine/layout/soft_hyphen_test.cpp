// Soft hyphens are a word's hyphenation points: a line may end at one, with a hyphen drawn;
// elsewhere they are never seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/layout/hyphenator.h"
#include "engine/layout/layout_driver.h"
#include "engine/layout/layout_fixtures_for_tests.h"
#include "engine/layout/page_flow.h"
#include "engine/layout/paragraph_analysis.h"
#include "engine/layout/paragraph_setter.h"
#include "engine/layout/word_box.h"

namespace vesk::engine::typeset {
namespace {

using fixtures::lineTexts;
using fixtures::text;

constexpr std::string_view kShy = "\u00AD";

// The words with a soft hyphen at every point the US English patterns find.
std::string softened(std::string_view paragraph) {
  const Hyphenator& english = *hyph::hyphenatorFor("en");
  std::string out;
  std::size_t at = 0;
  while (at < paragraph.size()) {
    std::size_t end = at;
    while (end < paragraph.size() && std::isalpha(static_cast<unsigned char>(paragraph[end]))) ++end;
    if (end == at) {
      out += paragraph[at++];
      continue;
    }
    const std::string word(paragraph.substr(at, end - at));
    std::size_t from = 0;
    for (const int point : hyph::hyphenateWord(english, word)) {
      out += word.substr(from, static_cast<std::size_t>(point) - from);
      out += kShy;
      from = static_cast<std::size_t>(point);
    }
    out += word.substr(from);
    at = end;
  }
  return out;
}

// A paragraph's lines on the pages of one layout of a one-paragraph book.
std::vector<std::string> pageLines(const std::string& paragraph, std::string_view model, std::uint8_t step,
                                   bool hyphenate = true) {
  book::ParsedBook book;
  book.title = "Soft";
  book.language = "en";
  book::Document document;
  book::Block block;
  block.runs.push_back(text(paragraph));
  document.blocks.push_back(std::move(block));
  book.documents.push_back(std::move(document));
  Appearance appearance;
  appearance.sizeStep = step;
  appearance.hyphenate = hyphenate;
  const auto laid = layoutEdition(book, *profileNamed(model), appearance, {}, 0);
  const Edition& edition = std::get<LaidOutEdition>(laid).edition;
  const auto steps = layoutSteps(step);
  const EditionLayout& layout =
      edition.layouts[static_cast<std::size_t>(std::find(steps.begin(), steps.end(), step) - steps.begin())];
  std::vector<std::string> lines;
  for (const Page& page : layout.pages) {
    std::map<std::int16_t, std::string> byBaseline;
    for (const DisplayItem& item : page.items) {
      if (const auto* run = std::get_if<TextItem>(&item)) byBaseline[run->y] += run->text;
    }
    for (auto& [y, line] : byBaseline) lines.push_back(std::move(line));
  }
  return lines;
}

struct SoftSetter {
  FontSet set = fixtures::testFontSet();
  ParagraphContext context;
  explicit SoftSetter(bool hyphenate) {
    context.fontSet = &set;
    context.hyphenate = hyphenate;
  }
  std::vector<SetLine> operator()(const std::vector<book::Run>& runs, std::int32_t width, std::uint8_t alignment,
                                  std::string_view language = "en") {
    const ParagraphShape shape{0, width, 0, width, alignment, false};
    return setParagraph(context, runs, language, TextStyle{}, shape);
  }
};

bool holdsSoftHyphen(const std::vector<std::string>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find(kShy) != std::string::npos; });
}

// The break points of each segment of a one-paragraph analysis, as (position, inserts hyphen, dormant).
std::vector<std::vector<std::tuple<std::uint32_t, bool, bool>>> pointsOf(const std::vector<book::Run>& runs,
                                                                         bool hyphenate, std::string_view language = "en") {
  ParagraphAnalysis analysis;
  analyseParagraph(analysis, runs, language, 0, hyphenate, nullptr);
  std::vector<std::vector<std::tuple<std::uint32_t, bool, bool>>> out;
  for (const ParagraphSegment& segment : analysis.segments) {
    auto& points = out.emplace_back();
    for (const BreakPoint& p : analysis.pointsOf(segment)) points.emplace_back(p.position, p.insertsHyphen, p.dormant);
  }
  return out;
}

TEST(SoftHyphens, AreAWordsOnlyHyphenationPoints) {
  using Points = std::vector<std::tuple<std::uint32_t, bool, bool>>;
  // "typesetting" has pattern points after 4 and 7 characters; with a soft hyphen after
  // "types", that is its only point. A capitalised English word, which the patterns leave
  // whole, breaks at its soft hyphens; so does a word of two styles, each part at its own.
  EXPECT_EQ(pointsOf({text("typesetting now")}, true)[0], (Points{{4, true, false}, {7, true, false}}));
  EXPECT_EQ(pointsOf({text("types\u00ADetting now")}, true)[0], (Points{{6, true, false}}));
  EXPECT_EQ(pointsOf({text("Donau\u00ADdampf\u00ADschiff now")}, true)[0], (Points{{6, true, false}, {12, true, false}}));
  const auto styled = pointsOf({text("Donau\u00ADdampf", style_bits::kItalic), text("schiff\u00ADfahrt now")}, true);
  EXPECT_EQ(styled[0], (Points{{6, true, false}}));
  EXPECT_EQ(styled[1], (Points{{7, true, false}}));
  // After a hyphen already there, a soft hyphen adds no second one; of two in a row the last counts.
  EXPECT_EQ(pointsOf({text("well-\u00ADknown now")}, true)[0], (Points{{6, false, false}}));
  EXPECT_EQ(pointsOf({text("Donau\u00AD\u00ADdampf now")}, true)[0], (Points{{7, true, false}}));
  // Just before a hyphen, the break falls after that hyphen, so that no line starts with it.
  EXPECT_EQ(pointsOf({text("ver\u00AD-iche now")}, true)[0], (Points{{5, false, false}}));
  // With hyphenation off, or in the paragraph's last word, they are kept for a word too wide
  // for any line only.
  EXPECT_EQ(pointsOf({text("types\u00ADetting now")}, false)[0], (Points{{6, true, true}}));
  EXPECT_EQ(pointsOf({text("now types\u00ADetting")}, true)[1], (Points{{6, true, true}}));
}

// A long word with soft hyphens, wider than any line at these widths: every line that ends in
// it ends at a soft hyphen, with a hyphen drawn, whether hyphenation is on or off, never between
// two of its letters; the soft hyphen itself is never drawn.
TEST(SoftHyphens, AWordWiderThanTheLineIsCutAtThemOnly) {
  const std::vector<std::string> parts = {"Donau", "dampf", "schiff", "fahrts", "gesell", "schaft"};
  std::string word, letters = "Die";
  std::vector<std::size_t> ends;  // letters of the paragraph up to each soft hyphen
  for (const std::string& part : parts) {
    if (!word.empty()) {
      word += kShy;
      ends.push_back(letters.size());
    }
    word += part;
    letters += part;
  }
  letters += "fuhr.";
  for (const bool hyphenate : {true, false}) {
    for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
      for (std::int32_t width = 60; width <= 280; width += 5) {
        SoftSetter set(hyphenate);
        const std::string where = std::string(hyphenate ? "on" : "off") + ", alignment " + std::to_string(alignment) +
                                  ", width " + std::to_string(width);
        const auto lines = set({text("Die " + word + " fuhr.")}, width, alignment);
        const auto shown = lineTexts(lines);
        EXPECT_FALSE(holdsSoftHyphen(shown)) << where;
        std::string seen;
        for (std::size_t n = 0; n < lines.size(); ++n) {
          std::string line = shown[n];
          const bool cut = line.ends_with("-");
          EXPECT_EQ(lines[n].hyphenated, cut) << where << ", line " << n;
          if (cut) line.pop_back();
          std::erase(line, ' ');
          seen += line;
          if (n + 1 < lines.size() && seen.size() > 3 && seen.size() < letters.size() - 5) {
            EXPECT_TRUE(cut) << where << ": " << shown[n];
            EXPECT_NE(std::find(ends.begin(), ends.end(), seen.size()), ends.end()) << where << ": " << shown[n];
          }
          for (const InkBox& box : fonts::lineInkBoxes(set.set, lines[n])) EXPECT_LE(box.x1, width) << where;
        }
        EXPECT_EQ(seen, letters) << where;
      }
    }
  }
}

// With hyphenation off no line of words that fit ends in a hyphen, soft hyphens or not.
TEST(SoftHyphens, HyphenationOffLeavesWordsThatFitWhole) {
  const std::string paragraph =
      "Some un\u00ADder\u00ADstand\u00ADably long\u00ADwinded sen\u00ADtences are in\u00ADcom\u00ADpre\u00ADhen\u00ADsi\u00ADble "
      "to hur\u00ADried read\u00ADers of the af\u00ADter\u00ADnoon pa\u00ADper.";
  for (const bool hyphenate : {true, false}) {
    std::size_t hyphenated = 0;
    for (std::int32_t width = 160; width <= 300; width += 10) {
      SoftSetter set(hyphenate);
      const auto lines = set({text(paragraph)}, width, 0);
      EXPECT_FALSE(holdsSoftHyphen(lineTexts(lines)));
      hyphenated += static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const SetLine& l) { return l.hyphenated; }));
    }
    if (hyphenate) {
      EXPECT_GT(hyphenated, 0u);
    } else {
      EXPECT_EQ(hyphenated, 0u);
    }
  }
}

// A soft hyphen not taken drops out, and the letters either side of it kern as they are set:
// the breaker's width of the joined word is the width the line builder gives it.
TEST(SoftHyphens, AJoinAcrossOneKernsAsSet) {
  const FontSet set = fixtures::testFontSet();
  ParagraphContext context;
  context.fontSet = &set;
  context.hyphenate = true;
  const ParagraphPieces pieces = paragraphPieces(context, std::vector<book::Run>{text("mmA\u00ADVmm now")}, "en",
                                                 TextStyle{}, true, 1000);
  std::int32_t joined = 0;
  Piece made;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces.at(i, made);
    if (std::holds_alternative<Space>(piece)) break;
    if (const auto* box = std::get_if<WordBox>(&piece)) joined += box->width + box->leadingKern;
    if (const auto* hyphen = std::get_if<DiscretionaryHyphen>(&piece)) joined += hyphen->correction;
  }
  EXPECT_EQ(joined, measureWord(set, "mmAVmm", 0, 0, std::nullopt, 0).width);
}

// On the reader's own fonts: a paragraph of long words with soft hyphens where the patterns
// would break them sets exactly as the same words hyphenated by the patterns, on every model
// and size; it once had nearly no hyphenated line and very loose lines instead.
TEST(SoftHyphens, SetAsThePatternsWouldHyphenate) {
  const std::string plain =
      "internationalisation notwithstanding, incomprehensibility characterises uncharacteristically "
      "overcomplicated institutionalisation; electroencephalography, counterrevolutionaries and "
      "disproportionately misunderstood telecommunications infrastructures accompany extraordinarily "
      "representational interdisciplinary conversations about multidimensional responsibilities.";
  const std::string soft = softened(plain);
  ASSERT_GT(soft.size(), plain.size() + 40 * kShy.size());
  for (const std::string_view model : {"x4", "x3"}) {
    for (std::uint8_t step = 1; step <= 4; ++step) {
      const std::string where = std::string(model) + ", step " + std::to_string(step);
      const auto expected = pageLines(plain, model, step);
      const auto lines = pageLines(soft, model, step);
      EXPECT_EQ(lines, expected) << where;
      EXPECT_GE(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with("-"); }), 4)
          << where;
      EXPECT_FALSE(holdsSoftHyphen(lines)) << where;
    }
  }
}

// At the largest type a compound wider than the line is cut where its soft hyphens allow, with
// a hyphen drawn, hyphenation on or off; it was cut between two letters with none.
TEST(SoftHyphens, TheLargestTypeCutsACompoundAtOne) {
  const std::vector<std::string> parts = {"Donau", "dampf", "schiff", "fahrts", "gesell", "schaft"};
  std::string word, letters = "Die";
  std::vector<std::size_t> ends;  // letters up to each soft hyphen
  for (const std::string& part : parts) {
    if (!word.empty()) {
      word += kShy;
      ends.push_back(letters.size());
    }
    word += part;
    letters += part;
  }
  for (const bool hyphenate : {true, false}) {
    const auto lines = pageLines("Die " + word + " fuhr.", "x4", 4, hyphenate);
    ASSERT_GE(lines.size(), 2u) << hyphenate;
    EXPECT_FALSE(holdsSoftHyphen(lines)) << hyphenate;
    std::string seen;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      std::string line = lines[n];
      const bool cut = line.ends_with("-");
      if (cut) line.pop_back();
      std::erase(line, ' ');
      seen += line;
      if (n + 1 == lines.size() || seen == "Die") continue;
      EXPECT_TRUE(cut) << hyphenate << ": " << lines[n];
      EXPECT_NE(std::find(ends.begin(), ends.end(), seen.size()), ends.end()) << hyphenate << ": " << lines[n];
    }
    EXPECT_EQ(seen, letters + "fuhr.") << hyphenate;
  }
}

}  // namespace
}  // namespace vesk::engine::typeset
