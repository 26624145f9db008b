/*
 * Turns the options text into an EngineOptions in one pass over its lines, starting from the
 * defaults and overwriting a field for each key it knows. The first size or margins value it can't
 * take ends the pass with an OptionsError, and the settings read before it are dropped. Unknown
 * keys and lines without "=" change nothing.
 */
#include "engine/api/engine_options.h"

#include "engine/api/utf8.h"

namespace vesk::engine {

namespace {

// Flags are on unless the value is exactly "0".
bool flagValue(std::string_view value) { return value != "0"; }

// An unsigned 8-bit decimal: optional "+", one or more digits, at most 255.
std::optional<std::uint8_t> parseByte(std::string_view value) {
  // One sign at most is dropped: "+" alone then meets the empty check, and "++1" fails at its
  // second sign.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  unsigned number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit keeps the sum from wrapping on long input: "99999999999" goes 9,
    // 99, 999 and stops there.
    if (number > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(number);
}

// The nominal type sizes name steps; any other size leaves the profile's default.
std::optional<std::uint8_t> stepForSize(std::uint8_t size) {
  switch (size) {
    case 12:  // step 0 can't be chosen here: 12 is raised to step 1
    case 14:
      return 1;
    case 18:
      return 2;
    case 21:
      return 3;
    case 24:
      return 4;
    // A size such as 16 is valid but names no step, so it raises no error.
    default:
      return std::nullopt;
  }
}

std::vector<std::string> splitAuthors(std::string_view value) {
  std::vector<std::string> names;
  for (;;) {
    // The cut needs the comma and the space together, so "A,B" stays one name while "Austen, Jane"
    // becomes two.
    const auto cut = value.find(", ");
    const auto name = trimWhiteSpace(value.substr(0, cut));
    if (!name.empty()) names.emplace_back(name);
    // Tested after the name is stored, since the last name has no separator behind it.
    if (cut == std::string_view::npos) break;
    value.remove_prefix(cut + 2);
  }
  return names;
}

}  // namespace

std::variant<EngineOptions, OptionsError> parseOptions(std::string_view text) {
  EngineOptions options;
  Appearance& look = options.appearance;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // The line is taken off before it is looked at, so the continue below still moves on and the
    // loop ends.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimWhiteSpace(line.substr(0, equals));
    const std::string_view value = trimWhiteSpace(line.substr(equals + 1));

    if (key == "profile") {
      options.profile = std::string(value);
    } else if (key == "margins") {
      if (value == "narrow") {
        look.margins = Margins::Narrow;
      } else if (value == "medium") {
        look.margins = Margins::Medium;
      } else if (value == "wide") {
        look.margins = Margins::Wide;
      } else {
        return OptionsError{"margins " + std::string(value)};
      }
    } else if (key == "footer") {
      // An unknown word selects Page instead of failing, which also undoes an earlier line:
      // "footer=none" then "footer=x" gives Page.
      look.footer = value == "none" ? Footer::None : value == "hairline" ? Footer::Hairline : Footer::Page;
    } else if (key == "dither") {
      look.dither = value == "floyd-steinberg" ? Dither::FloydSteinberg : Dither::Atkinson;
    } else if (key == "hyphenate") {
      look.hyphenate = flagValue(value);
    } else if (key == "hang") {
      look.hang = flagValue(value);
    } else if (key == "smallcaps") {
      look.smallCaps = flagValue(value);
    } else if (key == "size") {
      const auto size = parseByte(value);
      if (!size) return OptionsError{"size " + std::string(value)};
      // Assigned even when there is no step, so the last size line decides alone.
      look.sizeStep = stepForSize(*size);
    } else if (key == "title") {
      // An empty title or authors value keeps what an earlier line set, whereas an empty profile
      // replaces it.
      if (!value.empty()) options.title = std::string(value);
    } else if (key == "authors") {
      if (!value.empty()) options.authors = splitAuthors(value);
    }
  }
  return options;
}

}  // namespace vesk::engine
