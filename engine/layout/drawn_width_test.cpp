// Words are measured as they are drawn: a word in small capitals, set wider than the lower
// case it stands for, and a cluster whose marks come in another run stay inside the text area
// on every reader, at every type size, with hyphenation on and off.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/book/read_book.h"
#include "engine/layout/font_set.h"
#include "engine/layout/ink_outside_for_tests.h"
#include "engine/layout/layout_driver.h"
#include "engine/layout/layout_fixtures_for_tests.h"
#include "engine/layout/paragraph_setter.h"
#include "engine/pack/engine_profile.h"

namespace vesk::engine {
namespace {

std::string drawnWidthBook(const std::string& body) {
  return "<!DOCTYPE html><html lang=\"en\"><head><title>T</title><style>.sc { font-variant: small-caps; }</style>"
         "</head><body>" +
         body + "</body></html>";
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Every page of the book, set for every reader at every type size, with hyphenation on and off,
// draws inside the text area; the first glyph outside it is described.
std::string firstInkOutside(const std::string& html) {
  const std::string bytes = drawnWidthBook(html);
  const auto book = book::readBook(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                   "book.html");
  if (!book) return "not read";
  const FontSet& set = fonts::fontSet();
  for (const EngineProfile& profile : engineProfiles()) {
    // Steps 1 to 3 and 2 to 4: every size a reader offers.
    for (const std::uint8_t step : {1, 4}) {
      for (const bool hyphenate : {true, false}) {
        Appearance appearance;
        appearance.sizeStep = step;
        appearance.hyphenate = hyphenate;
        const auto laidOut = typeset::layoutEdition(*book, profile, appearance, {});
        const auto* edition = std::get_if<LaidOutEdition>(&laidOut);
        if (edition == nullptr) return "not set";
        const auto margins = typeset::marginsFor(appearance.margins, profile);
        const std::int32_t right = static_cast<std::int32_t>(profile.screenWidth) - margins[1];
        for (std::size_t l = 0; l < edition->edition.layouts.size(); ++l) {
          const std::string found = fixtures::inkOutside(set, edition->edition.layouts[l].pages, margins[0], right);
          if (!found.empty()) {
            return std::string(profile.id) + ", step " + std::to_string(step) + ", layout " + std::to_string(l) +
                   (hyphenate ? "" : ", no hyphenation") + ": " + found;
          }
        }
      }
    }
  }
  return {};
}

TEST(DrawnWidth, ASmallCapitalsWordOfAnyLengthStaysInsideTheTextArea) {
  struct Case {
    const char* name;
    std::string body;
  };
  const char* const words[] = {
      "cellcellcellcellcellcellcellce",
      "supercalifragilisticexpialidocious",
      "antidisestablishmentarianism",
      "floccinaucinihilipilification",
      "pneumonoultramicroscopicsilicovolcanoconiosis",
      "Donaudampfschifffahrtsgesellschaftskapitän",
      "hippopotomonstrosesquippedaliophobia",
      "Rindfleischetikettierungsüberwachungsaufgabenübertragungsgesetz",
      "straßenbahnhaltestellenstraßenbahnhaltestelle",
      "ﬁnﬂuﬃngﬁnﬂuﬃngﬁnﬂuﬃngﬁnﬂuﬃngﬁnﬂuﬃng",  // ligatures, each three capitals at most
  };
  std::vector<Case> cases;
  for (const char* word : words) {
    cases.push_back({word, "<p style=\"font-variant:small-caps\">" + std::string(word) + "</p>"});
    cases.push_back({word, "<p>Before it <span class=\"sc\">" + std::string(word) + "</span> and after it.</p>"});
    cases.push_back({word, "<p>Joined <span class=\"sc\">" + std::string(word) + "</span>" + word + ".</p>"});
  }
  // Lengths about one line wide, at every size.
  for (int letters = 10; letters <= 60; letters += 3) {
    cases.push_back({"cells", "<p class=\"sc\">" + repeated("cell", letters / 4) + repeated("c", letters % 4) + "</p>"});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(firstInkOutside(c.body), "") << c.name << " in " << c.body;
  }
}

TEST(DrawnWidth, ANoteReferenceOfSeveralWordsBreaksBetweenThem) {
  const std::string body =
      "<p>Text<a epub:type=\"noteref\" href=\"#n1\">see the long note on the history of the town and of "
      "the river that runs through it</a> and more.</p><aside epub:type=\"footnote\" id=\"n1\"><p>The note.</p></aside>";
  EXPECT_EQ(firstInkOutside(body), "");
}

TEST(DrawnWidth, AClusterWhoseMarksComeInTwoRunsIsNeverParted) {
  // A letter under marks parted between runs of two styles or two links: each part fits the
  // line, the cluster doesn't. It is left out whole, as a cluster too wide for the line in one
  // run is; kept, it would start a line with marks or run past the line's end.
  const FontSet set = fixtures::testFontSet();
  ParagraphContext context;
  context.fontSet = &set;
  const std::string marks = repeated("\u0301", 14);  // no glyph: 10 each
  struct Case {
    const char* name;
    std::vector<book::Run> runs;
  };
  const Case cases[] = {
      {"bold marks", {fixtures::text("word x" + marks), fixtures::text(marks + " word", style_bits::kBold)}},
      {"linked marks", {fixtures::text("word x" + marks), fixtures::text(marks, 0, 1), fixtures::text(" word")}},
      {"italic letter", {fixtures::text("word "), fixtures::text("x" + marks, style_bits::kItalic), fixtures::text(marks)}},
  };
  for (const Case& c : cases) {
    for (const std::uint8_t alignment : {0, 1}) {
      const ParagraphShape shape{0, 250, 0, 250, alignment, false};
      const std::vector<SetLine> lines = typeset::setParagraph(context, c.runs, "en", TextStyle{}, shape);
      std::string text;
      for (const SetLine& line : lines) {
        ASSERT_FALSE(line.runs.empty());
        EXPECT_NE(line.runs.front().text.substr(0, 2), "\u0301") << c.name << ": a line starts with a mark";
        for (const TextRun& run : line.runs) text += run.text + " ";
      }
      EXPECT_EQ(text.find("\u0301"), std::string::npos) << c.name << ", alignment " << int{alignment} << ": " << text;
      EXPECT_NE(text.find("word"), std::string::npos) << c.name;
    }
  }
  // Narrow enough, the cluster is set whole, on one line.
  const std::vector<book::Run> narrow{fixtures::text("word x" + repeated("\u0301", 4)),
                                      fixtures::text(repeated("\u0301", 4) + " word", style_bits::kBold)};
  const ParagraphShape shape{0, 300, 0, 300, 1, false};
  const std::vector<SetLine> lines = typeset::setParagraph(context, narrow, "en", TextStyle{}, shape);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].runs.front().text, "word x" + repeated("\u0301", 8));
}

}  // namespace
}  // namespace vesk::engine
