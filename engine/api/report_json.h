#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

// What the layout driver tells the report besides the edition.
struct LayoutReport {
  struct Layout {
    std::string name;  // such as "Times 18"
    std::uint32_t pages = 0;
  };
  std::vector<Layout> layouts;
  std::vector<std::string> languages;
  std::vector<std::string> hyphenated;
  std::string missingGlyphs;  // the one text made of the missing characters and unsettable stacks
  std::uint32_t imagesPlaced = 0;
  std::uint32_t imagesLeftOut = 0;
};

// Turns a contents title's private-use glyphs back into the text they stand for.
using GlyphExpander = std::function<std::string(std::string_view)>;

// The report JSON: 19 keys in a fixed order, no white space.
std::string reportJson(const BookReport& book, const LayoutReport& layout, const Edition& edition,
                       std::uint64_t packBytes, const GlyphExpander& expandTitle);

// One contents entry: {"title":…,"depth":…,"anchor":"<16 hex digits>"}.
std::string tocEntryJson(const TocEntry& entry, const GlyphExpander& expandTitle);

}  // namespace vesk::engine
