// Every page of a pack read and drawn for checks: body and note pages alike, as the flat
// interface reads and draws them.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/api/vesk_engine.h"
#include "engine/pack/engine_profile.h"
#include "engine/pack/pack_writer.h"
#include "renderer/pack_pages.h"
#include "renderer/sample_edition.h"
#include "renderer/vesk_pack.h"

namespace vesk {
namespace {

// Writes a sample edition into a pack, then reads it two ways, through PackPages and through the
// flat calls on the same bytes. Page counts are held against the edition that was written, the
// drawn pixels against the flat interface for body and note pages alike.
TEST(PackPages, ReadsAndDrawsBodyAndNotePagesAsTheFlatInterfaceDoes) {
  const engine::Edition edition = testing::sampleEdition(testing::proseBook(2, 10), "x4");
  auto written = engine::writePack(edition);
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(written));
  const auto& pack = std::get<std::vector<std::uint8_t>>(written);
  const auto n = static_cast<std::uint32_t>(pack.size());

  PackPages pages{std::span(pack)};
  ASSERT_EQ(pages.status(), kPackOpen);
  EXPECT_EQ(pages.layoutCount(), 3u);
  const engine::EngineProfile profile = *engine::profileNamed("x4");
  EXPECT_EQ(pages.width(), profile.screenWidth);
  EXPECT_EQ(pages.height(), profile.screenHeight);
  // A row takes whole bytes, so a width of 10 needs (10 + 7) / 8 = 2 of them. The flat call fills
  // a buffer of a given size and needs expected sized beforehand; picture starts empty because
  // draw resizes it.
  std::vector<std::uint8_t> expected((pages.width() + 7) / 8 * pages.height()), picture;
  for (std::int32_t layout = 0; layout < 3; ++layout) {
    const engine::EditionLayout& set = edition.layouts[static_cast<std::size_t>(layout)];
    ASSERT_EQ(pages.pageCount(layout, false), set.pages.size());
    // pageCount runs across all note groups while only group 0 is compared, so this holds as long
    // as the sample's note pages all lie in that first group.
    ASSERT_EQ(pages.pageCount(layout, true), set.noteGroups[0].size());
    // Without a note page the loop below would skip the note half and still pass.
    ASSERT_GT(set.noteGroups[0].size(), 0u);
    for (const bool notes : {false, true}) {
      for (std::uint32_t page = 0; page < pages.pageCount(layout, notes); ++page) {
        const auto index = static_cast<std::int32_t>(page);
        const std::string text = pages.text(layout, page, notes);
        const engine::Page& written = notes ? set.noteGroups[0][page] : set.pages[page];
        const bool holdsText = std::any_of(written.items.begin(), written.items.end(), [](const engine::DisplayItem& item) {
          return std::holds_alternative<engine::TextItem>(item);
        });
        // A page holding only pictures must read as empty text, and a page with a text item must
        // not.
        EXPECT_EQ(!text.empty(), holdsText) << "layout " << layout << (notes ? " note" : " body") << " page " << page;
        // The flat text and flag calls take no argument for notes, so only body pages can be
        // compared through them.
        if (!notes) {
          char flat[16384];
          ASSERT_GE(vesk_pack_page_text(pack.data(), n, layout, index, flat, sizeof flat), 0);
          EXPECT_EQ(text, flat);
          EXPECT_EQ(pages.flags(layout, page, false), vesk_pack_page_flags(pack.data(), n, layout, index));
        }
        ASSERT_EQ(pages.draw(layout, page, notes, picture), kRenderDrawn);
        ASSERT_EQ(vesk_pack_render_page(pack.data(), n, layout, index, notes ? 1 : 0, 0, expected.data(),
                                        static_cast<std::uint32_t>(expected.size())),
                  0);
        EXPECT_EQ(picture, expected) << "layout " << layout << (notes ? " note" : " body") << " page " << page;
      }
    }
    // Past the last page there is nothing to read or draw.
    const std::uint32_t past = pages.pageCount(layout, true);
    // Pages count from 0, so the page count itself is the first number that does not exist.
    EXPECT_EQ(pages.text(layout, past, true), "");
    EXPECT_EQ(pages.flags(layout, past, true), 0);
    EXPECT_EQ(pages.draw(layout, past, true, picture), kRenderNoPage);
  }
  vesk_pack_reset();
}

// Spaces that keep their own width are drawn as gaps and read as spaces, whatever the model,
// the type size or the style around them.
TEST(PackPages, ReadsSpacesOfTheirOwnWidthAsSpaces) {
  const std::string book =
      "<!DOCTYPE html><html lang=\"fr\"><head><title>T</title></head><body><p>On compte 1\u202F1\u2007234 "
      "pas. Bonjour\u202F! Le <b>prix\u202F: 1\u2007000</b> et <i>1\u202F500\u202F000</i>.</p></body></html>";
  const char* const read[] = {"1 1 234 pas", "Bonjour !", "prix : 1 000", "1 500 000"};
  const std::string name = "book.html";
  for (const char* options : {"profile=x3\nsize=14", "profile=x4\nsize=24", "profile=x4pro\nsize=18"}) {
    const std::string_view optionText(options);
    ASSERT_EQ(vesk_engine_compile(reinterpret_cast<const std::uint8_t*>(book.data()), book.size(),
                                  reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                                  reinterpret_cast<const std::uint8_t*>(optionText.data()), optionText.size()),
              VESK_ENGINE_DONE);
    // The pack is viewed in place in the engine's result, so pages must be gone before the next
    // compile; its scope ends with each round of the loop.
    PackPages pages{std::span(vesk_engine_result_data(VESK_ENGINE_SLOT_PACK), vesk_engine_result_len(VESK_ENGINE_SLOT_PACK))};
    ASSERT_EQ(pages.status(), kPackOpen);
    for (std::int32_t layout = 0; layout < 3; ++layout) {
      // Pages are joined by line feeds and these turned into spaces, so a phrase broken across
      // lines or pages is still found and words on either side of a page break do not fuse.
      std::string text;
      for (std::uint32_t page = 0; page < pages.pageCount(layout, false); ++page) text += pages.text(layout, page, false) + "\n";
      std::replace(text.begin(), text.end(), '\n', ' ');
      for (const char* words : read) EXPECT_NE(text.find(words), std::string::npos) << options << ", layout " << layout << ": " << text;
    }
  }
}

// 2048 bytes are enough to pass the reader's length test, so the refusal comes from what the bytes
// hold.
TEST(PackPages, APackThatDoesNotOpenHasNoPages) {
  const std::vector<std::uint8_t> bytes(2048, 0x55);
  PackPages pages{std::span(bytes)};
  EXPECT_NE(pages.status(), kPackOpen);
  EXPECT_EQ(pages.pageCount(0, false), 0u);
  EXPECT_EQ(pages.text(0, 0, false), "");
}

}  // namespace
}  // namespace vesk
