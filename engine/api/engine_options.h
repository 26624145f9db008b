#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk::engine {

enum class Dither : std::uint8_t { Atkinson, FloydSteinberg };
enum class Margins : std::uint8_t { Narrow, Medium, Wide };
enum class Footer : std::uint8_t { Page, Hairline, None };

// What the layout driver is told of the reading appearance.
struct Appearance {
  std::optional<std::uint8_t> sizeStep;  // 1 to 4; none keeps the profile's default step
  bool smallCaps = true;                 // small capitals at chapter openings
  Dither dither = Dither::Atkinson;
  bool hyphenate = true;
  bool hang = true;  // hanging punctuation
  Margins margins = Margins::Medium;
  Footer footer = Footer::Page;

  friend bool operator==(const Appearance&, const Appearance&) = default;
};

struct EngineOptions {
  std::string profile = "x3";  // short name of a reader profile
  std::optional<std::string> title;                 // replaces the book's title in the pack
  std::optional<std::vector<std::string>> authors;  // replaces the book's authors in the pack
  Appearance appearance;

  friend bool operator==(const EngineOptions&, const EngineOptions&) = default;
};

// The parser's one-line complaint: "size …" or "margins …" with the offending value.
struct OptionsError {
  std::string message;
  friend bool operator==(const OptionsError&, const OptionsError&) = default;
};

// Reads the options text: one "key=value" setting a line. Forgiving of everything except a
// size that is no number from 0 to 255 and a margins value outside the three words.
std::variant<EngineOptions, OptionsError> parseOptions(std::string_view text);

}  // namespace vesk::engine
