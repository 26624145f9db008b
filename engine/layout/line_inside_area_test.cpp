// No line leaves the paragraph setter wider than its text area beyond a hanging mark, whatever
// the breaker chose: words no line holds, made of code with soft hyphens and no-break spaces,
// or of several styled runs, are ended inside the area and flow on.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/book/read_book.h"
#include "engine/layout/font_set.h"
#include "engine/layout/ink_outside_for_tests.h"
#include "engine/layout/layout_driver.h"
#include "engine/layout/layout_fixtures_for_tests.h"
#include "engine/layout/next_character.h"
#include "engine/layout/paragraph_setter.h"
#include "engine/pack/engine_profile.h"

namespace vesk::engine {
namespace {

// What a reader must find again of a text: its letters and marks in order, lower-cased, without
// spaces of any kind, invisible joiners, soft hyphens and hyphens (a line may end in one).
std::string visibleOf(std::string_view text) {
  // Reduces text to printable ASCII, so "Lookup-", U+00AD, "map" comes out as "lookupmap".
  // nextCharacter moves `at` past the character it returns, which is why the loop has no step of
  // its own.
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = nextCharacter(text, at);
    // A drawn ligature has to compare equal to the letters it was set from: U+FB03 is index 3 and
    // gives "ffi". The ligature itself is above 0x7F, so the next test does not add it again.
    if (c >= 0xFB00 && c <= 0xFB04) out += std::array<const char*, 5>{"ff", "fi", "fl", "ffi", "ffl"}[c - 0xFB00];
    if (c > 0x20 && c < 0x7F && c != '-') out += static_cast<char>(std::tolower(static_cast<int>(c)));
  }
  return out;
}

// The text a layout's pages draw, run after run.
std::string drawnTextOf(const std::vector<Page>& pages) {
  // Nothing is put between runs or lines, so words parted by a line's end may show here as joined;
  // compare words only through visibleOf, which drops spaces.
  std::string text;
  for (const Page& page : pages) {
    for (const DisplayItem& item : page.items) {
      if (const auto* run = std::get_if<TextItem>(&item)) text += run->text;
    }
  }
  return text;
}

struct BookShape {
  const char* name;
  const char* fileName;
  std::string bytes;
  std::string text;  // what the book sets
};

std::string htmlBook(std::string_view body) {
  return std::string("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>t</title></head><body>") +
         std::string(body) + "</body></html>";
}

std::vector<BookShape> bookShapes() {
  const std::string joined = "sessionMap\u00ADentriesInteger_\u00A0Lookup-\u00ADmapregistry";
  const std::string generic =
      "Map<String,\u00ADList<Integer>>&\u00ADhandler\u00ADRegistry&\u00ADlookup\u00ADTable>>entries";
  return {
      {"soft hyphens and a no-break space in tt", "book.html",
       htmlBook("<p>handler lookup filter <tt>sessionMap&#173;entriesInteger_&#160;Lookup-&#173;mapregistry</tt> and "
                "more.</p>"),
       "handler lookup filter " + joined + " and more."},
      {"soft hyphens and a no-break space in code", "book.html",
       htmlBook("<p><code>sessionMap&#173;entriesInteger_&#160;Lookup-&#173;mapregistry</code> and more.</p>"),
       joined + " and more."},
      {"soft hyphens and a no-break space in a Markdown code span", "book.md",
       "handler lookup filter `" + joined + "` and more.\n", "handler lookup filter " + joined + " and more."},
      {"soft hyphens among code's marks", "book.html",
       htmlBook("<p>Read <code>Map&lt;String,&#173;List&lt;Integer&gt;&gt;&amp;&#173;handler&#173;Registry&amp;&#173;"
                "lookup&#173;Table&gt;&gt;entries</code> here.</p>"),
       "Read " + generic + " here."},
      {"one word of plain, italic and bold runs", "book.html",
       htmlBook("<p>bbbccccccdddddddb&gt;eeeeeeb&gt;i&gt;hhhhhhhh<i>jjjj\\\\/i&gt;</i><b>kkkkkk&gt;mmmmmmmm</b></p>"),
       "bbbccccccdddddddb>eeeeeeb>i>hhhhhhhhjjjj\\\\/i>kkkkkk>mmmmmmmm"},
      {"one word in small capitals of plain, bold and italic runs", "book.html",
       htmlBook("<p style=\"font-variant:small-caps\">bbbccccccdddddddb&gt;eeeeeeb&gt;<b>i&gt;hhhhhhhh</b><i>jjjj\\\\/"
                "i&gt;</i><b>kkkkkk&gt;mmmmmmmm</b></p>"),
       "bbbccccccdddddddb>eeeeeeb>i>hhhhhhhhjjjj\\\\/i>kkkkkk>mmmmmmmm"},
  };
}

// Sets each shape in 2 models, 4 steps, 3 margins and with hang and hyphenate on and off, 96 ways
// in all. The two checks need each other: ink inside the area alone would pass if the word were
// dropped, and complete text alone would pass if it ran over the edge.
TEST(LineInsideArea, WordsNoLineHoldsStayInsideEveryLayout) {
  const FontSet& set = fonts::fontSet();
  for (const BookShape& shape : bookShapes()) {
    const auto book = book::readBook(
        std::span(reinterpret_cast<const std::uint8_t*>(shape.bytes.data()), shape.bytes.size()), shape.fileName);
    ASSERT_TRUE(book) << shape.name;
    for (const std::string_view id : {"x3", "x4"}) {
      const EngineProfile profile = *profileNamed(id);
      for (std::uint8_t step = 1; step <= 4; ++step) {
        for (const Margins margins : {Margins::Narrow, Margins::Medium, Margins::Wide}) {
          for (const bool hang : {true, false}) {
            for (const bool hyphenate : {true, false}) {
              Appearance appearance;
              appearance.sizeStep = step;
              appearance.margins = margins;
              appearance.hang = hang;
              appearance.hyphenate = hyphenate;
              const auto laidOut = typeset::layoutEdition(*book, profile, appearance, {});
              const auto* edition = std::get_if<LaidOutEdition>(&laidOut);
              ASSERT_NE(edition, nullptr) << shape.name;
              const auto area = typeset::marginsFor(margins, profile);
              // area[0] is the left margin and area[1] the right, so a screen 480 wide with 20 on
              // both sides would have its text from 20 to 460.
              const std::int32_t right = static_cast<std::int32_t>(profile.screenWidth) - area[1];
              for (std::size_t l = 0; l < edition->edition.layouts.size(); ++l) {
                const std::string where = std::string(shape.name) + ", " + std::string(id) + ", step " +
                                          std::to_string(step) + ", layout " + std::to_string(l) + ", margins " +
                                          std::to_string(static_cast<int>(margins)) + (hang ? "" : ", no hang") +
                                          (hyphenate ? "" : ", no hyphenation");
                const std::vector<Page>& pages = edition->edition.layouts[l].pages;
                EXPECT_EQ(fixtures::inkOutside(set, pages, area[0], right), "") << where;
                EXPECT_EQ(visibleOf(drawnTextOf(pages)), visibleOf(shape.text)) << where;
              }
            }
          }
        }
      }
    }
  }
}

// A letter under marks drawn as boxes, nearly a line wide, joined to the letters before and
// after it: a line that holds it is inside the area, and where none does it is left out and
// told, not set alone on a line it runs past. Only such a letter alone in its stretch was left
// out; one cut from "/" and ":" ran past the area.
TEST(LineInsideArea, ALetterWiderThanTheLineAmongOthersIsLeftOutWhereItDoesNotFit) {
  const FontSet& set = fonts::fontSet();
  std::size_t leftOut = 0;
  // Whether a letter fits also depends on model, step and margins, so six widths are tried, from
  // 16 to 26 marks. Both outcomes are allowed, and the checks below cover each.
  for (std::size_t marks = 16; marks <= 26; marks += 2) {
    // The ">" only gives the marks something to stand on and is cut off again by substr(1): the
    // bodies write it as an entity, followed by the marks alone.
    std::string letter = ">";
    for (std::size_t m = 0; m < marks; ++m) letter += "\u0301";
    for (const std::string& body : {"<dd>/" + std::string("&gt;") + letter.substr(1) + ":</dd>",
                                    "<p>a/" + std::string("&gt;") + letter.substr(1) + ":b</p>"}) {
      const std::string bytes = htmlBook(body);
      const auto book = book::readBook(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                       "book.html");
      ASSERT_TRUE(book) << body;
      for (const std::string_view id : {"x3", "x4", "x4pro"}) {
        const EngineProfile profile = *profileNamed(id);
        for (std::uint8_t step = 1; step <= 4; ++step) {
          for (const Margins margins : {Margins::Medium, Margins::Wide}) {
            Appearance appearance;
            appearance.sizeStep = step;
            appearance.margins = margins;
            appearance.hang = false;
            const auto laidOut = typeset::layoutEdition(*book, profile, appearance, {});
            const auto* edition = std::get_if<LaidOutEdition>(&laidOut);
            ASSERT_NE(edition, nullptr) << body;
            const auto area = typeset::marginsFor(margins, profile);
            const std::int32_t right = static_cast<std::int32_t>(profile.screenWidth) - area[1];
            for (std::size_t l = 0; l < edition->edition.layouts.size(); ++l) {
              const std::string where = std::to_string(marks) + " marks, " + body.substr(0, 4) + ", " +
                                        std::string(id) + ", step " + std::to_string(step) + ", layout " +
                                        std::to_string(l) + ", margins " + std::to_string(static_cast<int>(margins));
              const std::vector<Page>& pages = edition->edition.layouts[l].pages;
              EXPECT_EQ(fixtures::inkOutside(set, pages, area[0], right), "") << where;
              const std::string text = drawnTextOf(pages);
              const bool told = !edition->summary.clustersLeftOut[l].empty();
              // "\xCC\x81" is the UTF-8 form of U+0301, so not finding it means the letter was not
              // drawn. The equality works both ways: a letter dropped without being told fails,
              // and so does one told as left out but drawn.
              EXPECT_EQ(text.find("\xCC\x81") == std::string::npos, told) << where << ": " << text;
              leftOut += told ? 1 : 0;
            }
          }
        }
      }
    }
  }
  // If each letter fitted, the checks above would pass without trying the left-out case. This
  // makes certain that at least one layout reached it, and fails if fonts or margins change so
  // that none does.
  EXPECT_GE(leftOut, 1u) << "no letter tried was wider than a line";
}

// A word no line holds, drawn at random from what such words are made of.
class UnholdableWords {
 public:
  // The same seed is sure to give the same paragraphs only with the same standard library:
  // mt19937's numbers are fixed by the standard, uniform_int_distribution's are not. Every pick
  // moves the state on, so adding or removing one changes what is drawn after it.
  explicit UnholdableWords(std::uint32_t seed) : random_(seed) {}

