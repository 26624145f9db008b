// Where a line may end inside what spaces don't part: after a dash whatever run follows it,
// unless what follows closes the text before it, at zero-width spaces and <wbr>, after the
// marks of code, never at a hyphen added to code, and with a hyphen where a word too wide for
// any line must be cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/book/diagnostics.h"
#include "engine/book/html_reader.h"
#include "engine/book/limits.h"
#include "engine/book/read_book.h"
#include "engine/book/style_rules.h"
#include "engine/book/unicode.h"
#include "engine/layout/hyphenator.h"
#include "engine/layout/layout_driver.h"
#include "engine/layout/layout_fixtures_for_tests.h"
#include "engine/layout/page_flow.h"
#include "engine/layout/paragraph_analysis.h"
#include "engine/layout/paragraph_setter.h"
#include "engine/layout/word_box.h"
#include "tests/support/epub/epub_builder.h"

namespace vesk::engine::typeset {
namespace {

using fixtures::lineTexts;
using fixtures::text;

constexpr std::string_view kZwsp = "\u200B";
constexpr std::uint32_t kNoteLink = 1;  // of bookLines' book: leads to a note

// The text with each ligature spelt out, and without the characters that draw nothing.
std::string lettersOfLigatures(std::string_view line) {
  std::string out;
  for (const char32_t c : book::unicode::decode(line)) {
    switch (c) {
      case 0xFB00: out += "ff"; break;
      case 0xFB01: out += "fi"; break;
      case 0xFB02: out += "fl"; break;
      case 0xFB03: out += "ffi"; break;
      case 0xFB04: out += "ffl"; break;
      case 0x2060: break;
      default: out += book::unicode::encode(std::u32string(1, c));
    }
  }
  return out;
}

std::vector<std::string> bookLines(const book::ParsedBook& book, std::string_view model, std::uint8_t step);

// The lines of the pages of one layout of a one-paragraph book, at the model's default type
// (step 0) or at the given step.
std::vector<std::string> bookLines(const std::vector<book::Run>& runs, std::string_view language,
                                   std::string_view model, std::uint8_t step) {
  book::ParsedBook book;
  book.title = "Breaks";
  book.language = std::string(language);
  book.links.emplace_back(book::link::External{"https://example.org/"});
  book.links.emplace_back(book::link::Note{0});  // kNoteLink
  book::Document document;
  book::Block block;
  block.runs = runs;
  document.blocks.push_back(std::move(block));
  book.documents.push_back(std::move(document));
  return bookLines(book, model, step);
}

std::vector<std::string> bookLines(const book::ParsedBook& book, std::string_view model, std::uint8_t step) {
  const EngineProfile profile = profileNamed(model).value();
  Appearance appearance;
  if (step == 0) step = profile.defaultSizeStep;
  appearance.sizeStep = step;
  appearance.hyphenate = true;
  const auto laid = layoutEdition(book, profile, appearance, {}, 0);
  const Edition& edition = std::get<LaidOutEdition>(laid).edition;
  const auto steps = layoutSteps(step);
  const EditionLayout& layout =
      edition.layouts[static_cast<std::size_t>(std::find(steps.begin(), steps.end(), step) - steps.begin())];
  std::vector<std::string> lines;
  for (const Page& page : layout.pages) {
    // A raised run (a note reference, an exponent) belongs to the line whose baseline lies
    // next below it.
    const std::uint8_t raised = fonts::superscriptSlot(fonts::fontSet(), 0, step);
    std::set<std::int16_t> baselines;
    for (const DisplayItem& item : page.items) {
      if (const auto* run = std::get_if<TextItem>(&item); run != nullptr && run->font != raised) {
        baselines.insert(run->y);
      }
    }
    std::map<std::int16_t, std::string> byBaseline;
    for (const DisplayItem& item : page.items) {
      const auto* run = std::get_if<TextItem>(&item);
      if (run == nullptr) continue;
      const auto below = baselines.lower_bound(run->y);
      byBaseline[run->font == raised && below != baselines.end() ? *below : run->y] += run->text;
    }
    for (auto& [y, line] : byBaseline) lines.push_back(lettersOfLigatures(line));
  }
  return lines;
}

// Appends the words of `filler` to `letters` (spaces left out) and where each ends to `ends`.
template <typename Ends>
void appendWords(std::string_view filler, std::string& letters, Ends& ends) {
  for (char ch : filler) {
    if (ch == ' ') {
      ends.insert(letters.size());
    } else {
      letters += ch;
    }
  }
  ends.insert(letters.size());
}

std::string where(std::string_view model, std::uint8_t step) {
  return std::string(model) + (step == 0 ? ", default type" : ", step " + std::to_string(step));
}

// A dash, hard hyphen or slash that ends a run breaks after it as it would inside the run; the
// word after it, which a line holds, was cut between letters instead. A word joiner before the
// dash still keeps it with the word before.
TEST(BreakOpportunities, AfterADashThatEndsARun) {
  struct Case {
    const char* name;
    std::string mark;  // ends the plain run
    book::run::Text next;
  };
  auto styled = [](std::uint8_t bits, std::optional<std::uint32_t> link = std::nullopt,
                   std::optional<std::string> language = std::nullopt) {
    return book::run::Text{"", std::move(language), link, book::Style{bits}};
  };
  const std::vector<Case> cases{
      {"em dash before italic", "\u2060\u2014", styled(style_bits::kItalic)},
      {"em dash before bold", "\u2060\u2014", styled(style_bits::kBold)},
      {"em dash before another language", "\u2060\u2014", styled(0, std::nullopt, "la")},
      {"em dash before a link", "\u2060\u2014", styled(0, 0u)},
      {"en dash before italic", "\u2013", styled(style_bits::kItalic)},
      {"hyphen before bold", "-", styled(style_bits::kBold)},
      {"slash before a link", "/", styled(0, 0u)},
  };
  // Chains of words with no space between them, some wider than half a line at the largest
  // type: where one meets a line's end the line ends after its mark or before the chain.
  const std::vector<std::string> before = {"weights", "ponderous", "balances", "heavinesses", "levers"};
  const std::vector<std::string> after = {"cunctationes", "illuminations", "procrastinator", "deliberations"};
  for (const Case& c : cases) {
    const std::string mark = lettersOfLigatures(c.mark);
    std::vector<book::Run> runs;
    std::string letters;        // of the paragraph, without spaces
    std::set<std::size_t> ends;  // in letters: where a line may end
    for (std::size_t i = 0; i < 48; ++i) {
      const std::string filler = std::string("and so on").substr(0, 1 + i % 5);
      const std::string& first = before[i % before.size()];
      const std::string& second = after[i % after.size()];
      runs.push_back(text(filler + " " + first + c.mark));
      book::run::Text next = c.next;
      next.text = second;
      runs.emplace_back(next);
      runs.push_back(text(" "));
      appendWords(filler, letters, ends);
      letters += first + mark;
      ends.insert(letters.size());
      letters += second;
      ends.insert(letters.size());
    }
    runs.push_back(text("end."));
    letters += "end.";
    bool brokeAfterMark = false;  // on some page
    for (const std::string_view model : {"x3", "x4"}) {
      for (const std::uint8_t step : {std::uint8_t{0}, std::uint8_t{4}}) {
        const auto lines = bookLines(runs, "en", model, step);
        std::string seen;
        for (std::size_t n = 0; n < lines.size(); ++n) {
          std::string line = lines[n];
          std::erase(line, ' ');
          seen += line;
          if (n + 1 == lines.size()) break;
          brokeAfterMark = brokeAfterMark || line.ends_with(mark);
          EXPECT_TRUE(ends.contains(seen.size()))
              << c.name << ", " << where(model, step) << ": " << lines[n] << " / " << lines[n + 1];
        }
        EXPECT_EQ(seen, letters) << c.name << ", " << where(model, step);
      }
    }
    EXPECT_TRUE(brokeAfterMark) << c.name;
  }
}

// After a dash or slash a line never opens with what closes or goes on from the text before
// it, in the dash's run or the next (italic, bold): a closing bracket or quote, ! ? , . ; : …
// % 、 another dash, an exponent; a note reference stays with the dash it follows. Each
// paragraph brings every mark to many places on a line.
TEST(BreakOpportunities, NoLineOpensWithAClosingMarkAfterADashOrSlash) {
  const std::vector<std::string> marks = {"!", "?", ")", "\u201D", "\u2019", ",", ".", ";", ":", "]", "}",
                                          "\u00BB", "\u2026", "\u2014", "\u2013", "%", "\u3001", "\u00B2"};
  struct Case {
    const char* name;
    std::string lead;  // ends a word of the plain run
    std::optional<std::uint8_t> nextRun;  // the mark's own run's style, else the lead's run
    std::optional<std::uint32_t> link;
    std::string only;  // the one mark of the case, else each of marks in turn
  };
  const std::vector<Case> cases{
      {"em dash, same run", "\u2014", std::nullopt, std::nullopt, ""},
      {"em dash, italic run", "\u2014", style_bits::kItalic, std::nullopt, ""},
      {"em dash, bold run", "\u2014", style_bits::kBold, std::nullopt, ""},
      {"slash, same run", "/", std::nullopt, std::nullopt, ""},
      {"slash, italic run", "/", style_bits::kItalic, std::nullopt, ""},
      {"slash, bold run", "/", style_bits::kBold, std::nullopt, ""},
      {"en dash, italic run", "\u2013", style_bits::kItalic, std::nullopt, ""},
      {"em dash, note reference", "\u2014", style_bits::kSuperscript, kNoteLink, "1"},
      {"em dash, exponent", "\u2014", style_bits::kSuperscript, std::nullopt, "2"},
  };
  const std::vector<std::string> before = {"weights", "ponderous", "balances", "heavinesses", "levers", "x"};
  for (const Case& c : cases) {
    std::vector<book::Run> runs;
    std::string letters;  // of the paragraph, without spaces
    std::set<std::string> starts;  // what no line but the first may start with
    for (std::size_t i = 0; i < 90; ++i) {
      const std::string filler = std::string("and so on").substr(0, 1 + i % 7);
      const std::string& mark = c.only.empty() ? marks[i % marks.size()] : c.only;
      starts.insert(mark);
      const std::string word = before[i % before.size()] + c.lead;
      if (c.nextRun) {
        runs.push_back(text(filler + " " + word));
        runs.push_back(text(mark, *c.nextRun, c.link));
        runs.push_back(text(" "));
      } else {
        runs.push_back(text(filler + " " + word + mark + " "));
      }
      std::string spaced = filler;
      std::erase(spaced, ' ');
      letters += spaced + word + mark;
    }
    runs.push_back(text("end."));
    letters += "end.";
    for (const std::string_view model : {"x3", "x4"}) {
      for (const std::uint8_t step : {std::uint8_t{0}, std::uint8_t{4}}) {
        const auto lines = bookLines(runs, "en", model, step);
        std::string seen;
        for (std::size_t n = 0; n < lines.size(); ++n) {
          std::string line = lines[n];
          std::erase(line, ' ');
          if (n + 1 < lines.size() && line.ends_with("-")) line.pop_back();  // a hyphen the patterns added
          seen += line;
          if (n == 0) continue;
          for (const std::string& mark : starts) {
            EXPECT_FALSE(line.starts_with(mark))
                << c.name << ", " << where(model, step) << ": " << lines[n - 1] << " / " << lines[n];
          }
        }
        EXPECT_EQ(seen, letters) << c.name << ", " << where(model, step);
      }
    }
  }
}

// A space between two closing quotes (a hair or thin space in the book, read as a space) parts
// no line; before an apostrophe that opens a word, or an opening quote, it still may.
TEST(BreakOpportunities, NoBreakAtASpaceBetweenClosingQuotes) {
  struct Case {
    std::string paragraph;
    bool noBreak;  // of the space after the first word
  };
  const std::vector<Case> cases{
      {"stages.\u2019 \u201D He", true},
      {"stages.\u201D \u2019 He", true},
      {"stages!\u2019 \u201D", true},
      {"stages.\u2019 \u201D, he", true},
      {"stages.\u2019 \u2019tis", false},
      {"stages.\u2019 \u201CHe", false},
      {"stages. \u201D He", false},
  };
  for (const Case& c : cases) {
    ParagraphAnalysis analysis;
    const std::vector<book::Run> runs{text(c.paragraph)};
    analyseParagraph(analysis, runs, "en", 0, true, nullptr);
    ASSERT_GE(analysis.words.size(), 2u) << c.paragraph;
    EXPECT_EQ(analysis.words[0].noBreak, c.noBreak) << c.paragraph;
    EXPECT_EQ(analysis.words[0].space, U' ') << c.paragraph;
  }
}

// Where quotations close with “ ‘ « ‹ (German, Danish, Czech, …, by the book's language or the
// text's own), or where a „ ‚ » › opened the quotation earlier in the paragraph, the mark
// closes: no line opens with it after a dash, nor after a space that follows another closing
// mark. The language cases hold no opening mark (a quotation going on from the paragraph
// before), so the language alone decides.
TEST(BreakOpportunities, QuotesClosedWithOpeningMarksNeverOpenALine) {
  struct Marks {
    const char* open;
    const char* close;
    const char* innerOpen;
    const char* innerClose;
  };
  const std::vector<Marks> marks{{"\u201E", "\u201C", "\u201A", "\u2018"},
                                 {"\u201A", "\u2018", "\u201E", "\u201C"},
                                 {"\u00BB", "\u00AB", "\u203A", "\u2039"},
                                 {"\u203A", "\u2039", "\u00BB", "\u00AB"}};
  struct Case {
    const char* name;
    std::string bookLanguage;
    std::optional<std::string> textLanguage;
    bool opened;  // the paragraph opens its quotations
  };
  const std::vector<Case> cases{
      {"German book", "de", std::nullopt, false},
      {"Danish book", "da", std::nullopt, false},
      {"Czech book", "cs-CZ", std::nullopt, false},
      {"German text in an English book", "en", "de", false},
      {"English book, opened by the other mark", "en", std::nullopt, true},
      {"book of no language, opened by the other mark", "", std::nullopt, true},
  };
  const std::vector<std::string> words = {"gehe", "weiter", "niemals", "Haus", "fort", "da"};
  for (const Case& c : cases) {
    for (const Marks& m : marks) {
      for (const bool afterSpace : {false, true}) {
        std::vector<book::Run> runs;
        std::string letters;
        for (std::size_t i = 0; i < 80; ++i) {
          const std::string filler = std::string("er hat es so ja nie").substr(0, 2 + i % 17);
          const std::string& word = words[i % words.size()];
          const std::string open = c.opened ? m.open : "";
          const std::string innerOpen = c.opened ? m.innerOpen : "";
          const std::string quoted = afterSpace
                                         ? open + "Er rief " + innerOpen + word + m.innerClose + " " + m.close
                                         : open + "Ich " + word + "\u2014" + m.close;
          runs.push_back(text(filler + " "));
          runs.push_back(text(quoted, 0, std::nullopt, c.textLanguage));
          runs.push_back(text(" sagte er dann "));
          std::string spaced = filler + quoted + "sagteerdann";
          std::erase(spaced, ' ');
          letters += spaced;
        }
        runs.push_back(text("Ende."));
        letters += "Ende.";
        const std::string name =
            std::string(c.name) + ", " + m.close + (afterSpace ? " after a space" : " after a dash");
        for (const std::string_view model : {"x3", "x4"}) {
          for (const std::uint8_t step : {std::uint8_t{0}, std::uint8_t{4}}) {
            const auto lines = bookLines(runs, c.bookLanguage, model, step);
            std::string seen;
            for (std::size_t n = 0; n < lines.size(); ++n) {
              std::string line = lines[n];
              std::erase(line, ' ');
              if (n + 1 < lines.size() && line.ends_with("-"))
                line.pop_back();  // a hyphen the patterns added
              seen += line;
              if (n == 0) continue;
              EXPECT_FALSE(line.starts_with(m.close) || line.starts_with(m.innerClose))
                  << name << ", " << where(model, step) << ": " << lines[n - 1] << " / " << lines[n];
            }
            EXPECT_EQ(seen, letters) << name << ", " << where(model, step);
          }
        }
      }
    }
  }
}

// Whether a dash may end a line before a quote is the quote's language's question: English “
// opens, as Swiss German « does; German “ and Danish « close. A „ or » earlier in the paragraph
// makes the mark that ends its quotation a closing one, a French « ... » pair doesn't.
TEST(BreakOpportunities, AQuoteAfterADashClosesByItsLanguage) {
  struct Case {
    std::string paragraph;
    std::string language;
    bool breaks;  // after the dash before the quote
  };
  const std::vector<Case> cases{
      {"so\u2014\u201CHe", "en", true},
      {"so\u2014\u2018He", "en-GB", true},
      {"so\u2014\u00ABIl", "fr", true},
      {"so\u2014\u00ABEr", "de-CH", true},
      {"so\u2014\u201C sagte", "de", false},
      {"so\u2014\u201C sagte", "de-AT", false},
      {"so\u2014\u2018 sagte", "de", false},
      {"so\u2014\u00AB sagte", "da", false},
      {"so\u2014\u2039 sagte", "cs", false},
      {"\u201EIch so\u2014\u201C sagte", "en", false},
      {"\u00BBIch so\u2014\u00AB sagte", "en", false},
      {"\u00ABOui\u00BB, so\u2014\u00ABIl", "en", true},
      {"\u201EJa\u201C so\u2014\u201CHe", "en", true},
  };
  for (const Case& c : cases) {
    const std::string paragraph = c.paragraph;
    ParagraphAnalysis analysis;
    const std::vector<book::Run> runs{text(paragraph)};
    analyseParagraph(analysis, runs, c.language, 0, true, nullptr);
    const std::u32string characters = analysis.characters;
    const std::size_t dash = characters.find(U'\u2014');
    bool breaks = false;
    for (const ParagraphSegment& segment : analysis.segments) {
      for (const BreakPoint& point : analysis.pointsOf(segment))
        breaks = breaks || segment.first + point.position == dash + 1;
    }
    EXPECT_EQ(breaks, c.breaks) << paragraph << " (" << c.language << ")";
  }
}

// A note reference or an exponent in the word it follows never opens a line: not after a
// dash, nor where CJK text would break.
TEST(BreakOpportunities, ARaisedRunStaysWithWhatItFollows) {
  struct Case {
    const char* name;
    std::string before;
    std::uint8_t bits;
    std::optional<std::uint32_t> link;
  };
  const std::vector<Case> cases{
      {"note reference after a dash", "weights\u2014", style_bits::kSuperscript, kNoteLink},
      {"exponent after a dash", "x\u2014", style_bits::kSuperscript, std::nullopt},
      {"note reference after CJK text", "\u65E5\u672C\u8A9E", style_bits::kSuperscript, kNoteLink},
      {"subscript after CJK text", "\u65E5\u672C\u8A9E", style_bits::kSubscript, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<book::Run> runs{text("A " + c.before), text("1", c.bits, c.link), text(" end.")};
    ParagraphAnalysis analysis;
    analyseParagraph(analysis, runs, "en", 0, true, nullptr);
    ASSERT_EQ(analysis.words.size(), 3u) << c.name;
    ASSERT_EQ(analysis.words[1].segmentCount, 2u) << c.name;
    EXPECT_FALSE(analysis.segments[analysis.words[1].firstSegment + 1].breakBefore) << c.name;
  }
  // Within raised text a dash before another style still breaks.
  const std::vector<book::Run> raised{text("A "), text("x\u2014", style_bits::kSuperscript),
                                      text("y", style_bits::kSuperscript | style_bits::kItalic)};
  ParagraphAnalysis analysis;
  analyseParagraph(analysis, raised, "en", 0, true, nullptr);
  ASSERT_EQ(analysis.words.size(), 2u);
  ASSERT_EQ(analysis.words[1].segmentCount, 2u);
  EXPECT_TRUE(analysis.segments[analysis.words[1].firstSegment + 1].breakBefore);
}

// Short words joined by zero-width spaces: every line holds whole words, with no hyphen, and
// the zero-width spaces are never drawn.
TEST(BreakOpportunities, ZeroWidthSpacesPartWords) {
  const std::vector<std::string> words = {"the", "lazy", "dog", "ran", "far", "from", "our", "old", "barn", "and",
                                          "back", "to", "its", "bed", "of", "hay"};
  std::string joined, letters;
  std::set<std::size_t> wordEnds;  // in letters
  for (std::size_t i = 0; i < 60; ++i) {
    joined += words[i % words.size()] + std::string(kZwsp);
    letters += words[i % words.size()];
    wordEnds.insert(letters.size());
  }
  for (const std::string_view model : {"x3", "x4"}) {
    for (const std::uint8_t step : {std::uint8_t{0}, std::uint8_t{4}}) {
      const auto lines = bookLines({text(joined + "end")}, "en", model, step);
      ASSERT_GE(lines.size(), 2u) << where(model, step);
      std::string seen;
      for (std::size_t n = 0; n + 1 < lines.size(); ++n) {
        EXPECT_EQ(lines[n].find(kZwsp), std::string::npos) << where(model, step);
        seen += lines[n];
        EXPECT_TRUE(wordEnds.contains(seen.size())) << where(model, step) << ": " << lines[n] << " / " << lines[n + 1];
      }
      EXPECT_EQ(seen + lines.back(), letters + "end") << where(model, step);
    }
  }
}

// A long web address marked with a zero-width space or <wbr> after each slash breaks at those
// marks alone, never between two letters or inside "//".
TEST(BreakOpportunities, AnAddressBreaksOnlyWhereMarked) {
  const std::vector<std::string> parts = {"https:", "", "example.org", "very", "long", "path", "to",
                                          "the", "page", "that", "goes", "on", "and", "on", "for", "ever.html"};
  std::string plain, marked, html;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string slash = i + 1 < parts.size() ? "/" : "";
    plain += parts[i] + slash;
    // No mark inside "//": a line doesn't end between its slashes.
    const bool mark = !slash.empty() && !parts[i + 1].empty();
    marked += parts[i] + slash + (mark ? std::string(kZwsp) : "");
    html += parts[i] + slash + (mark ? "<wbr>" : "");
  }
  book::Diagnostics diagnostics;
  const book::ParsedDocument document = book::html::readDocument(
      "<html><body><p>See " + html + " for more.</p></body></html>", false, diagnostics, book::Limits{},
      book::html::StyleRules{});
  ASSERT_EQ(document.blocks.size(), 1u);
  struct Case {
    const char* name;
    std::vector<book::Run> runs;
  };
  const std::vector<Case> cases{
      {"zero-width spaces", {text("See " + marked + " for more.")}},
      {"wbr", document.blocks[0].runs},
  };
  for (const Case& c : cases) {
    for (const std::string_view model : {"x3", "x4"}) {
      for (const std::uint8_t step : {std::uint8_t{0}, std::uint8_t{4}}) {
        const auto lines = bookLines(c.runs, "en", model, step);
        std::string seen;
        for (std::size_t n = 0; n < lines.size(); ++n) {
          const std::string& line = lines[n];
          EXPECT_EQ(line.find(kZwsp), std::string::npos) << c.name << ", " << where(model, step);
          seen += line + (n + 1 < lines.size() && !line.ends_with("/") ? " " : "");
          const bool inAddress = seen.find("https:") != std::string::npos && seen.find("ever.html") == std::string::npos;
          if (n + 1 < lines.size() && inAddress) {
            EXPECT_TRUE(line.ends_with("/") && !lines[n + 1].starts_with("/"))
                << c.name << ", " << where(model, step) << ": " << line << " / " << lines[n + 1];
          }
        }
        EXPECT_EQ(seen, "See " + plain + " for more.") << c.name << ", " << where(model, step);
      }
    }
  }
}

// The break points of each segment of a one-paragraph analysis, as (position, inserts hyphen, dormant).
using Points = std::vector<std::tuple<std::uint32_t, bool, bool>>;
std::vector<Points> pointsOf(const std::vector<book::Run>& runs, std::uint8_t blockBits = 0) {
  ParagraphAnalysis analysis;
  analyseParagraph(analysis, runs, "en", blockBits, true, nullptr);
  std::vector<Points> out;
  for (const ParagraphSegment& segment : analysis.segments) {
    auto& points = out.emplace_back();
    for (const BreakPoint& p : analysis.pointsOf(segment)) points.emplace_back(p.position, p.insertsHyphen, p.dormant);
  }
  return out;
}

// Code keeps its characters: the patterns add no hyphen to it, in a run of code or a block of
// it; its hard hyphens still break as they do, adding none. Prose beside it is hyphenated.
TEST(BreakOpportunities, CodeTakesNoPatternHyphens) {
  constexpr std::uint8_t kCode = style_bits::kMonospaced;
  EXPECT_EQ(pointsOf({text("typesetting now")})[0], (Points{{4, true, false}, {7, true, false}}));
  EXPECT_EQ(pointsOf({text("typesetting", kCode), text(" now")})[0], Points{});
  EXPECT_EQ(pointsOf({text("typesetting", kCode | style_bits::kItalic), text(" now")})[0], Points{});
  EXPECT_EQ(pointsOf({text("typesetting now")}, kCode)[0], Points{});
  EXPECT_EQ(pointsOf({text("--enable-debugging", kCode), text(" now")})[0], (Points{{9, false, true}}));
}

// Short code a line holds is never broken at its marks to even out the spacing: "stdio." /
// "h", "3." / "0" and "process." / "exitCode" read as a full stop or a torn number. Each from
// its own reader, after lead-ins of every length, on two models at two sizes.
TEST(BreakOpportunities, CodeALineHoldsIsKeptWhole) {
  const std::vector<std::string> leadIns = {
      "From", "the required definitions. From", "we need the required definitions. From",
      "The zlib library has its own header and we need the required definitions. From",
      "Here the source is quoted in part, since the zlib library has its own header and we need the "
      "required definitions. From"};
  struct Case {
    const char* name;
    std::string fileName;
    std::string code;  // as the reader shows it
    std::string (*book)(const std::vector<std::string>& paragraphs);
    std::string (*paragraph)(const std::string& leadIn);
  };
  static const auto html = [](const std::vector<std::string>& paragraphs) {
    std::string body;
    for (const std::string& p : paragraphs) body += "<p>" + p + "</p>";
    return "<!DOCTYPE html><html lang=\"en\"><head><title>T</title></head><body>" + body + "</body></html>";
  };
  const std::vector<Case> cases{
      {"HTML tt", "book.html", "stdio.h", html,
       [](const std::string& leadIn) { return leadIn + " <tt>stdio.h</tt> we use fopen() and fread() to read it."; }},
      {"EPUB code", "book.epub", "3.0",
       [](const std::vector<std::string>& paragraphs) {
         std::string body;
         for (const std::string& p : paragraphs) body += "<p>" + p + "</p>";
         const auto bytes = test::EpubBuilder().chapter("c1", "c1.xhtml", body).build();
         return std::string(bytes.begin(), bytes.end());
       },
       [](const std::string& leadIn) {
         return leadIn + " a package that designates a version lower than <code>3.0</code> or which omits the version.";
       }},
      {"Markdown code span", "book.md", "process.exitCode",
       [](const std::vector<std::string>& paragraphs) {
         std::string text;
         for (const std::string& p : paragraphs) text += p + "\n\n";
         return text;
       },
       [](const std::string& leadIn) {
         return leadIn + " the process, which is invoked with the value of `process.exitCode` unless told.";
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paragraphs;
    for (const std::string& leadIn : leadIns) {
      // Every word of the lead-in in turn opens it, so the code falls at every place of a line.
      std::size_t at = 0;
      do {
        paragraphs.push_back(c.paragraph(leadIn.substr(at)));
        at = leadIn.find(' ', at);
      } while (at++ != std::string::npos);
    }
    const std::string bytes = c.book(paragraphs);
    const auto book =
        book::readBook(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), c.fileName);
    ASSERT_TRUE(book) << c.name;
    for (const std::string_view model : {"x3", "x4"}) {
      for (const std::uint8_t step : {std::uint8_t{0}, std::uint8_t{4}}) {
        const auto lines = bookLines(*book, model, step);
        for (std::size_t n = 0; n + 1 < lines.size(); ++n) {
          for (std::size_t k = 1; k < c.code.size(); ++k) {
            EXPECT_FALSE(lines[n].ends_with(c.code.substr(0, k)) && lines[n + 1].starts_with(c.code.substr(k)))
                << c.name << ", " << where(model, step) << ": " << lines[n] << " / " << lines[n + 1];
          }
        }
      }
    }
  }
}

// Code no line holds is broken at its marks, and at the last of them that fits: a line ends
// there only where the piece up to its next mark would not fit it. Justified and ragged.
TEST(BreakOpportunities, CodeNoLineHoldsBreaksAtItsLastFittingMark) {
  const FontSet set = fixtures::testFontSet();
  ParagraphContext context;
  context.fontSet = &set;
  context.hyphenate = true;
  const std::string code = "org.example.beans.factory.support.listable.bean.factory.pre.instantiate.singletons";
  const std::vector<book::Run> runs = {text("Then we call "), text(code, style_bits::kMonospaced),
                                       text(" once and set it up.")};
  const Font& font = set.font(0);
  // Natural width of a line's text, its spaces at the font's own.
  auto natural = [&](const std::string& line) {
    std::string letters = line;
    const auto spaces = std::erase(letters, ' ');
    return textWidth(font, letters) + static_cast<std::int32_t>(spaces) * font.space;
  };
  for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
    for (std::int32_t width = 120; width <= 400; width += 5) {
      const ParagraphShape shape{0, width, 0, width, alignment, false};
      const auto shown = lineTexts(setParagraph(context, runs, "en", TextStyle{}, shape));
      std::string seen;
      for (std::size_t n = 0; n + 1 < shown.size(); ++n) {
        seen += shown[n];
        const std::size_t start = seen.find("org."), inCode = seen.size() - start;
        if (start == std::string::npos || inCode >= code.size()) {
          seen += ' ';
          continue;
        }
        ASSERT_EQ(code[inCode - 1], '.') << width << ": " << shown[n] << " / " << shown[n + 1];
        const std::size_t nextMark = code.find('.', inCode);
        const std::string further = code.substr(inCode, nextMark == std::string::npos ? nextMark : nextMark + 1 - inCode);
        EXPECT_GT(natural(shown[n] + further), width)
            << "alignment " << int(alignment) << ", " << width << ": " << shown[n] << " / " << shown[n + 1];
      }
      std::erase(seen, ' ');
      std::string all = "Thenwecall" + code + "onceandsetitup.";
      EXPECT_EQ(seen + (shown.empty() ? "" : [&] { std::string l = shown.back(); std::erase(l, ' '); return l; }()), all)
          << width;
    }
  }
}

// An address may break before its last "/" as anywhere in it, but not before the marks that
// close the sentence around it, unless they are too many to keep with it.
TEST(BreakOpportunities, AnAddressKeepsTheMarksThatCloseItsSentence) {
  const auto breaksAt = [](const std::string& paragraph, std::uint32_t at) {
    const auto points = pointsOf({text(paragraph)})[0];
    return std::any_of(points.begin(), points.end(), [&](const auto& p) { return std::get<0>(p) == at; });
  };
  const std::string address = "http://www.math.mtu.edu/\u02DCkreher";  // 31 characters
  EXPECT_TRUE(breaksAt(address + "/", 31));
  EXPECT_FALSE(breaksAt(address + ").", 31));
  EXPECT_FALSE(breaksAt(address + ").", 32));
  EXPECT_FALSE(breaksAt(address + "\u201D", 31));
  EXPECT_TRUE(breaksAt(address + std::string(40, ')'), 40));
}

// Code no line holds, cut between letters, is cut before a capital that follows a lower-case
// letter ("FactoryBean" / "Configuration") where the line reaches most of its width there,
// rather than after the last letter that fits ("FactoryBeanC" / "onfiguration"). Justified
// and ragged, on lines of every width.
TEST(BreakOpportunities, CodeCutBetweenLettersIsCutBeforeACapital) {
  const FontSet set = fixtures::testFontSet();
  const Font& font = set.font(0);
  ParagraphContext context;
  context.fontSet = &set;
  context.hyphenate = true;
  const std::string identifier = "AbstractAutowireCapableBeanFactoryBeanConfigurationPostProcessorRegistrar";
  const std::vector<book::Run> runs = {text("It is "), text(identifier, style_bits::kMonospaced), text(" now.")};
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
    for (std::int32_t width = 150; width <= 400; width += 7) {
      const ParagraphShape shape{0, width, 0, width, alignment, false};
      const auto shown = lineTexts(setParagraph(context, runs, "en", TextStyle{}, shape));
      bool caseChange = false;
      for (std::size_t n = 0; n + 1 < shown.size(); ++n) {
        const std::string& line = shown[n];
        if (line.empty() || !std::isalpha(static_cast<unsigned char>(line.back())) || shown[n + 1].empty() ||
            !std::isalpha(static_cast<unsigned char>(shown[n + 1].front())) || identifier.find(line) == std::string::npos) {
          continue;
        }
        bool reachable = false;  // a case change where the line holds two thirds of its width
        for (std::size_t r = 1; r < line.size(); ++r) {
          reachable = reachable || (lower(line[r - 1]) && upper(line[r]) && 3 * textWidth(font, line.substr(0, r)) >= 2 * width);
        }
        const bool atCaseChange = lower(line.back()) && upper(shown[n + 1].front());
        caseChange = caseChange || atCaseChange;
        EXPECT_TRUE(atCaseChange || !reachable)
            << "alignment " << int(alignment) << ", " << width << ": " << line << " / " << shown[n + 1];
      }
      EXPECT_TRUE(caseChange) << "alignment " << int(alignment) << ", " << width;
    }
  }
}

// Where an address is cut, it is cut after a mark while a line holds the piece from there:
// "volume/issue:pag" / "e”)." was cut between letters where "volume/" could end the line; and
// never inside a doubled mark ("http:/" / "/www").
// Justified and ragged, on lines of every width.
TEST(BreakOpportunities, AnAddressIsCutAfterAMarkBeforeBetweenLetters) {
  const FontSet set = fixtures::testFontSet();
  ParagraphContext context;
  context.fontSet = &set;
  context.hyphenate = true;
  const std::string address = "volume/issue:page";
  const std::vector<book::Run> runs = {
      text("Cite a journal in the format " + address + "\u201D). Headnotes may also indicate where to look, "
           "as http://www.example.org/index does.")};
  for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
    for (std::int32_t width = 140; width <= 400; width += 3) {
      const ParagraphShape shape{0, width, 0, width, alignment, false};
      const auto shown = lineTexts(setParagraph(context, runs, "en", TextStyle{}, shape));
      for (std::size_t n = 0; n + 1 < shown.size(); ++n) {
        for (std::size_t k = 1; k < address.size(); ++k) {
          if (k == 7) continue;  // after "volume/"
          EXPECT_FALSE(shown[n].ends_with(address.substr(0, k)) && shown[n + 1].starts_with(address.substr(k)))
              << "alignment " << int(alignment) << ", " << width << ": " << shown[n] << " / " << shown[n + 1];
        }
        // A doubled mark is read as one.
        EXPECT_FALSE(shown[n].ends_with("http:/")) << "alignment " << int(alignment) << ", " << width;
      }
    }
  }
}

