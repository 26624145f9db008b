// A list item's picture that falls at a page's foot goes over with its number, and the items
// after it follow it: no later item's words stand before it.
#include <gtest/gtest.h>

#include <algorithm>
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

constexpr const char* kFillerWords = "the quick brown fox jumps over the lazy dog and runs on into the wood ";

std::vector<std::uint8_t> pictureItemBook(int fillerWords) {
  const std::string words = kFillerWords;
  std::string filler;
  for (std::size_t at = 0, n = 0; n < static_cast<std::size_t>(fillerWords); ++n) {
    const std::size_t space = words.find(' ', at);
    filler += words.substr(at, space + 1 - at);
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
          std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
          });
          const auto find = [&](std::string_view what) {
            return std::find_if(shown.begin(), shown.end(),
                                [&](const auto& s) { return std::get<2>(s).find(what) != std::string::npos; });
          };
          const auto number = find("2."), picture = find("picture"), third = find("Thirditem");
          ASSERT_TRUE(number != shown.end() && picture != shown.end() && third != shown.end()) << where;
          EXPECT_EQ(std::get<0>(*number), std::get<0>(*picture)) << where << ": the number stays behind";
          EXPECT_LT(number, picture) << where;
          EXPECT_LT(picture, third) << where << ": the third item's words stand before the picture";
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk::engine
