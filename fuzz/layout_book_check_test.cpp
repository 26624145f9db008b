// The layout target's checks on packs spoilt on purpose: what they refuse is what a reader
// would see wrong, and a pack as the engine sets it passes.
#include "fuzz/layout_book_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <unicode/uchar.h>

#include "engine/book/unicode.h"
#include "engine/layout/font_set.h"
#include "engine/layout/image_fixtures_for_tests.h"
#include "engine/layout/layout_driver.h"
#include "engine/layout/paragraph_analysis.h"
#include "engine/layout/word_box.h"
#include "engine/pack/engine_profile.h"
#include "engine/pack/pack_writer.h"
#include "tests/support/epub/epub_builder.h"
#include "tests/support/paths/test_paths.h"

namespace vesk::fuzz {
namespace {

// Enough prose for full pages at every size: a paragraph twelve times over, then `after`.
std::string proseBook(const std::string& paragraph, const std::string& after = "") {
  std::string body;
  for (int i = 0; i < 12; ++i) body += "<p>" + paragraph + "</p>";
  body += after;
  return "<!DOCTYPE html><html lang=\"en\"><head><title>Checked</title></head><body>" + body + "</body></html>";
}

// Prose with French spaces of their own width.
std::string checkedBook() {
  return proseBook(
      "The ship sailed on through the grey morning, and the men on her deck said little to one another, for the "
      "wind was cold and the sea rose higher with every hour that passed. Bonjour\u202F! dit-il, il reste "
      "1\u2007234 milles.");
}

struct Laid {
  book::ParsedBook parsed;
  engine::Edition edition;
  ReportedLeftOut leftOut;
};

// What the report says of a book's layouts.
ReportedLeftOut reportedLeftOut(const engine::LayoutSummary& summary) {
  ReportedLeftOut leftOut;
  for (std::size_t layout = 0; layout < summary.clustersLeftOut.size() && layout < leftOut.clusters.size(); ++layout) {
    leftOut.clusters[layout] = summary.clustersLeftOut[layout];
  }
  leftOut.imagesPlaced = summary.imagesPlaced;
  leftOut.imagesLeftOut = summary.imagesLeftOut;
  return leftOut;
}

Laid layOut(const std::string& book, const char* name = "book.html") {
  const auto read = book::readBook(std::span(reinterpret_cast<const std::uint8_t*>(book.data()), book.size()), name);
  EXPECT_TRUE(read);
  Laid laid{read.value(), {}, {}};
  auto result = engine::typeset::layoutEdition(laid.parsed, *engine::profileNamed("x4"), engine::Appearance{},
                                               [](std::uint32_t, std::uint32_t) { return true; });
  EXPECT_TRUE(std::holds_alternative<engine::LaidOutEdition>(result));
  auto& laidOut = std::get<engine::LaidOutEdition>(result);
  laid.edition = std::move(laidOut.edition);
  laid.leftOut = reportedLeftOut(laidOut.summary);
  return laid;
}

std::string faultOf(const Laid& laid, const engine::Edition& edition) {
  auto pack = engine::writePack(edition);
  EXPECT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(pack));
  return layoutBookFault(laid.parsed, std::get<std::vector<std::uint8_t>>(pack), {"x4", engine::Margins::Medium, true},
                         laid.leftOut);
}

// The text runs of a full page in the middle of the book's first layout.
std::vector<engine::TextItem*> middleRuns(engine::Edition& edition) {
  engine::EditionLayout& layout = edition.layouts[0];
  std::vector<engine::TextItem*> runs;
  for (engine::DisplayItem& item : layout.pages[layout.pages.size() / 2].items) {
    if (auto* text = std::get_if<engine::TextItem>(&item)) runs.push_back(text);
  }
  return runs;
}

// Spoils of a page's text: two words run together, a word torn apart, a line dropped.
void takeOutASpace(engine::Edition& edition) {
  for (engine::TextItem* run : middleRuns(edition)) {
    const std::size_t space = run->text.find(' ', 1);
    if (space == std::string::npos || space + 1 == run->text.size()) continue;
    run->text.erase(space, 1);
    run->kerning.clear();
    return;
  }
}

void putASpaceInAWord(engine::Edition& edition) {
  for (engine::TextItem* run : middleRuns(edition)) {
    const std::size_t word = run->text.find("morning");
    if (word == std::string::npos) continue;
    run->text.insert(word + 3, " ");
    run->kerning.clear();
    return;
  }
}

void dropALine(engine::Edition& edition) {
  const auto runs = middleRuns(edition);
  const std::int16_t y = runs[runs.size() / 2]->y;
  engine::EditionLayout& layout = edition.layouts[0];
  std::erase_if(layout.pages[layout.pages.size() / 2].items, [y](const engine::DisplayItem& item) {
    const auto* text = std::get_if<engine::TextItem>(&item);
    return text != nullptr && text->y == y;
  });
}

TEST(LayoutBookCheck, PassesThePackAsSet) {
  struct Case {
    const char* name;
    std::string html;
  };
  const Case cases[] = {
      {"prose with French spaces", checkedBook()},
      // Some line ends in a hyphen standing alone, after a space the pages keep.
      {"prose with spaced hyphens for dashes",
       proseBook("The ship sailed on through the grey morning - and the men on her deck said little to one "
                 "another - for the wind was cold - and the sea rose higher with every hour that passed.")},
      // A note reference hugs the word before it, the space between them left out.
      {"prose with note references after a space",
       proseBook("The ship sailed on through the grey morning <a href=\"#n\" epub:type=\"noteref\">1</a> and the "
                 "men on her deck said little to one another.",
                 "<aside epub:type=\"footnote\" id=\"n\"><p>The morning of the third day.</p></aside>")},
  };
  for (const Case& c : cases) {
    const Laid laid = layOut(c.html);
    EXPECT_EQ(faultOf(laid, laid.edition), "") << c.name;
  }
}

TEST(LayoutBookCheck, RefusesAPackWhoseWordsRunTogetherOrWhoseRunsAreMisplaced) {
  const Laid laid = layOut(checkedBook());
  const auto moved = [](std::int16_t down) {
    return [down](engine::Edition& edition) {
      const auto runs = middleRuns(edition);
      runs[runs.size() / 2]->y = static_cast<std::int16_t>(runs[runs.size() / 2]->y + down);
    };
  };
  struct Case {
    const char* name;
    std::function<void(engine::Edition&)> spoil;
    const char* fault;
  };
  const Case cases[] = {
      {"a space taken out between two words", takeOutASpace, "the pages' text is not the book's"},
      {"a run moved 60 px down, over the line beneath", moved(60), "run "},
      {"a run moved 400 px down, below the lines after it", moved(400), "run "},
      {"a run moved 2,000 px down, off the page", moved(2000), "run "},
  };
  for (const Case& c : cases) {
    engine::Edition spoilt = laid.edition;
    c.spoil(spoilt);
    EXPECT_NE(faultOf(laid, spoilt).find(c.fault), std::string::npos) << c.name << ": " << faultOf(laid, spoilt);
  }
}

TEST(LayoutBookCheck, RefusesSpacesThePagesDrawWrong) {
  // Paragraphs of one line each: every line has room for a space more.
  const Laid shortLines = layOut(proseBook("The ship sailed on through the grey morning."));
  const Laid laid = layOut(checkedBook());
  struct Case {
    const char* name;
    const Laid& laid;
    std::function<void(engine::Edition&)> spoil;
    const char* fault;
  };
  const Case cases[] = {
      {"a space put inside a word, on a line with room", shortLines, putASpaceInAWord,
       "the pages' text is not the book's"},
      {"a run's spaces drawn with no advance, its text keeping them", laid,
       [](engine::Edition& edition) {
         for (engine::TextItem* run : middleRuns(edition)) {
           if (run->text.find(' ') == std::string::npos) continue;
           run->spaceAdvance = 0;
           run->wideSpaces = 0;
           return;
         }
       },
       "draws a space of 0 px"},
      // The line's spaces are all of one size: none may give up more than a third of it.
      {"a run's spaces drawn a pixel narrower than justification may make them", laid,
       [](engine::Edition& edition) {
         for (engine::TextItem* run : middleRuns(edition)) {
           if (run->text.find(' ') == std::string::npos) continue;
           const std::int32_t space = engine::fonts::fontSet().font(run->font).space;
           run->spaceAdvance = static_cast<std::uint8_t>(space - std::max(space / 3, 1) - 1);
           run->wideSpaces = 0;
           return;
         }
       },
       "draws a space of "},
  };
  for (const Case& c : cases) {
    engine::Edition spoilt = c.laid.edition;
    c.spoil(spoilt);
    EXPECT_NE(faultOf(c.laid, spoilt).find(c.fault), std::string::npos) << c.name << ": " << faultOf(c.laid, spoilt);
  }
}

// A chapter's first word is set in small capitals, each lower-case letter as its full
// capital: the pages may show the capital for the letter, even where case folding keeps the
// two apart (ı as I), and nothing else for it.
TEST(LayoutBookCheck, ReadsAnOpeningsSmallCapitalsAsTheBooksLetters) {
  struct Case {
    const char* word;
    const char* capitals;  // as the opening's run sets them
    const char* spoilt;    // what the spoilt pages show for them
  };
  const Case cases[] = {
      {"ık", "IK", "iK"},                  // dotless i: folds to itself, not to I's i
      {"straße", "STRASSE", "STRASE"},     // one letter, two capitals
      {"\u0149ot", "\u02BCNOT", "NOT"},  // ŉ: an apostrophe before the N
      {"λόγος", "ΛΌΓΟΣ", "ΛΌΓΟ"},          // final sigma
      {"\uFB01ne", "FINE", "FNE"},        // ligature fi
  };
  for (const Case& c : cases) {
    const Laid laid = layOut("<!DOCTYPE html><html><head><title>Opening</title></head><body><h1>Long</h1><p>" +
                             std::string(c.word) + " after, and the chapter goes on.</p></body></html>");
    engine::Edition spoilt = laid.edition;
    bool found = false;
    for (engine::Page& page : spoilt.layouts[0].pages) {
      for (engine::DisplayItem& item : page.items) {
        auto* text = std::get_if<engine::TextItem>(&item);
        if (found || text == nullptr || text->text != c.capitals) continue;
        text->text = c.spoilt;
        text->kerning.clear();
        found = true;
      }
    }
    ASSERT_TRUE(found) << c.word << ": no run sets " << c.capitals;
    EXPECT_EQ(faultOf(laid, laid.edition), "") << c.word;
    EXPECT_NE(faultOf(laid, spoilt).find("the pages' text is not the book's"), std::string::npos)
        << c.word << " as " << c.spoilt << ": " << faultOf(laid, spoilt);
  }
}

// A capital stands for a letter only where small capitals set it: elsewhere a page showing
// "kIrmIzI" for "kırmızı" misspells it, in body text as after the opening's first word.
TEST(LayoutBookCheck, RefusesACapitalForALetterOutsideSmallCapitals) {
  struct Case {
    const char* name;
    std::string body;
  };
  const std::string red = "\u0131rm\u0131z\u0131";
  const Case cases[] = {
      {"body text", "<p>The ship was painted k" + red + " and grey.</p>"},
      {"the opening's second word", "<h1>Long</h1><p>Ship k" + red + " and grey, the chapter goes on.</p>"},
      {"a paragraph after the opening's", "<h1>Long</h1><p>Ship and grey.</p><p>k" + red + " and grey.</p>"},
  };
  for (const Case& c : cases) {
    const Laid laid =
        layOut("<!DOCTYPE html><html><head><title>Red</title></head><body>" + c.body + "</body></html>");
    engine::Edition spoilt = laid.edition;
    bool found = false;
    for (engine::Page& page : spoilt.layouts[0].pages) {
      for (engine::DisplayItem& item : page.items) {
        auto* text = std::get_if<engine::TextItem>(&item);
        if (found || text == nullptr) continue;
        if (const std::size_t at = text->text.find("k" + red); at != std::string::npos) {
          text->text.replace(at, 1 + red.size(), "kIrmIzI");
          text->kerning.clear();
          found = true;
        }
      }
    }
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(faultOf(laid, laid.edition), "") << c.name;
    EXPECT_NE(faultOf(laid, spoilt).find("the pages' text is not the book's"), std::string::npos)
        << c.name << ": " << faultOf(laid, spoilt);
  }
  // The book's own small capitals set it as "KIRMIZI", as the opening does.
  const Laid capitals = layOut("<!DOCTYPE html><html><head><title>Red</title></head><body><p>The ship was "
                               "<span class=\"sc\">k" + red + "</span> and grey.</p></body></html>");
  EXPECT_EQ(faultOf(capitals, capitals.edition), "");
}

// Where the report says a character under too many marks was left out, the pages may lack
// that character and its marks, and nothing else.
TEST(LayoutBookCheck, RefusesLostTextBesideACharacterLeftOutForItsMarks) {
  std::string marks;
  for (std::size_t i = 0; i <= engine::typeset::kMaxClusterMarks; ++i) marks += "\u0301";
  const Laid laid = layOut(proseBook("The ship sailed on through the grey morning.",
                                     "<p>The mark x" + marks + " stood alone, and so did a" + marks + " here, and e" + marks + ">" +
                                         marks + " went with its neighbour.</p>"));
  ASSERT_FALSE(laid.leftOut.clusters[0].empty());
  EXPECT_EQ(faultOf(laid, laid.edition), "");
  Laid unreported = laid;
  unreported.leftOut.clusters = {};
  EXPECT_NE(faultOf(unreported, laid.edition), "") << "the characters under marks are left out";
  struct Case {
    const char* name;
    void (*spoil)(engine::Edition&);
  };
  const Case cases[] = {
      {"a line dropped", dropALine},
      {"a space taken out between two words", takeOutASpace},
      {"a space put inside a word", putASpaceInAWord},
  };
  for (const Case& c : cases) {
    engine::Edition spoilt = laid.edition;
    c.spoil(spoilt);
    EXPECT_NE(faultOf(laid, spoilt).find("the pages' text is not the book's"), std::string::npos)
        << c.name << ": " << faultOf(laid, spoilt);
  }
}

// The first place in a word between two letters, the second no mark: before the second.
// `swappable`: the two also differ, and the first is no mark either.
std::size_t insideAWord(const std::u32string& text, bool swappable = false) {
  const auto letter = [](char32_t c) { return u_isalpha(static_cast<UChar32>(c)) && !engine::typeset::isNonStarter(c); };
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (u_isalpha(static_cast<UChar32>(text[i - 1])) && letter(text[i]) &&
        (!swappable || (letter(text[i - 1]) && text[i - 1] != text[i]))) {
      return i;
    }
  }
  return std::u32string::npos;
}