// A line of an address alone has no space to stretch: it ends at the last of its marks that
// fits, not short of a later one to even out the lines after it ("…/ebooks/" / "arthur-" /
// "conan-doyle/the-adventures-" where "arthur-conan-doyle/the-" fits). A line that also holds
// words may end anywhere in it. Justified and ragged, on lines of every width, in running text
// and on lines of its own as a colophon sets it.
TEST(BreakOpportunities, AnAddressLineEndsAtItsLastFittingMark) {
  const FontSet set = fixtures::testFontSet();
  const Font& font = set.font(0);
  ParagraphContext context;
  context.fontSet = &set;
  context.hyphenate = true;
  const std::string address =
      "standardebooks.org/ebooks/arthur-conan-doyle/the-adventures-of-sherlock-holmes";
  const std::vector<std::vector<book::Run>> paragraphs = {
      {text("You can check for updates to this ebook or download it at"), fixtures::lineBreak(),
       text(address), text(".")},
      {text("Read it online at " + address + ". It is free.")},
  };
  // Natural width of a line's text, its spaces at the font's own.
  auto natural = [&](const std::string& line) {
    std::string letters = line;
    const auto spaces = std::erase(letters, ' ');
    return textWidth(font, applyLigatures(font, letters)) + static_cast<std::int32_t>(spaces) * font.space;
  };
  for (const auto& runs : paragraphs) {
    for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
      for (std::int32_t width = 100; width <= 400; width += 3) {
        const ParagraphShape shape{0, width, 0, width, alignment, false};
        const auto shown = lineTexts(setParagraph(context, runs, "en", TextStyle{}, shape));
        std::string seen;  // the paragraph up to the line at hand, without spaces
        for (std::size_t n = 0; n + 1 < shown.size(); ++n) {
          const std::string line = lettersOfLigatures(shown[n]);
          seen += line;
          std::erase(seen, ' ');
          const std::size_t start = seen.find("standard");
          if (start == std::string::npos || seen.size() - start >= address.size() ||
              line.find(' ') != std::string::npos) {
            continue;
          }
          // The line could have gone on to the address's next mark, or to its end.
          std::size_t next = seen.size() - start + 1;
          while (next < address.size() && addressBreakPenalty(address[next - 1], address[next]) != 50) ++next;
          const std::size_t from = seen.size() - start;
          const std::string further =
              next < address.size() ? address.substr(from, next - from) : address.substr(from) + ".";
          EXPECT_GT(natural(line + further), width)
              << "alignment " << int(alignment) << ", " << width << ": " << shown[n] << " / " << shown[n + 1];
        }
      }
    }
  }
}

