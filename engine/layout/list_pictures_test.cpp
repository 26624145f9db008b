// A list item's picture that falls at a page's foot goes over with its number, and the items
// after it follow it: no later item's words stand before it. Each number goes with its own
// picture only: the items before it keep the page that holds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/book/read_book.h"
#include "engine/layout/image_fixtures_for_tests.h"
#include "engine/layout/layout_driver.h"
#include "engine/pack/engine_profile.h"
#include "tests/support/epub/epub_builder.h"

namespace vesk::engine {
namespace {

// Builds small EPUB books whose lists hold pictures, lays them out for four profiles at two type
// sizes, and checks where numbers, pictures and lines land. Both tests run a builder's bytes
// through readBook and layoutEdition, then turn the display items of each layout into entries
// sorted from top to bottom and compare those. The text before the list grows a little from book
// to book, which moves the pictures down the page and towards its foot. The first test follows one
// fixed list; the second tries many list shapes and also measures the room left where a page ends.
constexpr const char* kFillerWords = "the quick brown fox jumps over the lazy dog and runs on into the wood ";

// Fills the opening paragraph with exactly `fillerWords` words, then sets a three-item list whose
// second item is only a picture. The count must not be negative: it is cast to an unsigned type
// for the loop.
std::vector<std::uint8_t> pictureItemBook(int fillerWords) {
  const std::string words = kFillerWords;
  std::string filler;
  for (std::size_t at = 0, n = 0; n < static_cast<std::size_t>(fillerWords); ++n) {
    const std::size_t space = words.find(' ', at);
    // Each word is copied with the space after it, so the constant has to end in a space, or its
    // last and first words would join.
    filler += words.substr(at, space + 1 - at);
    // Back to the first word once the last space is passed: the constant has 15 words, so 20 gives
    // all of them and then "the quick brown fox jumps ".
    at = space + 1 == words.size() ? 0 : space + 1;
  }
  const std::vector<std::uint8_t> png = images::fixtures::encodePng(images::fixtures::Picture::filled(240, 180, 90));
  return vesk::test::EpubBuilder()
      .metadata("<dc:language>en</dc:language>")
      .chapter("c1", "c1.xhtml",
               "<p>" + filler + "</p><ol><li>First item.</li><li><img src=\"pic.png\" alt=\"\"/></li>"
               "<li>Thirditem opens the third item, long enough to wrap over a line or two at every size "
               "of type the readers have.</li></ol>")
      .item({"pic", "pic.png", "image/png", "", std::string(png.begin(), png.end()), false, "", true})
      .build();
}

// The filler runs from 20 to 293 words by sevens, so the picture is tried at many heights. The
// assertions stop the test at the first book that can't be laid out or lacks an entry; the
// expectations let the remaining combinations run.
TEST(ListPictures, APictureItemsNumberGoesOverWithItsPictureAndTheNextItemFollows) {
  for (const std::string_view id : {"x3", "x4", "x4pro", "x4c"}) {
    const EngineProfile profile = *profileNamed(id);
    for (const std::uint8_t step : {std::uint8_t{2}, std::uint8_t{4}}) {
      for (int filler = 0; filler < 40; ++filler) {
        const auto bytes = pictureItemBook(20 + 7 * filler);
        const auto book = book::readBook(bytes, "book.epub");
        ASSERT_TRUE(book);
        Appearance appearance;
        appearance.sizeStep = step;
        const auto laidOut = typeset::layoutEdition(*book, profile, appearance, {});
        // Points into `laidOut`, which has to live as long as `edition` is used; null means the
        // layout gave another result than an edition.
        const auto* edition = std::get_if<LaidOutEdition>(&laidOut);
        ASSERT_NE(edition, nullptr);
        for (std::size_t l = 0; l < edition->edition.layouts.size(); ++l) {
          const std::string where = std::string(id) + ", step " + std::to_string(step) + ", filler " +
                                    std::to_string(20 + 7 * filler) + ", layout " + std::to_string(l);
          // What each page shows, top to bottom: (page, y, what), the picture as "picture".
          std::vector<std::tuple<std::size_t, int, std::string>> shown;
          const auto& pages = edition->edition.layouts[l].pages;
          for (std::size_t p = 0; p < pages.size(); ++p) {
            for (const DisplayItem& item : pages[p].items) {
              if (const auto* run = std::get_if<TextItem>(&item)) shown.emplace_back(p, run->y, run->text);
              if (const auto* image = std::get_if<ImageItem>(&item)) shown.emplace_back(p, image->y, "picture");
            }
          }
          // Page first, then height, which gives reading order. The sort is stable so that runs on
          // one baseline keep the order the page lists them in.
          std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
          });
          // Answers the first entry holding the words, as an iterator into the sorted list:
          // comparing two of them with < compares their places in reading order.
          const auto find = [&](std::string_view what) {
            return std::find_if(shown.begin(), shown.end(),
                                [&](const auto& s) { return std::get<2>(s).find(what) != std::string::npos; });
          };
          // "2." can stand for the second item's number because neither the filler nor the first
          // item holds a digit.
          const auto number = find("2."), picture = find("picture"), third = find("Thirditem");
          ASSERT_TRUE(number != shown.end() && picture != shown.end() && third != shown.end()) << where;
          // The order checked next would hold even with the number at the foot of one page and the
          // picture at the top of the following one, so the page is compared by itself.
          EXPECT_EQ(std::get<0>(*number), std::get<0>(*picture)) << where << ": the number stays behind";
          EXPECT_LT(number, picture) << where;
          EXPECT_LT(picture, third) << where << ": the third item's words stand before the picture";
        }
      }
    }
  }
}