// The runs of the middle page's line that ends furthest from the right edge among those with
// a space between words and two letters to swap: a spoil that widens it stays inside the
// text area.
std::vector<engine::TextItem*> shortLine(engine::Edition& edition) {
  std::map<std::int16_t, std::vector<engine::TextItem*>> lines;
  for (engine::TextItem* run : middleRuns(edition)) lines[run->y].push_back(run);
  const engine::FontSet& set = engine::fonts::fontSet();
  std::vector<engine::TextItem*> shortest;
  std::int32_t shortestEnd = INT32_MAX;
  for (const auto& [y, runs] : lines) {
    std::int32_t end = 0;
    bool spaced = false, lettered = false;
    for (const engine::TextItem* run : runs) {
      const std::u32string text = book::unicode::decode(run->text);
      std::int32_t x = run->x;
      for (std::size_t i = 0; i < text.size(); ++i) {
        const auto* glyph = set.font(run->font).glyph(text[i]);
        x += text[i] == U' ' ? run->spaceAdvance : glyph != nullptr ? glyph->advance : 0;
        spaced = spaced || (text[i] == U' ' && i > 0 && i + 1 < text.size());
      }
      lettered = lettered || insideAWord(text, true) != std::u32string::npos;
      end = std::max(end, x);
    }
    if (spaced && lettered && end < shortestEnd) {
      shortestEnd = end;
      shortest = runs;
    }
  }
  return shortest;
}