// Set on lines of every width: code is never cut at a hyphen the book doesn't have, and a
// token too wide for any line is still cut so that every line holds within its width.
TEST(BreakOpportunities, CodeIsCutOnlyWhereNoLineHoldsIt) {
  const FontSet set = fixtures::testFontSet();
  ParagraphContext context;
  context.fontSet = &set;
  context.hyphenate = true;
  const std::vector<book::Run> runs = {text("Run "), text("--enable-typesetting", style_bits::kMonospaced),
                                       text(" and "), text("configuration", style_bits::kMonospaced),
                                       text(" and "), text("unconditionallyinstantiated", style_bits::kMonospaced),
                                       text(" now.")};
  for (std::int32_t width = 60; width <= 300; width += 5) {
    const ParagraphShape shape{0, width, 0, width, 0, false};
    const auto lines = setParagraph(context, runs, "en", TextStyle{}, shape);
    const auto shown = lineTexts(lines);
    std::string seen;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      EXPECT_FALSE(lines[n].hyphenated) << width << ": " << shown[n];
      seen += lettersOfLigatures(shown[n]);
      for (const InkBox& box : fonts::lineInkBoxes(set, lines[n])) EXPECT_LE(box.x1, width) << width;
    }
    std::erase(seen, ' ');
    EXPECT_EQ(seen, "Run--enable-typesettingandconfigurationandunconditionallyinstantiatednow.") << width;
  }
}