// A chapter: its heading, `fillerLines` lines of one paragraph, then a list whose items are
// pictures ('p', 300 by 120; 'P', taller than a page holds) or one line of text ('t').
std::vector<std::uint8_t> pictureRunBook(std::string_view shape, int fillerLines) {
  std::string html = "<h1>Pictures</h1>";
  // With no filler lines the paragraph is left out altogether, and the list follows the heading
  // directly.
  if (fillerLines > 0) {
    html += "<p>";
    for (int n = 1; n <= fillerLines; ++n) html += (n > 1 ? "<br/>" : "") + std::string("Filler line ") + std::to_string(n) + ".";
    html += "</p>";
  }
  html += "<ol>";
  for (const char kind : shape) {
    // A letter other than 't' and 'p' gives the tall picture.
    html += kind == 't' ? "<li>Step.</li>" : kind == 'p' ? "<li><img src=\"a.png\" alt=\"\"/></li>"
                                                          : "<li><img src=\"tall.png\" alt=\"\"/></li>";
  }
  html += "</ol><p>After the list.</p>";
  // Encoded once and kept for later calls: the test below builds 3520 books.
  static const auto wide = images::fixtures::encodePng(images::fixtures::Picture::filled(300, 120, 90));
  static const auto tall = images::fixtures::encodePng(images::fixtures::Picture::filled(40, 400, 90));
  return vesk::test::EpubBuilder()
      .metadata("<dc:language>en</dc:language>")
      .chapter("c1", "c1.xhtml", html)
      .item({"a", "a.png", "image/png", "", std::string(wide.begin(), wide.end()), false, "", true})
      .item({"tall", "tall.png", "image/png", "", std::string(tall.begin(), tall.end()), false, "", true})
      .build();
}

