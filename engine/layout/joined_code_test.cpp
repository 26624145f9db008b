// Code and addresses whose parts are joined by no-break spaces, figure spaces or soft hyphens,
// wider than any line: converters keep code's spaces that way. Such a stretch breaks after its
// marks where a line holds a piece, and between letters where nothing else is left; no line
// is ever set past its text area.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/book/read_book.h"
#include "engine/book/unicode.h"
#include "engine/layout/font_set.h"
#include "engine/layout/ink_outside_for_tests.h"
#include "engine/layout/layout_driver.h"
#include "engine/layout/layout_fixtures_for_tests.h"
#include "engine/layout/next_character.h"
#include "engine/layout/paragraph_setter.h"
#include "engine/layout/word_box.h"
#include "engine/pack/engine_profile.h"

namespace vesk::engine {
namespace {

struct JoinedCodeShape {
  const char* name;
  std::string lead, code, tail;  // the code in `tag`, between plain text
  const char* tag = "code";
};

std::vector<JoinedCodeShape> joinedCodeShapes() {
  return {
      {"a make command in tt", "Use ", "make\u00A0-C\u00A0build/release\u00A0install\u00A0DESTDIR=/tmp/stage",
       " first.", "tt"},
      {"a Windows path", "Open ", "C:\\Program\u00A0Files\\Common\u00A0Files\\Microsoft\u00A0Shared\\ink",
       " and look."},
      {"figure spaces", "Set ", "buffer.size\u2007=\u20071\u2007048\u2007576\u2007bytes\u2007per\u2007read\u2007call",
       " here."},
      {"an address and a method", "Call ", "https://example.org/docs/api/v2/users?page=2&per_page=100\u00A0(GET)",
       " now."},
      {"git options", "Run ", "git\u00A0commit\u00A0--amend\u00A0--no-edit\u00A0--reset-author\u00A0--date=now",
       " then."},
      {"a query", "Write ", "result\u00A0=\u00A0session.query(User).filter(User.name\u00A0==\u00A0\"ed\").first()",
       " here."},
      {"narrow no-break spaces in kbd", "Press ",
       "Ctrl\u202F+\u202FShift\u202F+\u202FAlt\u202F+\u202FPageDown\u202F+\u202FBackspace\u202F+\u202FEnter",
       " twice.", "kbd"},
      {"soft hyphens", "See ",
       "configuration\u00ADManager\u00ADFactory\u00ADBean\u00ADDefinition\u00ADRegistry\u00ADPost\u00ADProcessor", " here."},
      {"soft hyphens and no-break spaces", "See ",
       "set\u00ADSource\u00ADMaps\u00ADEnabled\u00A0(value)\u00A0returns\u00A0previous\u00ADSetting\u00ADValue",
       " here."},
      {"a long lead-in", "A longer sentence leads up to the code: ",
       "make\u00A0-C\u00A0build/release\u00A0install\u00A0DESTDIR=/tmp/stage", " first.", "tt"},
  };
}

std::string escapedForHtml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string joinedCodeBook(const JoinedCodeShape& shape) {
  return std::string("<!DOCTYPE html><html lang=\"en\"><head><title>T</title></head><body><p>") + shape.lead + "<" +
         shape.tag + ">" + escapedForHtml(shape.code) + "</" + shape.tag + ">" + shape.tail + "</p></body></html>";
}

// The letters of the shape's text, without spaces of any kind or soft hyphens.
std::string lettersOf(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = nextCharacter(text, at);
    if (c == 0x20 || c == 0xA0 || c == 0x2007 || c == 0x202F || c == 0xAD || c == '-') continue;
    if (c < 0x80) out += static_cast<char>(c);
    if (c >= 0xFB00 && c <= 0xFB04) out += std::array<const char*, 5>{"ff", "fi", "fl", "ffi", "ffl"}[c - 0xFB00];
  }
  return out;
}

TEST(JoinedCode, AStretchNoLineHoldsStaysInsideTheTextArea) {
  const FontSet& set = fonts::fontSet();
  for (const JoinedCodeShape& shape : joinedCodeShapes()) {
    const std::string bytes = joinedCodeBook(shape);
    const auto book = book::readBook(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                     "book.html");
    ASSERT_TRUE(book) << shape.name;
    for (const EngineProfile& profile : engineProfiles()) {
      if (profile.id != "x3" && profile.id != "x4") continue;
      // Steps 1 to 3 and 2 to 4: every size a reader offers.
      for (const std::uint8_t step : {1, 4}) {
        for (const bool hang : {true, false}) {
          for (const Margins margins : {Margins::Medium, Margins::Wide}) {
            Appearance appearance;
            appearance.sizeStep = step;
            appearance.hang = hang;
            appearance.margins = margins;
            const auto laidOut = typeset::layoutEdition(*book, profile, appearance, {});
            const auto* edition = std::get_if<LaidOutEdition>(&laidOut);
            ASSERT_NE(edition, nullptr) << shape.name;
            const auto area = typeset::marginsFor(appearance.margins, profile);
            const std::int32_t right = static_cast<std::int32_t>(profile.screenWidth) - area[1];
            for (std::size_t l = 0; l < edition->edition.layouts.size(); ++l) {
              const std::string where = std::string(shape.name) + ", " + std::string(profile.id) + ", step " +
                                        std::to_string(step) + ", layout " + std::to_string(l) +
                                        (hang ? "" : ", no hang") + (margins == Margins::Wide ? ", wide margins" : "");
              const std::vector<Page>& pages = edition->edition.layouts[l].pages;
              EXPECT_EQ(fixtures::inkOutside(set, pages, area[0], right), "") << where;
              std::string text;
              for (const Page& page : pages) {
                for (const DisplayItem& item : page.items) {
                  if (const auto* run = std::get_if<TextItem>(&item)) text += run->text;
                }
              }
              EXPECT_EQ(lettersOf(text), lettersOf(shape.lead + shape.code + shape.tail)) << where;
            }
          }
        }
      }
    }
  }
}

// The breaker itself, on lines of every width from a narrow column to the widest screen: no
// line it sets reaches past its width beyond a hanging mark, and no letter is lost.
TEST(JoinedCode, NoLineTheBreakerSetsOutgrowsItsWidth) {
  const FontSet& set = fonts::fontSet();
  ParagraphContext context;
  context.fontSet = &set;
  for (const JoinedCodeShape& shape : joinedCodeShapes()) {
    const std::vector<book::Run> runs{fixtures::text(shape.lead), fixtures::text(shape.code, style_bits::kMonospaced),
                                      fixtures::text(shape.tail)};
    const std::string letters = lettersOf(shape.lead + shape.code + shape.tail);
    for (const bool hyphenate : {true, false}) {
      context.hyphenate = hyphenate;
      for (std::uint8_t step = 1; step <= 4; ++step) {
        TextStyle style;
        style.step = step;
        for (std::int32_t width = 150; width <= 520; width += 2) {
          for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
            for (const bool hang : {true, false}) {
              const ParagraphShape paragraph{0, width, 0, width, alignment, hang};
              const std::vector<SetLine> lines = typeset::setParagraph(context, runs, "en", style, paragraph);
              Page page;
              std::string text;
              for (const SetLine& line : lines) {
                for (const TextRun& run : line.runs) {
                  text += run.text;
                  page.items.emplace_back(TextItem{static_cast<std::int16_t>(run.x), 0, run.slot,
                                                   static_cast<std::uint8_t>(run.spaceAdvance), run.wideSpaces, run.text,
                                                   run.kerning});
                }
              }
              const std::string where = std::string(shape.name) + ", step " + std::to_string(step) + ", width " +
                                        std::to_string(width) + (alignment == 0 ? ", justified" : ", flush start") +
                                        (hang ? "" : ", no hang") + (hyphenate ? "" : ", no hyphenation");
              EXPECT_EQ(fixtures::inkOutside(set, {page}, 0, width), "") << where;
              EXPECT_EQ(lettersOf(text), letters) << where;
            }
          }
        }
      }
    }
  }
}