// A command in code that looks like an address breaks after its marks (# & - . / = ? @ _ \),
// not inside a "--" or "//", and never between two letters while a line can hold what lies
// between its marks; a stretch no line holds is still cut.
TEST(BreakOpportunities, CodeAddressesBreakAfterTheirMarks) {
  struct Case {
    const char* name;
    std::string token;  // set as code, again and again among short words
    bool tooWide;       // holds a stretch of letters wider than any line
  };
  const std::vector<Case> cases{
      {"configure option", "--prefix=/usr/local", false},
      {"repository", "git@example.org:repo", false},
      {"query", "https://example.com/search?q=type&page=2#top", false},
      {"Windows path", "C:\\BuildTools\\Community\\VC\\Tools\\MSVC\\14.38.33130\\bin\\Hostx64", false},
      {"path no line holds",
       "/opt/" + std::string("averyveryverylongdirectorynamethatnolinecanholdatanysizeofthetypeinthisbookatall"),
       true},
  };
  const std::string_view marks = "#&-./=?@_\\";
  for (const Case& c : cases) {
    std::vector<book::Run> runs;
    std::string letters;        // of the paragraph, without spaces
    std::set<std::size_t> ends;  // in letters: where a line may end
    std::vector<std::pair<std::size_t, std::size_t>> tokens;  // in letters
    for (std::size_t i = 0; i < 40; ++i) {
      const std::string filler = std::string("and so on").substr(0, 1 + i % 7);
      runs.push_back(text(filler + " "));
      runs.push_back(text(c.token, style_bits::kMonospaced));
      runs.push_back(text(" "));
      appendWords(filler, letters, ends);
      tokens.emplace_back(letters.size(), letters.size() + c.token.size());
      for (std::size_t k = 1; k < c.token.size(); ++k) {
        const bool afterMark = marks.find(c.token[k - 1]) != std::string_view::npos && c.token[k] != c.token[k - 1];
        if (c.tooWide || afterMark) ends.insert(letters.size() + k);
      }
      letters += c.token;
      ends.insert(letters.size());
    }
    runs.push_back(text("end."));
    letters += "end.";
    for (const std::string_view model : {"x3", "x4"}) {
      for (const std::uint8_t step : {std::uint8_t{0}, std::uint8_t{4}}) {
        const auto lines = bookLines(runs, "en", model, step);
        std::string seen;
        bool cutBetweenLetters = false;
        for (std::size_t n = 0; n < lines.size(); ++n) {
          std::string line = lines[n];
          std::erase(line, ' ');
          seen += line;
          if (n + 1 == lines.size()) break;
          EXPECT_TRUE(ends.contains(seen.size()))
              << c.name << ", " << where(model, step) << ": " << lines[n] << " / " << lines[n + 1];
          cutBetweenLetters = cutBetweenLetters || (seen.size() < letters.size() && std::isalpha(letters[seen.size() - 1]) &&
                                                    std::isalpha(letters[seen.size()]) &&
                                                    std::any_of(tokens.begin(), tokens.end(), [&](const auto& t) {
                                                      return t.first < seen.size() && seen.size() < t.second;
                                                    }));
        }
        EXPECT_EQ(seen, letters) << c.name << ", " << where(model, step);
        EXPECT_EQ(cutBetweenLetters, c.tooWide) << c.name << ", " << where(model, step);
      }
    }
  }
}