// Rewrites the first run of the middle page's short line where `at` finds a place (an index
// into its characters, or npos) with `spoil`.
std::function<void(engine::Edition&)> spoiltAt(std::function<std::size_t(const std::u32string&)> at,
                                               std::function<void(std::u32string&, std::size_t)> spoil) {
  return [at, spoil](engine::Edition& edition) {
    for (engine::TextItem* run : shortLine(edition)) {
      std::u32string text = book::unicode::decode(run->text);
      const std::size_t i = at(text);
      if (i == std::u32string::npos) continue;
      spoil(text, i);
      run->text = book::unicode::encode(text);
      run->kerning.clear();
      return;
    }
    FAIL() << "nothing to spoil";
  };
}

// Spoils of the short line: the space between two words taken out, a space put inside a word,
// two letters swapped.
const auto runTogether = spoiltAt(
    [](const std::u32string& text) {
      const std::size_t space = text.find(U' ', 1);
      return space + 1 < text.size() ? space : std::u32string::npos;
    },
    [](std::u32string& text, std::size_t i) { text.erase(i, 1); });
const auto tornApart = spoiltAt([](const std::u32string& text) { return insideAWord(text); },
                                [](std::u32string& text, std::size_t i) { text.insert(i, 1, U' '); });
const auto swapped = spoiltAt([](const std::u32string& text) { return insideAWord(text, true); },
                              [](std::u32string& text, std::size_t i) { std::swap(text[i - 1], text[i]); });

// The middle page's middle line taken off it and set below the last line of the layout's
// last page, which has room: the book's text read out of order.
void moveALineToTheEnd(engine::Edition& edition) {
  const auto runs = middleRuns(edition);
  const std::int16_t y = runs[runs.size() / 2]->y;
  engine::EditionLayout& layout = edition.layouts[0];
  ASSERT_GE(layout.pages.size(), 3u);
  auto& from = layout.pages[layout.pages.size() / 2].items;
  auto& to = layout.pages.back().items;
  std::int16_t last = 0, before = 0;
  for (const engine::DisplayItem& item : to) {
    const auto* text = std::get_if<engine::TextItem>(&item);
    if (text != nullptr && text->y > last) std::tie(before, last) = std::pair(last, text->y);
  }
  const auto pitch = static_cast<std::int16_t>(last - before);
  for (auto item = from.begin(); item != from.end();) {
    auto* text = std::get_if<engine::TextItem>(&*item);
    if (text == nullptr || text->y != y) {
      ++item;
      continue;
    }
    text->y = static_cast<std::int16_t>(last + pitch);
    to.push_back(*item);
    item = from.erase(item);
  }
}

// A letter carrying one mark more than any font sets: the layouts leave it out, with a warning.
std::string overloadedLetter(const std::string& letter) {
  std::string overloaded = letter;
  for (std::size_t i = 0; i <= engine::typeset::kMaxClusterMarks; ++i) overloaded += "\u0301";
  return overloaded;
}

// A book in `language` of `count` paragraphs after the first, which holds the overloaded letter.
std::string bookAfterAnOverloadedLetter(const char* language, int count, const std::string& first,
                                        const std::vector<std::string>& paragraphs) {
  std::string body = "<p>" + first + "</p>";
  for (int i = 0; i < count; ++i) body += "<p>" + paragraphs[static_cast<std::size_t>(i) % paragraphs.size()] + "</p>";
  return std::string("<!DOCTYPE html><html lang=\"") + language + "\"><head><title>Checked</title></head><body>" +
         body + "</body></html>";
}

// Hindi, where nearly every letter carries a vowel sign or a virama: most words ("जाते", "के")
// are nothing but clusters under marks.
const std::vector<std::string> kHindiParagraphs = {
    "सुबह की धूप में गाँव के लोग खेतों की ओर चल पड़े। नदी के किनारे बच्चे खेल रहे थे और बूढ़े पेड़ की छाया "
    "में बैठकर पुरानी कहानियाँ सुना रहे थे।",
    "हवा ठंडी थी, पर दिन लंबा था और काम बहुत बाकी था। माँ ने रसोई में चूल्हा जलाया और पिताजी बैलों को "
    "पानी पिलाने ले गए।",
    "दोपहर तक आसमान में बादल घिर आए और हल्की बारिश शुरू हो गई। सबने जल्दी से अनाज को ढक दिया और घर "
    "लौट आए।"};
