// Every reflowable book of the shared corpus prepares for every reader, its pack opens, and
// every page of every layout draws. With VESK_LAYOUT_PICTURES set to a folder, a few pages
// of the novel are also written there as PNG files, for people to judge the typography.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/api/vesk_engine.h"
#include "engine/pack/engine_profile.h"
#include "renderer/vesk_pack.h"
#include "tests/support/paths/test_paths.h"

namespace vesk::engine {
namespace {

namespace fs = std::filesystem;

// Under the sanitizers every step runs many times slower: one reader is enough there, and
// every page of the middle layout, which draws everything the other two do; of those two
// the first and last pages draw.
#ifdef VESK_SANITIZED
constexpr bool kEveryReader = false;
constexpr bool kEveryPageOfEveryLayout = false;
#else
constexpr bool kEveryReader = true;
constexpr bool kEveryPageOfEveryLayout = true;
#endif

bool corpusPageDrawn(std::int32_t layout, std::uint32_t page, std::uint32_t pages) {
  return kEveryPageOfEveryLayout || layout == 1 || page == 0 || page + 1 == pages;
}

std::vector<std::uint8_t> slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string slot(std::uint32_t n) {
  return std::string(reinterpret_cast<const char*>(vesk_engine_result_data(n)), vesk_engine_result_len(n));
}

// A 1-bit page as an 8-bit grey PNG, set bits black.
void writePicture(const fs::path& path, const std::vector<std::uint8_t>& bits, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> grey(std::size_t{width} * height);
  const std::uint32_t stride = (width + 7) / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      grey[std::size_t{y} * width + x] = (bits[y * stride + x / 8] & (0x80u >> (x % 8))) != 0 ? 0 : 255;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_GRAY;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, grey.data(), 0, nullptr)) << path;
}

TEST(LayoutCorpus, EveryReflowableBookPreparesOpensAndDraws) {
  const fs::path corpus = fs::path(vesk::test::sharedDir()) / "corpus";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const char* pictures = std::getenv("VESK_LAYOUT_PICTURES");
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".epub") continue;
    const std::string name = entry.path().filename().string();
    const auto book = slurp(entry.path());
    for (const EngineProfile& profile : engineProfiles()) {
      if (!kEveryReader && profile.id != "x4") continue;
      const std::string where = name + " for " + std::string(profile.id);
      const std::string options = "profile=" + std::string(profile.id);
      const std::int32_t status = vesk_engine_compile(book.data(), book.size(), reinterpret_cast<const std::uint8_t*>(name.data()),
                                                      name.size(), reinterpret_cast<const std::uint8_t*>(options.data()),
                                                      options.size());
      if (status == VESK_ENGINE_REFUSED) break;  // reading's call: pictured pages, no text at all
      ASSERT_EQ(status, VESK_ENGINE_DONE) << where << ": " << slot(VESK_ENGINE_SLOT_ERROR);
      const std::vector<std::uint8_t> pack(vesk_engine_result_data(VESK_ENGINE_SLOT_PACK),
                                           vesk_engine_result_data(VESK_ENGINE_SLOT_PACK) + vesk_engine_result_len(VESK_ENGINE_SLOT_PACK));
      const auto length = static_cast<std::uint32_t>(pack.size());
      std::uint32_t width = 0, height = 0;
      ASSERT_EQ(vesk_pack_open(pack.data(), length, &width, &height), 0) << where;
      std::vector<std::uint8_t> picture(std::size_t{(width + 7) / 8} * height);
      for (std::int32_t layout = 0; layout < 3; ++layout) {
        for (std::int32_t notes = 0; notes < 2; ++notes) {
          const std::uint32_t pages = vesk_pack_page_count(pack.data(), length, layout, notes);
          if (notes == 0) {
            EXPECT_GT(pages, 0u) << where;
          }
          for (std::uint32_t page = 0; page < pages; ++page) {
            if (!corpusPageDrawn(layout, page, pages)) continue;
            const std::int32_t drawn = vesk_pack_render_page(pack.data(), length, layout, static_cast<std::int32_t>(page), notes,
                                                             1, picture.data(), static_cast<std::uint32_t>(picture.size()));
            ASSERT_EQ(drawn, 0) << where << ", layout " << layout << ", page " << page << (notes ? " of the notes" : "");
            if (pictures != nullptr && notes == 0 && name == "moby-dick.epub" && profile.id == "x4" &&
                (page < 4 || page == 40 || page == 41 || page == 200)) {
              writePicture(fs::path(pictures) / (name + "-" + std::to_string(layout) + "-" + std::to_string(page) + ".png"),
                           picture, width, height);
            }
          }
        }
      }
    }
  }
}

// The book puts a word joiner after the dash of every attribution: set with no glyph (the
// boxes' display text leaves it out, see the word box tests), it is not reported missing.
TEST(LayoutCorpus, WordJoinersAreInvisible) {
  const fs::path path = fs::path(vesk::test::sharedDir()) / "corpus" / "se-p-g-wodehouse_love-among-the-chickens.epub";
  if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
  const auto book = slurp(path);
  const std::string name = path.filename().string(), options = "profile=x4";
  ASSERT_EQ(vesk_engine_compile(book.data(), book.size(), reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                                reinterpret_cast<const std::uint8_t*>(options.data()), options.size()),
            VESK_ENGINE_DONE);
  const std::string report = slot(VESK_ENGINE_SLOT_REPORT);
  ASSERT_NE(report.find("\"missingGlyphs\""), std::string::npos);
  EXPECT_EQ(report.find("\u2060"), std::string::npos);
}

}  // namespace
}  // namespace vesk::engine