// Where no line holds it: code breaks after a colon and before a parenthesis as after its
// other marks, a Windows path in running text after its backslashes as code does, and an
// address after its marks alone, with no hyphen; never between two letters while a line holds
// what lies between the breaks.
TEST(BreakOpportunities, ATokenNoLineHoldsBreaksAfterItsMarksOnly) {
  const FontSet set = fixtures::testFontSet();
  ParagraphContext context;
  context.fontSet = &set;
  context.hyphenate = true;
  struct Case {
    const char* name;
    std::string token;
    std::uint8_t style;
    std::string_view after;   // marks a line may end after
    std::string_view before;  // marks a line may start with
  };
  const Case cases[] = {
      {"a name in code", "urn:oasis:names:tc:opendocument:xmlns:container", style_bits::kMonospaced, ":", ""},
      {"a call in code", "Configuration.setMapsEnabled(value)", style_bits::kMonospaced, ".", "("},
      {"a Windows path", "C:\\BuildTools\\Community\\VC\\Tools\\MSVC\\14.38.33130\\bin", 0, "\\.", ""},
      {"an address", "https://www.example.org/download/release/notes", 0, "/.:", ""},
  };
  for (const Case& c : cases) {
    const std::vector<book::Run> runs = {text("See "), text(c.token, c.style), text(" for it.")};
    for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
      for (std::int32_t width = 150; width <= 400; width += 5) {
        const ParagraphShape shape{0, width, 0, width, alignment, false};
        const auto lines = setParagraph(context, runs, "en", TextStyle{}, shape);
        const auto shown = lineTexts(lines);
        const std::string at = std::string(c.name) + ", alignment " + std::to_string(alignment) + ", width " +
                               std::to_string(width);
        std::string seen;
        for (std::size_t n = 0; n + 1 < shown.size(); ++n) {
          EXPECT_FALSE(lines[n].hyphenated) << at << ": " << shown[n] << " / " << shown[n + 1];
          seen += lettersOfLigatures(shown[n]);
          std::erase(seen, ' ');
          const std::size_t start = seen.find(c.token.substr(0, 4));
          if (start == std::string::npos || seen.size() - start >= c.token.size()) continue;
          const std::size_t inToken = seen.size() - start;
          EXPECT_TRUE(c.after.find(c.token[inToken - 1]) != std::string_view::npos ||
                      c.before.find(c.token[inToken]) != std::string_view::npos)
              << at << ": " << shown[n] << " / " << shown[n + 1];
        }
        std::string all;
        for (const std::string& line : shown) all += lettersOfLigatures(line);
        std::erase(all, ' ');
        EXPECT_EQ(all, "See" + c.token + "forit.") << at;
      }
    }
  }
}

