#pragma once

// Tibetan text for a font set whose glyphs can't compose stacks: cutting text into stacks,
// replacing stacks by precomposed forms, and the rules that tell Tibetan lines apart.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/layout/font_set.h"

namespace vesk::engine::tibetan {

constexpr bool isTibetan(char32_t c) { return c >= 0x0F00 && c <= 0x0FFF; }
constexpr bool isCombining(char32_t c) {
  return c == 0x0F18 || c == 0x0F19 || c == 0x0F35 || c == 0x0F37 || c == 0x0F39 || c == 0x0F3E || c == 0x0F3F ||
         (c >= 0x0F71 && c <= 0x0F84) || c == 0x0F86 || c == 0x0F87 || (c >= 0x0F8D && c <= 0x0FBC) || c == 0x0FC6;
}
constexpr bool isTsheg(char32_t c) { return c == 0x0F0B; }
constexpr bool isShad(char32_t c) { return c >= 0x0F0D && c <= 0x0F12; }
constexpr bool isPrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xEFFF; }
// Characters that take the taller Tibetan line metrics: Tibetan text and forms.
constexpr bool needsTallMetrics(char32_t c) { return isTibetan(c) || isPrivateUse(c); }

// The stack at the cursor (a Tibetan character with its combining characters, or any single
// character) and the cursor moved past it; none at the end.
std::optional<std::string_view> nextStack(std::string_view text, std::size_t& cursor);

// The text with its stacks replaced by forms. before and after are the stacks just outside
// the text, the context of its first and last stack. Private-use characters of the book
// become U+FFFD, so none can pass for a form.
std::string toForms(const FontSet& set, std::string_view text, std::string_view before = {},
                    std::string_view after = {});
// The same, handing the text back unchanged when it holds nothing to replace.
std::string toForms(const FontSet& set, std::string&& text, std::string_view before = {}, std::string_view after = {});

// The stack that ends just before index n and the one that starts at it, each empty when
// not Tibetan.
std::pair<std::string, std::string> neighbourStacks(std::u32string_view characters, std::size_t n);

// True when Tibetan characters are at least as many as other letters and digits.
bool isTibetanText(std::string_view text);

// A stack no form can draw: a mark without a base, or a composed stack without a form.
bool isUnsettableCluster(const FontSet& set, std::string_view stack);

// Whether a justified Tibetan line may widen before a box with this display text.
bool gapAllowed(std::string_view previous, std::string_view display, bool spaceBefore);

}  // namespace vesk::engine::tibetan