const std::string kHindiFirst = "एक अक्षर " + overloadedLetter("x") + " पर बहुत सारे चिह्न थे।";

// Where a character under too many marks was left out, the check reads every other cluster
// under marks as the book's, and must still read on to a spoil after many of them and refuse
// it. The clusters: fourteen words of a letter and its accent, or prose whose every few letters
// carry a mark (Hindi's vowel signs, Yoruba's tones).
TEST(LayoutBookCheck, RefusesEverySpoilAfterManyClustersUnderMarks) {
  std::string accented;
  for (int i = 0; i < 14; ++i) accented += " q\u0301";
  const std::string english =
      "The ship sailed on through the grey morning, and the men on her deck said little to one another, for the "
      "wind was cold and the sea rose higher with every hour that passed.";
  struct Book {
    const char* name;
    std::string html;
  };
  const Book books[] = {
      {"fourteen accented words",
       bookAfterAnOverloadedLetter("en", 36, "The mark " + overloadedLetter("x") + " stood alone," + accented + ".",
                                   {english})},
      {"Hindi", bookAfterAnOverloadedLetter("hi", 800, kHindiFirst, kHindiParagraphs)},
      {"Yoruba",
       bookAfterAnOverloadedLetter(
           "yo", 100, "Lẹ́tà kan " + overloadedLetter("x") + " ní àmì púpọ̀.",
           {"Ní ọjọ́ kan, ọmọdé kan jókòó sí ẹ̀gbẹ́ ọ̀nà, ó ń wo àwọn ẹyẹ tí ń fò lọ sí òkè odò. Ọkàn rẹ̀ balẹ̀, "
            "ṣùgbọ́n ebi ń pa á.",
            "Ìyá rẹ̀ pè é láti inú ilé, ó sì sọ pé kí ó wá jẹun. Ọmọ náà dìde kíákíá, ó sáré wọlé, ó sì jókòó ti "
            "ìyá rẹ̀.",
            "Lẹ́yìn oúnjẹ, gbogbo wọn lọ sí ọ̀dọ̀ bàbá àgbà, ẹni tí ó máa ń sọ ìtàn ìjàpá àti ẹkùn fún wọn ní "
            "alẹ́."})},
  };
  struct Spoil {
    const char* name;
    std::function<void(engine::Edition&)> spoil;
  };
  const Spoil spoils[] = {
      {"a line dropped", dropALine},
      {"two words run together", runTogether},
      {"a space put inside a word", tornApart},
      {"two letters swapped", swapped},
      {"a line moved below the last page's last", moveALineToTheEnd},
  };
  for (const Book& b : books) {
    const Laid laid = layOut(b.html);
    ASSERT_FALSE(laid.leftOut.clusters[0].empty()) << b.name;
    EXPECT_EQ(faultOf(laid, laid.edition), "") << b.name;
    for (const Spoil& s : spoils) {
      engine::Edition spoilt = laid.edition;
      s.spoil(spoilt);
      // Read to its end, not given up on.
      EXPECT_NE(faultOf(laid, spoilt).find("the pages' text is not the book's"), std::string::npos)
          << b.name << ", " << s.name << ": " << faultOf(laid, spoilt);
    }
  }
}

// Short lines each ended by a forced break: verse as a paragraph with <br/>, verse marked as a
// poem (a line a block), and code in a `pre` block.
std::string forcedBreaksBook() {
  return "<!DOCTYPE html><html lang=\"en\"><head><title>Checked</title></head><body>"
         "<p>Shall I compare thee<br/>to a summer day<br/>Thou art more lovely<br/>and more temperate</p>"
         "<div class=\"poem\"><p>Rough winds do shake<br/>the darling buds of May</p></div>"
         "<pre>int main() {\n  return sum(a,\n    b);\n}</pre></body></html>";
}

// The first layout's lines on its first page, in order: each the indices of its text runs.
std::vector<std::vector<std::size_t>> firstPageLines(const engine::Edition& edition) {
  std::map<std::int16_t, std::vector<std::size_t>> byBaseline;
  const auto& items = edition.layouts[0].pages[0].items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (const auto* text = std::get_if<engine::TextItem>(&items[i])) byBaseline[text->y].push_back(i);
  }
  std::vector<std::vector<std::size_t>> lines;
  for (auto& [y, runs] : byBaseline) lines.push_back(std::move(runs));
  return lines;
}

// Line `line` of the first page moved onto the end of the line before it, its text after that
// line's last run, touching it or after a space.
std::function<void(engine::Edition&)> lineJoined(std::size_t line, bool gap) {
  return [line, gap](engine::Edition& edition) {
    const auto lines = firstPageLines(edition);
    auto& items = edition.layouts[0].pages[0].items;
    std::string moved;
    for (const std::size_t i : lines[line]) moved += std::get<engine::TextItem>(items[i]).text;
    const std::size_t start = moved.find_first_not_of(' ');  // a code line's indent
    auto& before = std::get<engine::TextItem>(items[lines[line - 1].back()]);
    before.text += (gap ? " " : "") + moved.substr(start == std::string::npos ? 0 : start);
    before.kerning.clear();
    for (auto i = lines[line].rbegin(); i != lines[line].rend(); ++i) {
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(*i));
    }
  };
}

// Where the book ends a line, by a forced break or a block's end, the pages must: a line moved
// onto the one before is refused, whether its first word touches the last one there or not.
TEST(LayoutBookCheck, RefusesALineEndThePagesLostAtAForcedBreak) {
  const Laid laid = layOut(forcedBreaksBook());
  EXPECT_EQ(faultOf(laid, laid.edition), "");
  engine::Edition edition = laid.edition;
  ASSERT_EQ(edition.layouts[0].pages.size(), 1u);
  const std::size_t count = firstPageLines(edition).size();
  ASSERT_EQ(count, 10u) << "a line for each of the book's";
  for (std::size_t line = 1; line < count; ++line) {
    for (const bool gap : {false, true}) {
      engine::Edition spoilt = laid.edition;
      lineJoined(line, gap)(spoilt);
      EXPECT_NE(faultOf(laid, spoilt).find("the pages' text is not the book's"), std::string::npos)
          << "line " << line << (gap ? " after a space" : " touching") << ": " << faultOf(laid, spoilt);
    }
  }
}