// A Windows path in running text whose folder names hold no-break spaces is one name, as a
// path without spaces is: no pattern hyphen ("C:\\Pro-" / "gram Files\\…"), and a line that
// ends inside it ends after a backslash, or at one of its spaces where no backslash fits; a
// name it holds is no word to keep whole. Justified and ragged, on lines of every width.
TEST(BreakOpportunities, AWindowsPathWithSpacesBreaksAfterItsBackslashes) {
  const FontSet set = fixtures::testFontSet();
  ParagraphContext context;
  context.fontSet = &set;
  context.hyphenate = true;
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"no-break spaces", "C:\\Program\u00A0Files\\Common\u00A0Files\\Microsoft\u00A0Shared\\ink"},
      {"narrow no-break spaces", "D:\\Annual\u202FReports\\Quarterly\u202FSummaries\\Northern\u202FRegion"},
      {"one folder with a space", "C:\\Users\\Margaret\\Documents\\Personal\u00A0Correspondence"},
  };
  for (const Case& c : cases) {
    // The path's characters without its spaces, and where its spaces stood among them.
    std::string letters;
    std::set<std::size_t> spaces;
    for (const char32_t ch : book::unicode::decode(c.path)) {
      if (ch == 0xA0 || ch == 0x202F) {
        spaces.insert(letters.size());
      } else {
        letters += static_cast<char>(ch);
      }
    }
    const std::vector<book::Run> runs = {
        text("Write the settings to " + c.path + " and look at them again.")};
    bool afterBackslash = false;  // at some width, a line ends after one inside the path
    for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
      for (std::int32_t width = 150; width <= 400; width += 3) {
        const ParagraphShape shape{0, width, 0, width, alignment, false};
        const auto lines = setParagraph(context, runs, "en", TextStyle{}, shape);
        const auto shown = lineTexts(lines);
        const std::string at = std::string(c.name) + ", alignment " + std::to_string(alignment) + ", width " +
                               std::to_string(width);
        std::string seen;
        for (std::size_t n = 0; n + 1 < shown.size(); ++n) {
          seen += lettersOfLigatures(shown[n]);
          std::erase(seen, ' ');
          const std::size_t start = seen.find(letters.substr(0, 3));
          if (start == std::string::npos || seen.size() - start >= letters.size()) continue;
          const std::size_t inPath = seen.size() - start;
          EXPECT_FALSE(lines[n].hyphenated) << at << ": " << shown[n] << " / " << shown[n + 1];
          EXPECT_TRUE(letters[inPath - 1] == '\\' || spaces.contains(inPath))
              << at << ": " << shown[n] << " / " << shown[n + 1];
          afterBackslash = afterBackslash || letters[inPath - 1] == '\\';
        }
      }
    }
    EXPECT_TRUE(afterBackslash) << c.name;
  }
}

