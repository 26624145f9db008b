// The layout target's checks on packs spoilt on purpose: what they refuse is what a reader
// would see wrong, and a pack as the engine sets it passes.
#include "fuzz/layout_book_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "engine/layout/layout_driver.h"
#include "engine/pack/engine_profile.h"
#include "engine/pack/pack_writer.h"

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

Laid layOut(const std::string& html) {
  const auto read = book::readBook(std::span(reinterpret_cast<const std::uint8_t*>(html.data()), html.size()), "book.html");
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

}  // namespace
}  // namespace vesk::fuzz