// A word taken out of the middle page with the space after it (the one before, at a run's
// end), or a run of one word taken out whole: the pages lack the word, and a gap stands where
// two did.
std::function<void(engine::Edition&)> wordRemoved(std::size_t run, std::size_t word) {
  return [run, word](engine::Edition& edition) {
    engine::EditionLayout& layout = edition.layouts[0];
    auto& items = layout.pages[layout.pages.size() / 2].items;
    std::size_t seen = 0;
    for (auto item = items.begin(); item != items.end(); ++item) {
      auto* text = std::get_if<engine::TextItem>(&*item);
      if (text == nullptr || seen++ != run) continue;
      std::u32string characters = book::unicode::decode(text->text);
      std::vector<std::size_t> starts;  // of its words
      for (std::size_t i = 0; i < characters.size(); ++i) {
        if (characters[i] != U' ' && (i == 0 || characters[i - 1] == U' ')) starts.push_back(i);
      }
      if (starts.size() == 1) {
        items.erase(item);
        return;
      }
      const std::size_t first = starts[word];
      const std::size_t end = word + 1 < starts.size() ? starts[word + 1] : characters.size();
      if (word + 1 < starts.size()) {
        characters.erase(first, end - first);
      } else {
        const std::size_t before = characters.find_last_not_of(U' ', first - 1) + 1;
        characters.erase(before, end - before);
      }
      text->text = book::unicode::encode(characters);
      text->kerning.clear();
      return;
    }
  };
}

// The words of each text run of the middle page, by run.
std::vector<std::size_t> wordsByRun(engine::Edition& edition) {
  std::vector<std::size_t> words;
  for (engine::TextItem* run : middleRuns(edition)) {
    const std::u32string characters = book::unicode::decode(run->text);
    std::size_t count = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
      count += characters[i] != U' ' && (i == 0 || characters[i - 1] == U' ') ? 1 : 0;
    }
    words.push_back(count);
  }
  return words;
}

// Where a character under too many marks was left out, a Hindi word made of nothing but
// clusters under marks may not go missing with it: the pages lack every word of the middle
// page in turn, and a line of one word, and each is refused.
TEST(LayoutBookCheck, RefusesAWordRemovedBesideACharacterLeftOutForItsMarks) {
  std::vector<std::string> paragraphs = kHindiParagraphs;
  paragraphs.push_back("विनिश्चितं");  // a line of one word, every letter of it under a mark
  const Laid laid = layOut(bookAfterAnOverloadedLetter("hi", 60, kHindiFirst, paragraphs));
  ASSERT_FALSE(laid.leftOut.clusters[0].empty());
  EXPECT_EQ(faultOf(laid, laid.edition), "");
  engine::Edition edition = laid.edition;
  const std::vector<std::size_t> words = wordsByRun(edition);
  ASSERT_FALSE(words.empty());
  for (std::size_t run = 0; run < words.size(); ++run) {
    for (std::size_t word = 0; word < words[run]; ++word) {
      engine::Edition spoilt = laid.edition;
      wordRemoved(run, word)(spoilt);
      EXPECT_NE(faultOf(laid, spoilt).find("the pages' text is not the book's"), std::string::npos)
          << "word " << word << " of run " << run << ": " << faultOf(laid, spoilt);
    }
  }
  bool dropped = false;
  engine::Edition spoilt = laid.edition;
  for (engine::Page& page : spoilt.layouts[0].pages) {
    dropped = dropped || std::erase_if(page.items, [](const engine::DisplayItem& item) {
                           const auto* text = std::get_if<engine::TextItem>(&item);
                           return text != nullptr && text->text == "विनिश्चितं";
                         }) > 0;
    if (dropped) break;
  }
  ASSERT_TRUE(dropped) << "a line holds the one word";
  EXPECT_NE(faultOf(laid, spoilt).find("the pages' text is not the book's"), std::string::npos)
      << "the line of one word dropped: " << faultOf(laid, spoilt);
}

// The layouts say what they left out: what they say must be a character with its marks, not
// a word of several.
TEST(LayoutBookCheck, RefusesAReportOfLeftOutCharactersThatAreNoCluster) {
  const Laid laid = layOut(bookAfterAnOverloadedLetter("hi", 20, kHindiFirst, kHindiParagraphs));
  ASSERT_FALSE(laid.leftOut.clusters[0].empty());
  Laid misreported = laid;
  // "एक", the first word, said to be left out too: two letters with no mark.
  misreported.leftOut.clusters[0].push_back({std::nullopt, 0, 0, 0, 2});
  EXPECT_NE(faultOf(misreported, laid.edition).find("are no character with its marks"), std::string::npos)
      << faultOf(misreported, laid.edition);
}

// A word of forty thousand hyphens, each with a soft hyphen after it: at every line's end the
// hyphen may be the book's or the break's, and each such reading goes on as far as the last
// hyphen, which is spoilt: they are too many to try. Pages the check could not finish reading
// fail.
TEST(LayoutBookCheck, RefusesPagesItCannotFinishReading) {
  std::string hyphens;
  for (int i = 0; i < 40000; ++i) hyphens += "-&shy;";
  const Laid laid = layOut(proseBook("The ship sailed on through the grey morning.", "<p>rule " + hyphens + "</p>"));
  EXPECT_EQ(faultOf(laid, laid.edition), "");
  engine::Edition spoilt = laid.edition;
  auto& items = spoilt.layouts[0].pages.back().items;
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    auto* run = std::get_if<engine::TextItem>(&*item);
    if (run == nullptr || run->text.rfind('-') == std::string::npos) continue;
    run->text[run->text.rfind('-')] = 'z';
    run->kerning.clear();
    break;
  }
  EXPECT_NE(faultOf(laid, spoilt).find("the pages' text could not be read to its end"), std::string::npos)
      << faultOf(laid, spoilt);
}

TEST(LayoutBookCheck, RefusesALineEndingInALetterThatTakesAnotherLinesHang) {
  const Laid laid = layOut(checkedBook());
  engine::Edition spoilt = laid.edition;
  // The middle page's lines by baseline, and the widest hang of their ends.
  std::map<std::int16_t, std::vector<engine::TextItem*>> lines;
  for (engine::TextItem* run : middleRuns(spoilt)) lines[run->y].push_back(run);
  const engine::FontSet& set = engine::fonts::fontSet();
  std::int32_t hang = 0;
  for (const auto& [y, runs] : lines) {
    const std::u32string text = book::unicode::decode(runs.back()->text);
    const std::string end = book::unicode::encode(text.substr(text.size() - std::min<std::size_t>(text.size(), 2)));
    hang = std::max(hang, engine::typeset::endHang(set.font(runs.back()->font), end));
  }
  ASSERT_GE(hang, 2) << "the page hangs punctuation";
  // Every line that ends in a letter moved right as far as that hang: a full one runs into the
  // margin by as much, which no letter of its own excuses.
  for (const auto& [y, runs] : lines) {
    if (!u_isalpha(static_cast<UChar32>(book::unicode::decode(runs.back()->text).back()))) continue;
    for (engine::TextItem* run : runs) run->x = static_cast<std::int16_t>(run->x + hang);
  }
  const std::string fault = faultOf(laid, spoilt);
  EXPECT_TRUE(fault.find("ink at") != std::string::npos || fault.find("run ") != std::string::npos) << fault;
}