  // Opening and closing words are each added half the time, independently, so the long word may
  // also start or end in mid-line. The word itself is 1 to 6 parts of 4 to 43 characters, 4 to 258
  // in all.
  std::vector<book::Run> paragraph() {
    std::vector<book::Run> runs;
    if (pick(2) == 0) runs.push_back(fixtures::text(words(1 + pick(6)) + " "));
    // Runs that follow each other with no space: one word, however its runs are styled.
    const std::size_t parts = 1 + pick(6);
    for (std::size_t p = 0; p < parts; ++p) {
      std::string part;
      const std::size_t length = 4 + pick(40);
      for (std::size_t i = 0; i < length; ++i) part += character();
      runs.push_back(fixtures::text(part, styleBits()));
    }
    // The space belongs to this run, since runs are joined with nothing between them; without it
    // the closing words would become part of the long word.
    if (pick(2) == 0) runs.push_back(fixtures::text(" " + words(1 + pick(6))));
    return runs;
  }

  // Gives 0 to below - 1, both included. `below` must be at least 1, as 0 would wrap round to the
  // largest size_t. Public because the test draws its widths and styles from the same sequence.
  std::size_t pick(std::size_t below) { return std::uniform_int_distribution<std::size_t>(0, below - 1)(random_); }

 private:
  std::string words(std::size_t count) {
    std::string out;
    for (std::size_t w = 0; w < count; ++w) {
      if (w > 0) out += ' ';
      const std::size_t length = 1 + pick(9);
      for (std::size_t i = 0; i < length; ++i) out += static_cast<char>('a' + pick(26));
    }
    return out;
  }