// A preformatted block is code, as inline code is, from every reader: a line ends only at a
// space, at the block's own line ends, after a mark (# & - . / = ? @ _, not inside "--" or
// "//") or a colon, or before a parenthesis, and takes no hyphen. It was cut between any two
// letters, as an address.
TEST(BreakOpportunities, APreformattedBlockBreaksAsCode) {
  const std::vector<std::string> code = {
      "./configure --prefix=/usr/local/share/applications --enable-debugging",
      "  --with-ssl-directory=/opt/openssl/lib64 --disable-static",
      "process.on('uncaughtExceptionMonitor', (err, origin) => {",
      "  unhandledRejections.set(promise, reason);",
      "});",
  };
  std::string escaped;  // the lines as HTML text
  for (const std::string& line : code) {
    for (const char ch : line) escaped += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
    escaped += "\n";
  }
  const std::string body = "<p>Set it up:</p><pre>" + escaped + "</pre><p>And run it.</p>";
  std::string markdown = "Set it up:\n\n```\n";
  for (const std::string& line : code) markdown += line + "\n";
  markdown += "```\n\nAnd run it.\n";
  struct Case {
    const char* name;
    std::string fileName, bytes;
  };
  const std::vector<Case> cases{
      {"HTML", "book.html",
       "<!DOCTYPE html><html lang=\"en\"><head><title>T</title></head><body>" + body + "</body></html>"},
      {"EPUB", "book.epub", [&] {
         const auto bytes = test::EpubBuilder().chapter("c1", "c1.xhtml", body).build();
         return std::string(bytes.begin(), bytes.end());
       }()},
      {"Markdown", "book.md", markdown},
  };
  // In the letters of the code without spaces: where a line may end.
  std::string letters;
  std::set<std::size_t> ends;
  const std::string_view marks = "#&-./=?@_";
  for (const std::string& line : code) {
    for (std::size_t k = 0; k < line.size(); ++k) {
      if (line[k] == ' ') {
        ends.insert(letters.size());
        continue;
      }
      const bool afterMark = k > 0 && marks.find(line[k - 1]) != std::string_view::npos && line[k] != line[k - 1];
      // After a colon that starts no "::" or "://", before a parenthesis that holds something.
      const bool afterColon = k > 0 && line[k - 1] == ':' && line[k] != ':' && marks.find(line[k]) == std::string_view::npos;
      const bool beforeParenthesis = k > 0 && line[k] == '(' && line[k - 1] != '(' && line[k - 1] != ':' &&
                                     k + 1 < line.size() && line[k + 1] != ')';
      if (afterMark || afterColon || beforeParenthesis) ends.insert(letters.size());
      letters += line[k];
    }
    ends.insert(letters.size());
  }
  for (const Case& c : cases) {
    const auto book = book::readBook(std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()),
                                     c.fileName);
    ASSERT_TRUE(book) << c.name;
    for (const std::string_view model : {"x3", "x4"}) {
      for (const std::uint8_t step : {std::uint8_t{0}, std::uint8_t{4}}) {
        const auto lines = bookLines(*book, model, step);
        std::vector<std::string> codeLines;  // without spaces
        std::vector<std::size_t> indents;    // the spaces each stands in
        for (const std::string& shown : lines) {
          std::string line;
          for (const char32_t ch : book::unicode::decode(shown)) {
            if (ch != ' ' && ch != 0xA0) line += book::unicode::encode(std::u32string(1, ch));
          }
          if (line.starts_with("And")) break;
          if (!codeLines.empty() || line.starts_with("./configure")) {
            codeLines.push_back(line);
            indents.push_back(std::min(shown.find_first_not_of(' '), shown.size()));
          }
        }
        // A piece between two ends wider than the line it would start, the text area less that
        // line's indent, may be cut anywhere.
        const EngineProfile profile = profileNamed(model).value();
        Appearance appearance;
        const auto margins = marginsFor(appearance.margins, profile);
        const std::int32_t area = static_cast<std::int32_t>(profile.screenWidth) - margins[0] - margins[1];
        const Font& font = fonts::fontSet().font(fonts::textSlot(0, step == 0 ? profile.defaultSizeStep : step, 0));
        std::string seen;
        for (std::size_t n = 0; n + 1 < codeLines.size(); ++n) {
          seen += codeLines[n];
          if (ends.contains(seen.size())) continue;
          const std::size_t from = *std::prev(ends.lower_bound(seen.size())), to = *ends.lower_bound(seen.size());
          EXPECT_GT(textWidth(font, letters.substr(from, to - from)),
                    area - static_cast<std::int32_t>(indents[n + 1]) * font.space)
              << c.name << ", " << where(model, step) << ": " << codeLines[n] << " / " << codeLines[n + 1];
        }
        if (!codeLines.empty()) seen += codeLines.back();
        EXPECT_EQ(seen, letters) << c.name << ", " << where(model, step);
      }
    }
  }
}

std::string htmlEscaped(std::string_view text) {
  std::string out;
  for (const char ch : text) out += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
  return out;
}