// A book with a cover and `count` pictures in its text, one after another, an EPUB as a
// reader's would be.
std::string pictureBook(int count = 1) {
  namespace images = engine::images::fixtures;
  const images::Bytes png = images::encodePng(images::Picture::filled(160, count == 1 ? 90 : 40, 40));
  const std::string picture(png.begin(), png.end());
  std::string chapter;
  for (int i = 0; i < 6; ++i) chapter += "<p>The ship sailed on through the grey morning, and the men said little.</p>";
  for (int i = 0; i < count; ++i) chapter += "<p><img src=\"picture.png\" alt=\"A picture\"/></p>";
  for (int i = 0; i < 6; ++i) chapter += "<p>The wind was cold and the sea rose higher with every hour.</p>";
  test::EpubBuilder epub;
  epub.chapter("c1", "c1.xhtml", chapter)
      .item({"img", "picture.png", "image/png", "", picture, false, "", true})
      .item({"cover", "cover.png", "image/png", "cover-image", picture, false, "", true});
  const std::vector<std::uint8_t> bytes = epub.build();
  return std::string(bytes.begin(), bytes.end());
}

// The first layout's pictures in page order, the cover's first.
std::vector<std::pair<engine::Page*, std::size_t>> picturesOf(engine::Edition& edition) {
  std::vector<std::pair<engine::Page*, std::size_t>> found;
  for (engine::Page& page : edition.layouts[0].pages) {
    for (std::size_t i = 0; i < page.items.size(); ++i) {
      if (std::holds_alternative<engine::ImageItem>(page.items[i])) found.emplace_back(&page, i);
    }
  }
  return found;
}

// Takes out the picture (of picturesOf), and the page's picture flag with its last.
std::function<void(engine::Edition&)> pictureTakenOut(std::size_t which) {
  return [which](engine::Edition& edition) {
    auto [page, i] = picturesOf(edition)[which];
    page->items.erase(page->items.begin() + static_cast<std::ptrdiff_t>(i));
    if (std::none_of(page->items.begin(), page->items.end(), [](const engine::DisplayItem& item) {
          return std::holds_alternative<engine::ImageItem>(item);
        })) {
      page->flags = static_cast<std::uint16_t>(page->flags & ~2);
    }
  };
}

TEST(LayoutBookCheck, RefusesAPictureOffItsPlace) {
  const Laid laid = layOut(pictureBook(), "book.epub");
  EXPECT_EQ(faultOf(laid, laid.edition), "");
  {
    engine::Edition edition = laid.edition;
    ASSERT_EQ(picturesOf(edition).size(), 2u);
  }
  const auto moved = [&](std::size_t which, std::int16_t right, std::int16_t down) {
    return [=](engine::Edition& edition) {
      auto [page, i] = picturesOf(edition)[which];
      auto& image = std::get<engine::ImageItem>(page->items[i]);
      image.x = static_cast<std::int16_t>(image.x + right);
      image.y = static_cast<std::int16_t>(image.y + down);
    };
  };
  struct Case {
    const char* name;
    std::function<void(engine::Edition&)> spoil;
  };
  const Case cases[] = {
      {"the cover moved 60 px right", moved(0, 60, 0)},
      {"the picture moved 60 px right", moved(1, 60, 0)},
      {"the picture moved 2,000 px down", moved(1, 0, 2000)},
      {"the picture left out",
       [&](engine::Edition& edition) {
         auto [page, i] = picturesOf(edition)[1];
         page->items.erase(page->items.begin() + static_cast<std::ptrdiff_t>(i));
       }},
      {"the picture left out with its page's picture flag", pictureTakenOut(1)},
  };
  for (const Case& c : cases) {
    engine::Edition spoilt = laid.edition;
    c.spoil(spoilt);
    EXPECT_NE(faultOf(laid, spoilt).find("picture"), std::string::npos) << c.name << ": " << faultOf(laid, spoilt);
  }
}

TEST(LayoutBookCheck, RefusesOneOfAPagesPicturesLeftOut) {
  for (const int count : {2, 3}) {
    const Laid laid = layOut(pictureBook(count), "book.epub");
    EXPECT_EQ(faultOf(laid, laid.edition), "") << count;
    engine::Edition edition = laid.edition;
    const auto pictures = picturesOf(edition);
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(count) + 1);
    ASSERT_EQ(pictures[1].first, pictures.back().first) << "the pictures share a page";
    for (std::size_t which = 1; which < pictures.size(); ++which) {
      engine::Edition spoilt = laid.edition;
      pictureTakenOut(which)(spoilt);
      EXPECT_NE(faultOf(laid, spoilt).find("picture"), std::string::npos)
          << "picture " << which << " of " << count << ": " << faultOf(laid, spoilt);
    }
  }
}

// A page that holds a picture keeps its text in the text area as any other page does.
TEST(LayoutBookCheck, RefusesALineInTheMarginOfAPicturesPage) {
  const Laid laid = layOut(pictureBook(), "book.epub");
  engine::Edition spoilt = laid.edition;
  engine::Page* page = picturesOf(spoilt)[1].first;
  ASSERT_EQ(page->flags & 6, 2);
  // The line nearest the left margin moved 14 px into it.
  engine::TextItem* leftmost = nullptr;
  for (engine::DisplayItem& item : page->items) {
    auto* text = std::get_if<engine::TextItem>(&item);
    if (text != nullptr && (leftmost == nullptr || text->x < leftmost->x)) leftmost = text;
  }
  ASSERT_NE(leftmost, nullptr);
  const std::int16_t y = leftmost->y;
  for (engine::DisplayItem& item : page->items) {
    auto* text = std::get_if<engine::TextItem>(&item);
    if (text != nullptr && text->y == y) text->x = static_cast<std::int16_t>(text->x - 14);
  }
  const std::string fault = faultOf(laid, spoilt);
  EXPECT_TRUE(fault.find("ink at") != std::string::npos || fault.find("run ") != std::string::npos) << fault;
}

// The checks raise no false alarm on real books: every book of the shared corpus, set for
// every reader at its own type size and the largest, passes them. Under the sanitizers, where
// every step is many times slower, one reader at the largest type does, where lines are
// shortest, and the long books are left out.
#ifdef VESK_SANITIZED
constexpr bool kEveryReaderChecked = false;
constexpr std::uint64_t kLongestBookChecked = 500'000;  // characters of running text
#else
constexpr bool kEveryReaderChecked = true;
constexpr std::uint64_t kLongestBookChecked = UINT64_MAX;
#endif

