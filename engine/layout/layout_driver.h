#pragma once

// Sets one book into an edition of three layouts at adjacent type sizes for one reader,
// with everything the layouts share: chapters, links, pictures, cover, contents, plain
// text and catalog values.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/api/engine_options.h"
#include "engine/book/diagnostics.h"
#include "engine/book/parsed_book.h"
#include "engine/layout/cluster_left_out.h"
#include "engine/layout/font_set.h"
#include "engine/pack/edition.h"
#include "engine/pack/engine_profile.h"

namespace vesk::engine {

// What the report needs of the layouts besides the edition.
struct LayoutSummary {
  struct Layout {
    std::string name;  // such as "Times 18"
    std::uint32_t pages = 0;
  };
  std::vector<Layout> layouts;
  // By layout, what each left out, in the order the book sets it: chapters, then notes.
  std::vector<std::vector<ClusterLeftOut>> clustersLeftOut;
  std::vector<std::string> languages;
  std::vector<std::string> hyphenated;
  std::map<char32_t, std::uint32_t> missingCharacters;  // over all three layouts
  std::map<std::string, std::uint32_t> unsettableStacks;
  std::uint32_t imagesPlaced = 0;
  std::uint32_t imagesLeftOut = 0;
  // What was left out: pictures whose size can't be trusted or would take too much memory,
  // characters carrying too many marks or too wide for a line.
  std::vector<book::Warning> warnings;
};

struct LaidOutEdition {
  Edition edition;
  LayoutSummary summary;
};

namespace typeset {

inline constexpr std::string_view kNothingToSet = "The book has nothing to set.";
inline constexpr std::string_view kCancelled = "cancelled";
inline constexpr std::string_view kMarksLeftOut =
    "A character carries more accents or marks than vesk can set: it was left out.";
inline constexpr std::string_view kWideLeftOut = "A character is wider than a line of the page: it was left out.";

using Progress = std::function<bool(std::uint32_t done, std::uint32_t total)>;

// How many of the engine's layout threads may help set the layouts: as many cores as this
// process may run on beside the calling thread and other work leaves free, at most two.
std::uint32_t layoutHelpers();

// The edition, or one of the two messages above. Progress is reported on the calling thread;
// `helpers` threads (by default layoutHelpers()) share the chapters with it, and the edition
// is the same however many there are.
std::variant<LaidOutEdition, std::string> layoutEdition(const book::ParsedBook& book, const EngineProfile& profile,
                                                         const Appearance& appearance, const Progress& progress,
                                                         std::optional<std::uint32_t> helpers = std::nullopt);

// "step=…;footer=…;margins=…;smallcaps=…;dither=…;hyphenate=…;hang=…"
std::string layoutKeyText(const Appearance& appearance);
std::array<std::uint8_t, 32> layoutKey(const Appearance& appearance);

// Margins in pixels: left, right, top, bottom.
std::array<std::int32_t, 4> marginsFor(Margins margins, const EngineProfile& profile);

// The three size steps set for a requested step.
std::array<std::uint8_t, 3> layoutSteps(std::uint8_t requested);

// A chapter's footer title from its contents or document title.
std::string chapterTitle(const FontSet& set, std::string_view source, std::string_view bookTitle);

}  // namespace typeset
}  // namespace vesk::engine
