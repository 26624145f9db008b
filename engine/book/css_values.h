#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Small pieces of CSS shared by style attributes and style sheets.
namespace vesk::book::css {

// "prop: value; …" → (property lower-cased, value lower-cased without "!important"), in order.
std::vector<std::pair<std::string, std::string>> declarations(std::string_view block);

// An unsigned decimal number with an optional leading "+" and digits only.
std::optional<unsigned long long> unsignedNumber(std::string_view text);

// "bold", "bolder" or a number of at least 600.
bool isBoldWeight(std::string_view value);

// True when a colour value is neither a grey nor black nor white.
bool isColoured(std::string_view value);

}  // namespace vesk::book::css