TEST(LayoutBookCheck, PassesEveryBookOfTheCorpus) {
  namespace fs = std::filesystem;
  const fs::path corpus = fs::path(test::sharedDir()) / "corpus";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<fs::path> books;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() == ".epub") books.push_back(entry.path());
  }
  std::sort(books.begin(), books.end());
  for (const fs::path& path : books) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const std::string name = path.filename().string();
    const auto read = book::readBook(bytes, name);
    if (!read || book::countChars(read.value()) > kLongestBookChecked) continue;
    for (const engine::EngineProfile& profile : engine::engineProfiles()) {
      if (!kEveryReaderChecked && profile.id != "x4") continue;
      for (const std::optional<std::uint8_t> step : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{4}}) {
        if (!kEveryReaderChecked && !step) continue;
        engine::Appearance appearance;
        appearance.sizeStep = step;
        const auto result = engine::typeset::layoutEdition(read.value(), profile, appearance, {});
        const auto* laidOut = std::get_if<engine::LaidOutEdition>(&result);
        if (laidOut == nullptr) continue;  // nothing to set
        const auto pack = engine::writePack(laidOut->edition);
        ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(pack)) << name;
        EXPECT_EQ(layoutBookFault(read.value(), std::get<std::vector<std::uint8_t>>(pack),
                                  {std::string(profile.id), appearance.margins, appearance.hang},
                                  reportedLeftOut(laidOut->summary)),
                  "")
            << name << " for " << profile.id << (step ? " at the largest type" : "");
      }
    }
  }
}

// Items opening with chains of lists to forty deep, with wide numbers, code, pictures,
// captions and headings, in the text and in notes: every reader, size and margin sets them as
// the checks ask, each marker before what opens its item.
// Pages that lost an item's marker, wherever the book holds it: on the item's text, on an item
// of no text (its picture left out), or on a block that sets nothing before the item's text.
TEST(LayoutBookCheck, RefusesPagesThatLoseAnItemsMarker) {
  const auto words = [](std::string text) {
    book::Block block;
    block.runs.push_back(book::run::Text{std::move(text), std::nullopt, std::nullopt, {}});
    return block;
  };
  const auto inItem = [](book::Block block, std::optional<book::kind::ListItem> marker, bool opens) {
    block.listDepth = 1;
    if (marker && opens) block.kind = *marker;
    if (marker && !opens) block.item = marker;
    return block;
  };
  const book::kind::ListItem one{"1.", 1};
  struct Case {
    const char* name;
    std::vector<book::Block> blocks;
    std::size_t spoilt;  // the block whose marker the pages lose
  };
  const Case cases[] = {
      {"on the item's text", {inItem(words("Open the lid"), one, true)}, 0},
      {"on an item of no text", {inItem(book::Block{}, one, true), inItem(words("Wait"), {}, false)}, 0},
      {"before the item's text", {inItem(book::Block{}, one, false), inItem(words("Open the lid"), {}, false)}, 0},
  };
  for (const Case& c : cases) {
    Laid laid = layOut(proseBook("Some words before the list."));
    auto& blocks = laid.parsed.documents.front().blocks;
    blocks.insert(blocks.end(), c.blocks.begin(), c.blocks.end());
    blocks.push_back(inItem(words("Press start"), book::kind::ListItem{"2.", 1}, true));
    book::ParsedBook spoilt = laid.parsed;
    book::Block& lost = spoilt.documents.front().blocks[blocks.size() - 1 - c.blocks.size() + c.spoilt];
    lost.kind = book::kind::Paragraph{};
    lost.item.reset();
    for (const book::ParsedBook* pages : {&laid.parsed, &spoilt}) {
      const auto result = engine::typeset::layoutEdition(*pages, *engine::profileNamed("x4"), engine::Appearance{}, {});
      const auto* laidOut = std::get_if<engine::LaidOutEdition>(&result);
      ASSERT_NE(laidOut, nullptr);
      const std::string fault = faultOf(laid, laidOut->edition);
      if (pages == &spoilt) {
        EXPECT_NE(fault, "") << c.name;
      } else {
        EXPECT_EQ(fault, "") << c.name;
      }
    }
  }
}

// A list's number on a line of its own, its item's text on the next page: the pages read "1."
// at one page's foot, which a page's end read as a line's end let pass. Laid out as a
// paragraph "1.", the same pages pass.
TEST(LayoutBookCheck, RefusesAListsNumberAloneAtAPagesFoot) {
  const auto words = [](std::string text) {
    book::Block block;
    block.runs.push_back(book::run::Text{std::move(text), std::nullopt, std::nullopt, {}});
    return block;
  };
  struct Case {
    const char* name;
    const char* number;
  };
  const Case cases[] = {{"a number", "1."}, {"a bullet", "\u2022"}, {"a chain of numbers", "1. a."}};
  for (const Case& c : cases) {
    bool found = false;
    for (int lines = 1; lines < 60 && !found; ++lines) {
      std::string html = "<!DOCTYPE html><html lang=\"en\"><head><title>Checked</title></head><body>";
      for (int i = 0; i < lines; ++i) html += "<p>A line.</p>";
      html += std::string("<p>") + c.number + "</p><p>Open the lid</p></body></html>";
      Laid laid = layOut(html);
      const engine::EditionLayout& layout = laid.edition.layouts[0];
      if (layout.pages.size() < 2) continue;
      // The number's line ends the first page.
      const engine::TextItem* last = nullptr;
      for (const engine::DisplayItem& item : layout.pages[0].items) {
        if (const auto* text = std::get_if<engine::TextItem>(&item)) last = text;
      }
      if (last == nullptr || book::unicode::decode(last->text) != book::unicode::decode(c.number)) continue;
      found = true;
      EXPECT_EQ(faultOf(laid, laid.edition), "") << c.name;
      auto& blocks = laid.parsed.documents.front().blocks;
      ASSERT_GE(blocks.size(), 2u);
      book::Block& number = blocks[blocks.size() - 2];
      number = book::Block{};
      number.listDepth = 1;
      number.item = book::kind::ListItem{c.number, 1};
      blocks.back() = words("Open the lid");
      blocks.back().listDepth = 1;
      EXPECT_NE(faultOf(laid, laid.edition).find("a list's number stands alone at a page's foot"), std::string::npos)
          << c.name << ": " << faultOf(laid, laid.edition);
    }
    EXPECT_TRUE(found) << c.name;
  }
}

// A list's number that numbers nothing may end a page: an empty item's, or a picture item's
// whose picture is left out, before what stands in no item or in another. The line end after
// the number was held as one before its item's text.
TEST(LayoutBookCheck, PassesAListsNumberThatNumbersNothingAtAPagesFoot) {
  struct Case {
    const char* name;
    const char* after;  // the list and what follows it, after the lines that fill the page
  };
  const Case cases[] = {
      {"an empty item", "<ol><li></li></ol><p>Open the lid</p>"},
      {"an empty item before the next", "<ol><li></li><li>Open the lid</li></ol>"},
      {"a picture the book lacks", "<ol><li><img src=\"lid.png\"/></li></ol><p>Open the lid</p>"},
      {"a picture that can't be read", "<ol><li><img src=\"data:image/png;base64,iVBORw0KGgo=\"/></li></ol>"
                                       "<p>Open the lid</p>"},
  };
  for (const Case& c : cases) {
    bool found = false;
    for (int lines = 1; lines < 60 && !found; ++lines) {
      std::string html = "<!DOCTYPE html><html lang=\"en\"><head><title>Checked</title></head><body>";
      for (int i = 0; i < lines; ++i) html += "<p>A line.</p>";
      html += std::string(c.after) + "</body></html>";
      Laid laid = layOut(html);
      const engine::EditionLayout& layout = laid.edition.layouts[0];
      if (layout.pages.size() < 2) continue;
      const engine::TextItem* last = nullptr;
      for (const engine::DisplayItem& item : layout.pages[0].items) {
        if (const auto* text = std::get_if<engine::TextItem>(&item)) last = text;
      }
      if (last == nullptr || last->text != "1.") continue;
      found = true;
      EXPECT_EQ(faultOf(laid, laid.edition), "") << c.name;
    }
    EXPECT_TRUE(found) << c.name;
  }
}