TEST(ListPictures, EachNumberGoesWithItsOwnPictureAndThePageBeforeHoldsWhatFits) {
  // Single pictures and runs of them, pictures alternating with text from either side, and tall
  // ones alone, in a row and between wide ones.
  const std::string_view shapes[] = {"p", "pp", "ppp", "pppp", "ppppp", "pppppp", "ptptpt", "tptptp", "P", "PP", "pPp"};
  for (const std::string_view id : {"x3", "x4", "x4pro", "x4c"}) {
    const EngineProfile profile = *profileNamed(id);
    for (const std::uint8_t step : {std::uint8_t{2}, std::uint8_t{4}}) {
      for (const std::string_view shape : shapes) {
        for (int filler = 0; filler < 40; ++filler) {
          const auto book = book::readBook(pictureRunBook(shape, filler), "book.epub");
          ASSERT_TRUE(book);
          Appearance appearance;
          appearance.sizeStep = step;
          const auto laidOut = typeset::layoutEdition(*book, profile, appearance, {});
          const auto* edition = std::get_if<LaidOutEdition>(&laidOut);
          ASSERT_NE(edition, nullptr);
          // The lowest y the text may reach, the same for all layouts of the edition: a screen 800
          // high with a footer of 30 and a last margin of 20 would give 750.
          const std::int32_t textBottom =
              edition->edition.screenHeight - profile.footerHeight - edition->edition.margins[3];
          for (std::size_t l = 0; l < edition->edition.layouts.size(); ++l) {
            const EditionLayout& layout = edition->edition.layouts[l];
            const std::int32_t lh = layout.lineHeight;
            const std::string where = std::string(id) + ", step " + std::to_string(step) + ", " +
                                      std::string(shape) + " after " + std::to_string(filler) + " lines, layout " +
                                      std::to_string(l);
            // Each page's lines (by baseline) and pictures, top to bottom: (top, bottom, text),
            // a picture's text empty. A line's bottom is taken half a line below its baseline,
            // at or below where it ends.
            struct Shown {
              std::int32_t top, bottom;
              std::string text;
            };
            std::vector<std::vector<Shown>> pages;
            for (const Page& page : layout.pages) {
              // Runs on one baseline are joined, so a text item's number and words make one entry.
              // Apart, that number would look like one that has lost its picture.
              std::map<std::int32_t, std::string> lines;
              std::vector<Shown> shown;
              for (const DisplayItem& item : page.items) {
                if (const auto* run = std::get_if<TextItem>(&item)) lines[run->y] += run->text;
                if (const auto* image = std::get_if<ImageItem>(&item)) {
                  shown.push_back({image->y, image->y + edition->edition.images[image->image].height, ""});
                }
              }
              // With a baseline of 100 and a line height of 31 the entry spans 85 to 115, the half
              // being rounded down.
              for (const auto& [baseline, text] : lines) shown.push_back({baseline - lh / 2, baseline + lh / 2, text});
              std::sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) { return a.top < b.top; });
              // Empty pages are kept as well, so an index here is still the page's number in the
              // layout.
              pages.push_back(std::move(shown));
            }
            // Every number of a picture item stands just above its picture, on its page.
            std::size_t item = 0;
            for (std::size_t p = 0; p < pages.size(); ++p) {
              for (std::size_t i = 0; i < pages[p].size(); ++i) {
                const std::string& text = pages[p][i].text;
                // Picks out the numbers that stand alone on their line. A text item's line ends in
                // a full stop too, and only a space in it tells it from a number.
                if (text.empty() || text.back() != '.' || text.find(' ') != std::string::npos ||
                    text.find("Filler") == 0) {
                  continue;
                }
                // `item` runs on across pages and must stay inside the shape before it is used as
                // an index.
                ASSERT_LT(item, shape.size()) << where;
                while (shape[item] == 't') ++item;
                // Text items are stepped over but still counted: in "tptptp" the first lone number
                // must be "2." and the next "4.".
                EXPECT_EQ(text, std::to_string(item + 1) + ".") << where;
                // An empty text marks a picture. The bound is tested first, as a number may be the
                // last entry of its page.
                EXPECT_TRUE(i + 1 < pages[p].size() && pages[p][i + 1].text.empty())
                    << where << ": number " << text << " stands apart from its picture, on page " << p;
                ++item;
              }
            }
            // A page ends short only where what the next page opens with doesn't fit: an
            // item's number with its picture, or an item's line, with the space before it
            // (at most a line).
            for (std::size_t p = 0; p + 1 < pages.size(); ++p) {
              // Both pages need an entry, since the last of one and the first of the other are
              // read below.
              if (pages[p].empty() || pages[p + 1].empty()) continue;
              const Shown& opening = pages[p + 1].front();
              // The length is tested before the last character is read, because a picture's text
              // is empty.
              const bool pictureItem = opening.text.size() >= 2 && opening.text.back() == '.' &&
                                       opening.text.find(' ') == std::string::npos &&
                                       opening.text.find("Filler") != 0;
              const bool textItem = opening.text.find("Step.") != std::string::npos;
              // Pages that open with anything else, such as filler or the closing paragraph, are
              // not measured.
              if (!pictureItem && !textItem) continue;
              std::int32_t needed = lh;
              // The number's line stands right above its picture.
              if (pictureItem && pages[p + 1].size() >= 2) needed = lh + pages[p + 1][1].bottom - pages[p + 1][1].top;
              const std::int32_t room = textBottom - pages[p].back().bottom;
              // With lines of 30 and a picture 120 high, `needed` is 150 and the room left must be
              // under 180; before a text item it must be under 60. A last line reaching below the
              // text's bottom makes the room negative, which passes.
              EXPECT_LT(room, needed + lh) << where << ": page " << p << " ends with " << room
                                           << " pixels left where the next page opens with " << opening.text;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk::engine