// Code too wide for a line breaks at its own spaces, kept by no-break ones, as it would at
// plain spaces: a word of it that a line holds, such as a short path, stays whole ("cd ~/src/" /
// "app" was set), and only a word no line holds is cut after its marks. Justified and ragged,
// on lines of every width.
TEST(JoinedCode, AWordOfCodeALineHoldsStaysWhole) {
  const FontSet set = fixtures::testFontSet();
  const Font& font = set.font(0);
  ParagraphContext context;
  context.fontSet = &set;
  context.hyphenate = true;
  struct Case {
    const char* name;
    std::string code;  // words joined by no-break spaces
  };
  const Case cases[] = {
      {"a short path",
       "cd\u00A0~/src/app\u00A0&&\u00A0make\u00A0install\u00A0&&\u00A0./configure\u00A0--prefix=/usr/local"},
      {"paths to copy", "cp\u00A0./build/out/app.bin\u00A0/mnt/usb/boot/app.bin\u00A0&&\u00A0sync"},
      {"narrow no-break spaces", "python3\u202F-m\u202Fvenv\u202F~/.venvs/tools\u202F--system-site-packages"},
      {"a word no line holds",
       "export\u00A0PATH=/opt/toolchains/arm-none-eabi/bin:/usr/local/sbin:/usr/local/bin"},
  };
  for (const Case& c : cases) {
    // The code's words, and where each ends among its characters without spaces.
    std::vector<std::string> words{""};
    for (const char32_t ch : book::unicode::decode(c.code)) {
      if (ch == 0xA0 || ch == 0x202F) {
        words.emplace_back();
      } else {
        words.back() += static_cast<char>(ch);
      }
    }
    const std::vector<book::Run> runs{fixtures::text("Run "), fixtures::text(c.code, style_bits::kMonospaced),
                                      fixtures::text(" now.")};
    for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
      for (std::int32_t width = 150; width <= 400; width += 3) {
        const ParagraphShape shape{0, width, 0, width, alignment, false};
        const auto shown =
            fixtures::lineTexts(typeset::setParagraph(context, runs, "en", TextStyle{}, shape));
        const std::string at = std::string(c.name) + ", alignment " + std::to_string(alignment) + ", width " +
                               std::to_string(width);
        std::string seen;  // the paragraph up to the line at hand, without spaces
        for (std::size_t n = 0; n + 1 < shown.size(); ++n) {
          seen += shown[n];
          std::erase(seen, ' ');
          std::size_t inCode = seen.size() - 3;  // after "Run"
          for (const std::string& word : words) {
            if (inCode == 0) break;
            if (inCode < word.size()) {
              EXPECT_GT(typeset::textWidth(font, typeset::applyLigatures(font, word)), width)
                  << at << ": " << shown[n] << " / " << shown[n + 1];
              break;
            }
            inCode -= word.size();
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk::engine
