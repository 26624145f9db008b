// Packs the pack writer makes open, draw and read back: every page of every layout, for
// each screen family.
#include <gtest/gtest.h>
#include <lz4.h>

#include <string>
#include <variant>
#include <vector>

#include "engine/pack/engine_profile.h"
#include "engine/pack/pack_writer.h"
#include "renderer/pack_reader.h"
#include "renderer/sample_edition.h"
#include "renderer/vesk_pack.h"
#include "base/little_endian.h"

namespace vesk {
namespace {

// Runs of spaces and line feeds become one space: page text breaks lines where the
// plain text has spaces.
std::string squeezed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The book's text as the TEXT section holds it: every chunk decompressed, in order.
std::string packText(const std::vector<std::uint8_t>& pack) {
  MemorySource source(pack.data(), static_cast<std::uint32_t>(pack.size()));
  PackReader reader;
  EXPECT_EQ(reader.open(&source, 16, 0), kPackOpen);
  const SectionPlace text = reader.text();
  std::string out;
  for (std::uint32_t i = 0; i < reader.textChunkCount(); ++i) {
    const std::uint8_t* entry = pack.data() + text.offset + 4 + 24 * i;
    const std::uint32_t offset = loadLE32(entry + 8), compressed = loadLE32(entry + 12), length = loadLE32(entry + 16);
    std::string chunk(length, '\0');
    EXPECT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(pack.data() + text.offset + offset), chunk.data(),
                                  static_cast<int>(compressed), static_cast<int>(length)),
              static_cast<int>(length));
    out += chunk;
  }
  return out;
}

class WriterPack : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override { vesk_pack_reset(); }
};

TEST_P(WriterPack, OpensDrawsEveryPageAndReadsBackTheBooksText) {
  const engine::EngineProfile profile = *engine::profileNamed(GetParam());
  const engine::Edition edition = testing::sampleEdition(testing::proseBook(3, 12), GetParam());
  auto written = engine::writePack(edition);
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(written)) << std::get<engine::PackError>(written).message;
  const auto& pack = std::get<std::vector<std::uint8_t>>(written);
  const std::uint8_t* p = pack.data();
  const auto n = static_cast<std::uint32_t>(pack.size());

  std::uint32_t width = 0, height = 0;
  ASSERT_EQ(vesk_pack_open(p, n, &width, &height), 0);
  EXPECT_EQ(width, profile.screenWidth);
  EXPECT_EQ(height, profile.screenHeight);
  std::vector<std::uint8_t> picture((width + 7) / 8 * height);
  const auto pictureLength = static_cast<std::uint32_t>(picture.size());

  for (std::int32_t layout = 0; layout < 3; ++layout) {
    const engine::EditionLayout& expected = edition.layouts[static_cast<std::size_t>(layout)];
    ASSERT_EQ(vesk_pack_page_count(p, n, layout, 0), expected.pages.size());
    ASSERT_EQ(vesk_pack_page_count(p, n, layout, 1), expected.noteGroups[0].size());
    std::string body;
    char text[16384];
    for (std::uint32_t page = 0; page < expected.pages.size(); ++page) {
      const auto index = static_cast<std::int32_t>(page);
      EXPECT_EQ(vesk_pack_render_page(p, n, layout, index, 0, 1, picture.data(), pictureLength), 0) << page;
      EXPECT_EQ(vesk_pack_page_flags(p, n, layout, index), expected.pages[page].flags);
      const std::uint64_t start = vesk_pack_page_position(p, n, layout, index);
      EXPECT_EQ(start, expected.pages[page].start);
      EXPECT_EQ(vesk_pack_page_position(p, n, layout, static_cast<std::int32_t>(vesk_pack_page_for_position(p, n, layout, start))),
                start);
      const std::int32_t length = vesk_pack_page_text(p, n, layout, index, text, sizeof text);
      ASSERT_GE(length, 0);
      body.append(text, static_cast<std::size_t>(length)).append("\n");
    }
    for (std::uint32_t page = 0; page < expected.noteGroups[0].size(); ++page) {
      EXPECT_EQ(vesk_pack_render_page(p, n, layout, static_cast<std::int32_t>(page), 1, 0, picture.data(), pictureLength), 0);
    }
    // The note's own text follows the body's in the TEXT section.
    EXPECT_EQ(squeezed(body + testing::proseBook(3, 12).note), squeezed(packText(pack))) << "layout " << layout;
  }
  EXPECT_EQ(vesk_pack_page_flags(p, n, 0, 0), 6);
  EXPECT_GT(vesk_pack_page_weight(p, n, 1, 1), 20u);  // the note link and non-ASCII letters
}

INSTANTIATE_TEST_SUITE_P(Models, WriterPack, ::testing::Values("x3", "x4"));

}  // namespace
}  // namespace vesk
