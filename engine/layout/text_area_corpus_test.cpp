// Every book of the shared corpus, set for every reader, draws every glyph of every page
// inside the text area: nothing runs off the page's edge. Glyph positions are worked out
// from the edition's text items and the font set, as the renderer places them, without
// rasterising.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/book/read_book.h"
#include "engine/layout/font_set.h"
#include "engine/layout/ink_outside_for_tests.h"
#include "engine/layout/layout_driver.h"
#include "engine/pack/engine_profile.h"
#include "tests/support/paths/test_paths.h"

namespace vesk::engine {
namespace {

namespace fs = std::filesystem;

// Under the sanitizers every step runs many times slower: one reader at the largest type,
// where lines are shortest, is enough there, and the long books are left out: the layout
// corpus test takes every book, long ones too, through layout under the sanitizers.
#ifdef VESK_SANITIZED
constexpr bool kEveryReaderOfTheCorpus = false;
constexpr std::uint64_t kLongestBookChecked = 500'000;  // characters of running text
#else
constexpr bool kEveryReaderOfTheCorpus = true;
constexpr std::uint64_t kLongestBookChecked = UINT64_MAX;
#endif

std::vector<std::uint8_t> corpusBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(TextAreaCorpus, NoGlyphOfAnyBookIsDrawnOutsideTheTextArea) {
  const fs::path corpus = fs::path(vesk::test::sharedDir()) / "corpus";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const FontSet& set = fonts::fontSet();
  std::vector<fs::path> books;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() == ".epub") books.push_back(entry.path());
  }
  std::sort(books.begin(), books.end());
  for (const fs::path& path : books) {
    const std::string name = path.filename().string();
    const auto bytes = corpusBytes(path);
    const auto book = book::readBook(bytes, name);
    if (!book) continue;  // refused by reading, which its own tests cover
    if (book::countChars(*book) > kLongestBookChecked) continue;
    for (const EngineProfile& profile : engineProfiles()) {
      if (!kEveryReaderOfTheCorpus && profile.id != "x4") continue;
      // The reader's own step, and the largest type, where lines are shortest.
      for (const std::optional<std::uint8_t> step : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{4}}) {
        if (!kEveryReaderOfTheCorpus && !step) continue;
        Appearance appearance;
        appearance.sizeStep = step;
        const std::string where = name + " for " + std::string(profile.id) + (step ? " at step 4" : "");
        const auto laidOut = typeset::layoutEdition(*book, profile, appearance, {});
        const auto* edition = std::get_if<LaidOutEdition>(&laidOut);
        if (edition == nullptr) continue;  // nothing to set
        const auto margins = typeset::marginsFor(appearance.margins, profile);
        const std::int32_t right = static_cast<std::int32_t>(profile.screenWidth) - margins[1];
        for (std::size_t l = 0; l < edition->edition.layouts.size(); ++l) {
          const EditionLayout& layout = edition->edition.layouts[l];
          EXPECT_EQ(fixtures::inkOutside(set, layout.pages, margins[0], right), "") << where << ", layout " << l;
          for (std::size_t n = 0; n < layout.noteGroups.size(); ++n) {
            EXPECT_EQ(fixtures::inkOutside(set, layout.noteGroups[n], margins[0], right), "") << where << ", layout " << l << ", note " << n;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk::engine
