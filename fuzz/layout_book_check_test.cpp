// The layout target's checks on packs spoilt on purpose: what they refuse is what a reader
// would see wrong, and a pack as the engine sets it passes.
#include "fuzz/layout_book_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <unicode/uchar.h>

#include "engine/book/unicode.h"
#include "engine/layout/font_set.h"
#include "engine/layout/image_fixtures_for_tests.h"
#include "engine/layout/layout_driver.h"
#include "engine/layout/word_box.h"
#include "engine/pack/engine_profile.h"
#include "engine/pack/pack_writer.h"
#include "tests/support/epub/epub_builder.h"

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
};

Laid layOut(const std::string& book, const char* name = "book.html") {
  const auto read = book::readBook(std::span(reinterpret_cast<const std::uint8_t*>(book.data()), book.size()), name);
  EXPECT_TRUE(read);
  Laid laid{read.value(), {}};
  auto result = engine::typeset::layoutEdition(laid.parsed, *engine::profileNamed("x4"), engine::Appearance{},
                                               [](std::uint32_t, std::uint32_t) { return true; });
  EXPECT_TRUE(std::holds_alternative<engine::LaidOutEdition>(result));
  laid.edition = std::get<engine::LaidOutEdition>(std::move(result)).edition;
  return laid;
}

std::string faultOf(const Laid& laid, const engine::Edition& edition) {
  auto pack = engine::writePack(edition);
  EXPECT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(pack));
  return layoutBookFault(laid.parsed, std::get<std::vector<std::uint8_t>>(pack), {"x4", engine::Margins::Medium, true},
                         false);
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
      {"a space taken out between two words",
       [](engine::Edition& edition) {
         for (engine::TextItem* run : middleRuns(edition)) {
           const std::size_t space = run->text.find(' ', 1);
           if (space == std::string::npos || space + 1 == run->text.size()) continue;
           run->text.erase(space, 1);
           run->kerning.clear();
           return;
         }
       },
       "the pages' text is not the book's"},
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
      {"a space put inside a word, on a line with room", shortLines,
       [](engine::Edition& edition) {
         for (engine::TextItem* run : middleRuns(edition)) {
           const std::size_t word = run->text.find("morning");
           if (word == std::string::npos) continue;
           run->text.insert(word + 3, " ");
           run->kerning.clear();
           return;
         }
       },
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
  };
  for (const Case& c : cases) {
    engine::Edition spoilt = c.laid.edition;
    c.spoil(spoilt);
    EXPECT_NE(faultOf(c.laid, spoilt).find(c.fault), std::string::npos) << c.name << ": " << faultOf(c.laid, spoilt);
  }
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

// A book with a cover and a picture in its text, an EPUB as a reader's would be.
std::string pictureBook() {
  namespace images = engine::images::fixtures;
  const images::Bytes png = images::encodePng(images::Picture::filled(160, 90, 40));
  const std::string picture(png.begin(), png.end());
  std::string chapter;
  for (int i = 0; i < 6; ++i) chapter += "<p>The ship sailed on through the grey morning, and the men said little.</p>";
  chapter += "<p><img src=\"picture.png\" alt=\"A picture\"/></p>";
  for (int i = 0; i < 6; ++i) chapter += "<p>The wind was cold and the sea rose higher with every hour.</p>";
  test::EpubBuilder epub;
  epub.chapter("c1", "c1.xhtml", chapter)
      .item({"img", "picture.png", "image/png", "", picture, false, "", true})
      .item({"cover", "cover.png", "image/png", "cover-image", picture, false, "", true});
  const std::vector<std::uint8_t> bytes = epub.build();
  return std::string(bytes.begin(), bytes.end());
}

TEST(LayoutBookCheck, RefusesAPictureOffItsPlace) {
  const Laid laid = layOut(pictureBook(), "book.epub");
  EXPECT_EQ(faultOf(laid, laid.edition), "");
  // The first layout's pictures: the cover's, then the one in the text.
  const auto pictures = [](engine::Edition& edition) {
    std::vector<std::pair<engine::Page*, std::size_t>> found;
    for (engine::Page& page : edition.layouts[0].pages) {
      for (std::size_t i = 0; i < page.items.size(); ++i) {
        if (std::holds_alternative<engine::ImageItem>(page.items[i])) found.emplace_back(&page, i);
      }
    }
    return found;
  };
  {
    engine::Edition edition = laid.edition;
    ASSERT_EQ(pictures(edition).size(), 2u);
  }
  const auto moved = [&](std::size_t which, std::int16_t right, std::int16_t down) {
    return [=](engine::Edition& edition) {
      auto [page, i] = pictures(edition)[which];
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
         auto [page, i] = pictures(edition)[1];
         page->items.erase(page->items.begin() + static_cast<std::ptrdiff_t>(i));
       }},
  };
  for (const Case& c : cases) {
    engine::Edition spoilt = laid.edition;
    c.spoil(spoilt);
    EXPECT_NE(faultOf(laid, spoilt).find("picture"), std::string::npos) << c.name << ": " << faultOf(laid, spoilt);
  }
}

}  // namespace
}  // namespace vesk::fuzz
