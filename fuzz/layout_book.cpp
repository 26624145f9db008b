// Prepares a small book end to end through the engine's flat interface, as the application
// does: reading, paragraph setting, page flow and the pack writer. The first byte picks the
// options, the rest is the book. A book that reads is never refused for what typesetting
// makes of it, and the pack it gives draws page for page. What a reader would see is checked
// too (fuzz/layout_book_check.h): ink in no margin, every run in its place, and every
// layout setting the book's text with no word lost, added or run into the next, and every
// picture the report doesn't say was left out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engine/api/engine_options.h"
#include "engine/api/vesk_engine.h"
#include "engine/book/read_book.h"
#include "engine/layout/layout_driver.h"
#include "engine/pack/engine_profile.h"
#include "fuzz/layout_book_check.h"

namespace {

namespace engine = vesk::engine;

constexpr const char* kLayoutProfiles[] = {"x3", "x4", "x4pro", "x4c"};
constexpr const char* kLayoutSizes[] = {"14", "18", "21", "24"};

struct LayoutBookOptions {
  std::string text;
  std::string profile;
  engine::Margins margins = engine::Margins::Medium;
  bool hang = true;
};

// Bits 0-1 the profile, 2-3 the type size, 4 hyphenation off, 5 wide margins, 6 no hanging
// punctuation; bit 7 picks the reader (XHTML, else HTML).
LayoutBookOptions layoutBookOptions(std::uint8_t tag) {
  LayoutBookOptions options;
  options.profile = kLayoutProfiles[tag & 3];
  options.text = "profile=" + options.profile + "\nsize=" + kLayoutSizes[(tag >> 2) & 3];
  if ((tag & 0x10) != 0) options.text += "\nhyphenate=0";
  if ((tag & 0x20) != 0) {
    options.text += "\nmargins=wide";
    options.margins = engine::Margins::Wide;
  }
  if ((tag & 0x40) != 0) {
    options.text += "\nhang=0";
    options.hang = false;
  }
  return options;
}

std::string layoutBookResult(std::uint32_t slot) {
  const auto* data = reinterpret_cast<const char*>(vesk_engine_result_data(slot));
  return std::string(data, vesk_engine_result_len(slot));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const LayoutBookOptions options = layoutBookOptions(data[0]);
  const std::string_view name = (data[0] & 0x80) != 0 ? "book.xhtml" : "book.html";
  const std::int32_t status =
      vesk_engine_compile(data + 1, size - 1, reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                          reinterpret_cast<const std::uint8_t*>(options.text.data()), options.text.size());
  if (status == VESK_ENGINE_REFUSED) return 0;
  if (status != VESK_ENGINE_DONE) {
    // Only a book with nothing to set may fail; a page or a run too large for the pack is a fault.
    const std::string error = layoutBookResult(VESK_ENGINE_SLOT_ERROR);
    if (error.find(engine::typeset::kNothingToSet) == std::string::npos) __builtin_trap();
    return 0;
  }
  const std::string pack = layoutBookResult(VESK_ENGINE_SLOT_PACK);
  const std::string report = layoutBookResult(VESK_ENGINE_SLOT_REPORT);
  const auto read = vesk::book::readBook(std::span(data + 1, size - 1), name);
  if (!read) __builtin_trap();  // the engine read it
  vesk::fuzz::ReportedLeftOut leftOut;
  if (report.find("\"too-many-marks\"") != std::string::npos || report.find("\"too-wide\"") != std::string::npos) {
    // Which clusters each layout left out the report doesn't say: the same layouts, set again
    // as the engine set them, do.
    const auto parsedOptions = engine::parseOptions(options.text);
    const auto profile = engine::profileNamed(options.profile);
    if (!std::holds_alternative<engine::EngineOptions>(parsedOptions) || !profile) __builtin_trap();
    const auto laid = engine::typeset::layoutEdition(
        read.value(), *profile, std::get<engine::EngineOptions>(parsedOptions).appearance, {});
    const auto* summary = std::get_if<engine::LaidOutEdition>(&laid);
    if (summary == nullptr || summary->summary.clustersLeftOut.size() != leftOut.clusters.size()) __builtin_trap();
    std::copy(summary->summary.clustersLeftOut.begin(), summary->summary.clustersLeftOut.end(), leftOut.clusters.begin());
  }
  const std::string_view images = "\"images\":{\"placed\":";
  const std::size_t placed = report.find(images);
  if (placed == std::string::npos) __builtin_trap();  // every report counts its pictures
  char* end = nullptr;
  leftOut.imagesPlaced = static_cast<std::uint32_t>(std::strtoul(report.c_str() + placed + images.size(), &end, 10));
  if (std::string_view(end).substr(0, 11) != ",\"leftOut\":") __builtin_trap();
  leftOut.imagesLeftOut = static_cast<std::uint32_t>(std::strtoul(end + 11, nullptr, 10));
  const std::string fault = vesk::fuzz::layoutBookFault(
      read.value(), std::span(reinterpret_cast<const std::uint8_t*>(pack.data()), pack.size()),
      {options.profile, options.margins, options.hang}, leftOut);
  if (!fault.empty()) {
    // Says which check failed, for whoever minimises the input, and stops.
    std::fprintf(stderr, "layout_book: %s\n", fault.c_str());
    std::fflush(stderr);
    __builtin_trap();
  }
  return 0;
}