  // Six in ten draws are any small letter; a mark, a join, a capital and one of "fiflW" take one
  // in ten each. It returns a string because the joins need two or three bytes in UTF-8.
  std::string character() {
    static constexpr std::string_view kMarks = ".,:;()[]<>{}_/\\=+-&#@*";
    // Of these only the soft hyphen allows a break; the no-break spaces and the word joiner forbid
    // one. visibleOf drops all five, so the text check does not depend on whether they are drawn.
    static constexpr std::array<const char*, 5> kJoins = {"\u00AD", "\u00A0", "\u2007", "\u202F", "\u2060"};
    switch (pick(10)) {
      case 0: return std::string(1, kMarks[pick(kMarks.size())]);
      case 1: return kJoins[pick(kJoins.size())];
      case 2: return std::string(1, static_cast<char>('A' + pick(26)));
      // f, i and l next to each other can form ligatures, which visibleOf spells out again;
      // pick(5) stays short of the literal's closing null.
      case 3: return std::string(1, "fiflW"[pick(5)]);
      default: return std::string(1, static_cast<char>('a' + pick(26)));
    }
  }

  std::uint8_t styleBits() {
    static constexpr std::array<std::uint8_t, 8> kStyles = {
        0,
        style_bits::kItalic,
        style_bits::kBold,
        style_bits::kItalic | style_bits::kBold,
        style_bits::kSmallCaps,
        style_bits::kSmallCaps | style_bits::kBold,
        style_bits::kMonospaced,
        style_bits::kMonospaced | style_bits::kItalic,
    };
    return kStyles[pick(kStyles.size())];
  }