// A highlighter writes each token of a code line in an element of its own (a name, a mark, a
// number), and the spaces between them as it pleases: a preformatted block so written breaks
// where the plain one does. The spaces that open a token's text node read as a line's indent,
// so "#include <stdio.h>" was held together by no-break spaces and cut at ".".
TEST(BreakOpportunities, APreWithASpanPerTokenBreaksAsAPlainPre) {
  const std::vector<std::string> code = {
      "#include <stdio.h> /* for fopen and fread */",
      "Build-Depends: python3.5-dev (>= 3.5.1-1), python-dev (>= 2.6.6-9), python3-all-dev (>= 3.2)",
      "X-Python3-Version: >= A.B, << X.Y",
      "result = session.query(User).filter(User.name == \"ed\").first()",
  };
  const std::string leadIn = "as the zlib library has its own header and we need the required definitions from it:";
  enum class Spaces { Bare, OwnSpan, OpenToken };
  // A token: a run of letters and digits, or one other character.
  const auto highlighted = [](std::string_view line, Spaces spaces) {
    std::string out, pendingSpace;
    for (std::size_t k = 0; k < line.size();) {
      if (line[k] == ' ') {
        std::size_t end = k;
        while (end < line.size() && line[end] == ' ') ++end;
        const std::string run(end - k, ' ');
        if (spaces == Spaces::Bare) out += run;
        if (spaces == Spaces::OwnSpan) out += "<span class=\"w\">" + run + "</span>";
        if (spaces == Spaces::OpenToken) pendingSpace = run;
        k = end;
        continue;
      }
      std::size_t end = k + 1;
      while (std::isalnum(static_cast<unsigned char>(line[k])) && end < line.size() &&
             std::isalnum(static_cast<unsigned char>(line[end]))) {
        ++end;
      }
      const bool name = std::isalnum(static_cast<unsigned char>(line[k]));
      out += std::string("<span class=\"") + (name ? "n" : "o") + "\">" + pendingSpace +
             htmlEscaped(line.substr(k, end - k)) + "</span>";
      pendingSpace.clear();
      k = end;
    }
    return out;
  };
  // One block per line of code, after every tail of the lead-in: the code falls at every place
  // of a line.
  const auto bookOf = [&](std::optional<Spaces> spaces) {
    std::string body;
    for (const std::string& line : code) {
      std::size_t at = 0;
      do {
        const std::string shown = leadIn.substr(at) + " " + line;
        body += "<div class=\"highlight\"><pre>" + (spaces ? highlighted(shown, *spaces) : htmlEscaped(shown)) +
                "\n</pre></div>";
        at = leadIn.find(' ', at);
      } while (at++ != std::string::npos);
    }
    const std::string bytes = "<!DOCTYPE html><html lang=\"en\"><head><title>T</title></head><body>" + body + "</body></html>";
    auto book = book::readBook(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "book.html");
    EXPECT_TRUE(book);
    return std::move(book.value());
  };
  const book::ParsedBook plain = bookOf(std::nullopt);
  struct Case {
    const char* name;
    Spaces spaces;
  };
  const std::vector<Case> cases{
      {"spaces between the spans", Spaces::Bare},
      {"spaces in spans of their own", Spaces::OwnSpan},
      {"spaces opening the next token's span", Spaces::OpenToken},
  };
  for (const Case& c : cases) {
    const book::ParsedBook spans = bookOf(c.spaces);
    for (const std::string_view model : {"x3", "x4"}) {
      for (const std::uint8_t step : {std::uint8_t{0}, std::uint8_t{4}}) {
        const auto expected = bookLines(plain, model, step);
        const auto lines = bookLines(spans, model, step);
        // The first line that differs, and the one after it.
        const auto [got, want] = std::mismatch(lines.begin(), lines.end(), expected.begin(), expected.end());
        if (got != lines.end() || want != expected.end()) {
          const auto pair = [](auto at, const std::vector<std::string>& all) {
            return (at != all.end() ? *at : "") + " / " + (at != all.end() && at + 1 != all.end() ? at[1] : "");
          };
          ADD_FAILURE() << c.name << ", " << where(model, step) << ": " << pair(got, lines) << " where a plain pre gives "
                        << pair(want, expected);
        }
      }
    }
  }
}

// A capitalised word too wide for any line, which the patterns leave whole, or the last word of
// a paragraph, is cut at the patterns' points with a hyphen, not between any two letters.
TEST(BreakOpportunities, AWordNoLineHoldsIsCutWithAHyphen) {
  const std::string word = "Donaudampfschifffahrtsgesellschaft";
  struct Case {
    const char* name;
    std::string language;
    std::string before, after;
  };
  const std::vector<Case> cases{
      {"capitalised, in English", "en", "The ", " sailed."},
      {"capitalised, in Dutch", "nl", "De ", " voer."},
      {"last word, in German", "de", "Es fuhr die ", ""},
  };
  for (const Case& c : cases) {
    std::vector<int> points = hyph::hyphenateWord(*hyph::hyphenatorFor(c.language), word);
    ASSERT_FALSE(points.empty()) << c.name;
    const std::string paragraph = c.before + word + c.after;
    for (const std::string_view model : {"x3", "x4"}) {
      const auto lines = bookLines({text(paragraph)}, c.language, model, 4);
      std::string seen;
      bool cut = false;
      for (std::size_t n = 0; n + 1 < lines.size(); ++n) {
        std::string line = lines[n];
        const bool hyphen = line.ends_with("-");
        if (hyphen) line.pop_back();
        seen += line;
        const std::size_t at = seen.find(word.substr(0, 4));
        if (at == std::string::npos || seen.size() - at >= word.size()) {
          seen += ' ';
          continue;
        }
        cut = true;
        EXPECT_TRUE(hyphen) << c.name << ", " << model << ": " << lines[n];
        const int inWord = static_cast<int>(seen.size() - at);
        EXPECT_NE(std::find(points.begin(), points.end(), inWord), points.end())
            << c.name << ", " << model << ": " << lines[n];
      }
      EXPECT_TRUE(cut) << c.name << ", " << model;
    }
  }
}

// The patterns' sleeping points wake only in a piece no line holds: a capitalised word after a
// hard hyphen or a dash breaks at that mark, and an address, which breaks where it may, never
// takes a hyphen. Both were cut at a pattern point because the whole stretch was over-wide.
TEST(BreakOpportunities, ASleepingPatternPointWakesOnlyWhereNoLineHoldsThePiece) {
  struct Case {
    const char* name;
    std::string paragraph;
    std::string word;  // never cut between its letters
  };
  const std::vector<Case> cases{
      {"after a hard hyphen", "A translation is found in the Brihadaranyaka-Upanishad, 5, 1, and in Deussen’s book.",
       "Upanishad"},
      {"after a dash", "CHAPTER VI. (SULPHUR-BOTTOM).—Another retiring gentleman, with a brimstone belly, doubtless.",
       "Another"},
      {"an address ending its paragraph",
       "Standard Ebooks is a volunteer-driven project that produces ebook editions of public domain literature "
       "using modern typography, technology, and editorial standards, and distributes them free of cost. You can "
       "download this and other ebooks carefully produced for true book lovers at standardebooks.org.",
       "standardebooks"},
  };
  for (const Case& c : cases) {
    for (const std::string_view model : {"x3", "x4"}) {
      for (const std::uint8_t step : {1, 2, 3, 4}) {
        const auto lines = bookLines({text(c.paragraph)}, "en", model, step);
        std::string joined;
        for (const std::string& line : lines) joined += line + "\n";
        for (std::size_t k = 1; k < c.word.size(); ++k) {
          const std::string head = c.word.substr(0, k), tail = c.word.substr(k);
          EXPECT_EQ(joined.find(head + "-\n" + tail), std::string::npos) << c.name << ", " << where(model, step) << ":\n" << joined;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk::engine::typeset