// A list's number whose picture the pages set below other text: the number reads as its
// item's with nothing after it, and the picture stands elsewhere. Laid out as a paragraph "1."
// with the picture where it stands, the same pages pass.
TEST(LayoutBookCheck, RefusesAListsNumberApartFromItsPicture) {
  namespace images = engine::images::fixtures;
  const images::Bytes png = images::encodePng(images::Picture::filled(160, 60, 40));
  struct Case {
    const char* name;
    std::string between;  // what the pages set between the number and its picture
  };
  const Case cases[] = {
      {"the item's words", "<p>Open the lid</p>"},
      {"two paragraphs", "<p>Open the lid</p><p>Press start and wait for the light.</p>"},
  };
  for (const Case& c : cases) {
    test::EpubBuilder epub;
    epub.chapter("c1", "c1.xhtml",
                 "<p>Some words before the list.</p><p>1.</p>" + c.between +
                     "<p><img src=\"picture.png\" alt=\"\"/></p><p>Some words after it.</p>")
        .item({"img", "picture.png", "image/png", "", std::string(png.begin(), png.end()), false, "", true});
    const std::vector<std::uint8_t> bytes = epub.build();
    Laid laid = layOut(std::string(bytes.begin(), bytes.end()), "book.epub");
    EXPECT_EQ(faultOf(laid, laid.edition), "") << c.name;
    bool spoilt = false;
    for (auto& document : laid.parsed.documents) {
      auto& blocks = document.blocks;
      const auto number = std::find_if(blocks.begin(), blocks.end(), [](const book::Block& block) {
        const auto* text = block.runs.empty() ? nullptr : std::get_if<book::run::Text>(&block.runs.front());
        return text != nullptr && text->text == "1.";
      });
      const auto picture = std::find_if(blocks.begin(), blocks.end(), [](const book::Block& block) {
        return std::holds_alternative<book::kind::Image>(block.kind);
      });
      if (number == blocks.end() || picture == blocks.end()) continue;
      // The book's picture is the item's, its number over it.
      *number = *picture;
      number->listDepth = 1;
      number->item = book::kind::ListItem{"1.", 1};
      blocks.erase(picture);
      spoilt = true;
    }
    ASSERT_TRUE(spoilt) << c.name;
    EXPECT_NE(faultOf(laid, laid.edition).find("a list's number stands apart from its picture"), std::string::npos)
        << c.name << ": " << faultOf(laid, laid.edition);
  }
}

TEST(LayoutBookCheck, PassesItemsOpeningWithChainsCodePicturesAndHeadings) {
  namespace images = engine::images::fixtures;
  const images::Bytes png = images::encodePng(images::Picture::filled(120, 60, 40));
  const auto chain = [](int depth, const std::string& list, const std::string& words) {
    std::string html;
    for (int i = 0; i < depth; ++i) html += "<" + list + "><li>";
    html += words;
    for (int i = 0; i < depth; ++i) html += "</li></" + list.substr(0, 2) + ">";
    return html;
  };
  std::string chapter = "<h1>Items</h1><p>Lists that open with lists<a epub:type=\"noteref\" href=\"#n1\">1</a> and "
                        "more<a epub:type=\"noteref\" href=\"#n2\">2</a>.</p>";
  for (const int depth : {2, 3, 8, 16, 30, 40}) chapter += chain(depth, "ol", "the words of the item run on");
  chapter += chain(16, "ul", "a bulleted chain");
  chapter += chain(3, "ol start=\"-2147483648\"", "three levels of wide numbers");
  chapter += "<ol start=\"4\"><li><pre>    first()\n        deeper()\nflush()</pre></li>"
             "<li><h2>heading only</h2></li><li><img src=\"p.png\" alt=\"\"/></li>"
             "<li><img src=\"p.png\" alt=\"\"/> text after</li>"
             "<li><figure><img src=\"p.png\" alt=\"\"/><figcaption>cap</figcaption></figure></li>"
             "<li><figure><figcaption>a caption alone</figcaption></figure></li>"
             "<li><img src=\"torn.png\" alt=\"\"/> text after a picture that doesn't decode</li>"
             "<li><img src=\"torn.png\" alt=\"\"/></li><li><img src=\"torn.png\" alt=\"\"/><ul><li>inner</li></ul></li>"
             "<li><img src=\"gone.png\" alt=\"\"/> text after a picture the book hasn't</li></ol>";
  chapter += "<aside epub:type=\"footnote\" id=\"n1\"><ol start=\"5\"><li><pre>  code in a note</pre></li></ol></aside>";
  chapter += "<aside epub:type=\"footnote\" id=\"n2\">" + chain(30, "ol", "a chain in a note") + "</aside>";
  test::EpubBuilder epub;
  epub.chapter("c1", "c1.xhtml", chapter).item({"img", "p.png", "image/png", "", std::string(png.begin(), png.end()),
                                                false, "", true});
  // Its size reads, its pixels don't.
  epub.item({"torn", "torn.png", "image/png", "", std::string(png.begin(), png.begin() + 40), false, "", true});
  const std::vector<std::uint8_t> bytes = epub.build();
  const auto read = book::readBook(bytes, "book.epub");
  ASSERT_TRUE(read);
  for (const engine::EngineProfile& profile : engine::engineProfiles()) {
    for (std::uint8_t step = 1; step <= 4; ++step) {
      for (const engine::Margins margins : {engine::Margins::Narrow, engine::Margins::Medium, engine::Margins::Wide}) {
        engine::Appearance appearance;
        appearance.sizeStep = step;
        appearance.margins = margins;
        const auto result = engine::typeset::layoutEdition(read.value(), profile, appearance, {});
        const auto* laidOut = std::get_if<engine::LaidOutEdition>(&result);
        ASSERT_NE(laidOut, nullptr);
        const auto pack = engine::writePack(laidOut->edition);
        ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(pack));
        EXPECT_EQ(layoutBookFault(read.value(), std::get<std::vector<std::uint8_t>>(pack),
                                  {std::string(profile.id), margins, appearance.hang}, reportedLeftOut(laidOut->summary)),
                  "")
            << profile.id << ", step " << int{step} << ", margins " << static_cast<int>(margins);
      }
    }
  }
}

}  // namespace
}  // namespace vesk::fuzz
