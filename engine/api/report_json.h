#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/layout/layout_driver.h"
#include "engine/pack/edition.h"

namespace vesk::engine {

// What the report says of the book as read, before the caller's title and authors.
struct BookReport {
  std::string id;  // 16 lower-case hex digits
  std::string title;
  std::string sortTitle;
  std::vector<std::string> authors;
  std::string sortAuthor;
  std::string language;
  std::map<std::string, std::uint32_t> normalized;  // counter name -> count
  struct Warning {
    std::string code;
    std::string message;
  };
  std::vector<Warning> warnings;  // in the order raised
};

// Turns a contents title's private-use glyphs back into the text they stand for.
using GlyphExpander = std::function<std::string(std::string_view)>;

// The report JSON: 19 keys in a fixed order, no white space.
// The layout's part comes from its summary; its warnings are the caller's to add to the book's.
std::string reportJson(const BookReport& book, const LayoutSummary& layout, const Edition& edition,
                       std::uint64_t packBytes, const GlyphExpander& expandTitle);

// One contents entry: {"title":…,"depth":…,"anchor":"<16 hex digits>"}.
std::string tocEntryJson(const TocEntry& entry, const GlyphExpander& expandTitle);

}  // namespace vesk::engine