  std::mt19937 random_;
};

TEST(LineInsideArea, NoGeneratedParagraphRunsPastItsArea) {
  const FontSet& set = fonts::fontSet();
  // From the narrowest text area of any reader up.
  std::int32_t narrowest = 10000;
  // The narrowest area over the models and margins is the least width tried below, so the random
  // widths start where words are hardest to hold.
  for (const EngineProfile& profile : engineProfiles()) {
    for (const Margins margins : {Margins::Narrow, Margins::Medium, Margins::Wide}) {
      const auto area = typeset::marginsFor(margins, profile);
      narrowest = std::min<std::int32_t>(narrowest, profile.screenWidth - area[0] - area[1]);
    }
  }
  UnholdableWords generator(87);
  ParagraphContext context;
  context.fontSet = &set;
  for (int paragraph = 0; paragraph < 3000; ++paragraph) {
    const std::vector<book::Run> runs = generator.paragraph();
    std::string source;
    for (const book::Run& run : runs) source += std::get<book::run::Text>(run).text;
    context.hyphenate = generator.pick(2) == 0;
    TextStyle style;
    style.step = static_cast<std::uint8_t>(1 + generator.pick(4));
    const auto width = static_cast<std::int32_t>(narrowest + generator.pick(240));
    const auto indent = static_cast<std::int32_t>(generator.pick(3) * 20);
    const auto alignment = static_cast<std::uint8_t>(generator.pick(4));
    const bool hang = generator.pick(2) == 0;
    // The first line gives up on the left what it is indented, so first and later lines end at the
    // same x: with width 300 and indent 40 they span 40 to 300 and 0 to 300.
    const ParagraphShape shape{indent, width - indent, 0, width, alignment, hang};
    const std::vector<SetLine> lines = typeset::setParagraph(context, runs, "en", style, shape);
    std::string text;
    std::string outside;
    // The loop ends at the first line with ink outside, leaving `text` incomplete. That does no
    // harm, as the assertion on `outside` comes first and ends the test before the texts are
    // compared.
    for (std::size_t l = 0; l < lines.size() && outside.empty(); ++l) {
      Page page;
      for (const TextRun& run : lines[l].runs) {
        text += run.text;
        page.items.emplace_back(TextItem{static_cast<std::int16_t>(run.x), 0, run.slot,
                                         static_cast<std::uint8_t>(run.spaceAdvance), run.wideSpaces, run.text,
                                         run.kerning});
      }
      const std::int32_t left = l == 0 ? shape.firstOffset : shape.offset;
      outside = fixtures::inkOutside(set, {page}, left, left + (l == 0 ? shape.firstWidth : shape.width));
    }
    const std::string where = "paragraph " + std::to_string(paragraph) + " \"" + source + "\", step " +
                              std::to_string(style.step) + ", width " + std::to_string(width) + ", indent " +
                              std::to_string(indent) + ", alignment " + std::to_string(alignment) +
                              (hang ? "" : ", no hang") + (context.hyphenate ? "" : ", no hyphenation");
    ASSERT_EQ(outside, "") << where;
    ASSERT_EQ(visibleOf(text), visibleOf(source)) << where;
  }
}

}  // namespace
}  // namespace vesk::engine
