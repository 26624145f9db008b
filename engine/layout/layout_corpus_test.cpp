// Every reflowable book of the shared corpus sets into three layouts for every reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/book/read_book.h"
#include "engine/layout/layout_driver.h"

namespace vesk::engine {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What the pack can hold of one page, checked before any writer sees it.
void expectPageFits(const Page& page, const std::string& where) {
  EXPECT_LE(page.links.size(), 255u) << where;
  EXPECT_LE(page.paragraphs.size(), 255u) << where;
  std::size_t bytes = 24;
  for (const DisplayItem& item : page.items) {
    if (const auto* text = std::get_if<TextItem>(&item)) {
      EXPECT_LE(text->text.size(), 255u) << where;
      bytes += 10 + text->text.size() + 2 * text->kerning.size();
    } else {
      bytes += 16;
    }
  }
  bytes += 12 * page.links.size() + 20 * page.paragraphs.size();
  EXPECT_LE(bytes, 4096u) << where;
}

TEST(LayoutCorpus, EveryReflowableBookSetsForEveryReader) {
  const fs::path corpus = fs::path(VESK_SHARED_DIR) / "corpus";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".epub") continue;
    const std::string name = entry.path().filename().string();
    const auto bytes = slurp(entry.path());
    auto read = book::readBook(bytes, name);
    if (!read) continue;  // fixed-layout books are refused by reading
    for (const EngineProfile& profile : engineProfiles()) {
      const std::string where = name + " for " + std::string(profile.id);
      auto laid = typeset::layoutEdition(*read, profile, Appearance{}, nullptr);
      ASSERT_TRUE(std::holds_alternative<LaidOutEdition>(laid)) << where << ": " << std::get<std::string>(laid);
      const Edition& edition = std::get<LaidOutEdition>(laid).edition;
      ASSERT_EQ(edition.layouts.size(), 3u) << where;
      for (const EditionLayout& layout : edition.layouts) {
        EXPECT_FALSE(layout.pages.empty()) << where;
        EXPECT_EQ(layout.chapterStarts.size(), edition.chapters.size()) << where;
        EXPECT_EQ(layout.noteGroups.size(), edition.noteCount) << where;
        for (const Page& page : layout.pages) expectPageFits(page, where);
        for (const auto& group : layout.noteGroups) {
          for (const Page& page : group) expectPageFits(page, where);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk::engine
