/*
 * Cuts UTF-8 text into stacks, looks up a precomposed form for each, and answers questions about
 * Tibetan lines. toForms walks the text with nextStack, keeping one stack behind and one ahead so
 * a lookup sees both neighbours; neighbourStacks can supply those at a run's edges. Nothing is
 * kept between calls: the cursor belongs to the caller.
 */
#include "engine/layout/tibetan.h"

#include "engine/book/unicode.h"
#include "engine/layout/next_character.h"

namespace vesk::engine::tibetan {

namespace unicode = book::unicode;

namespace {

char32_t firstOf(std::string_view text) {
  std::size_t at = 0;
  return text.empty() ? 0 : nextCharacter(text, at);
}

// Steps back over continuation bytes (10xxxxxx) to the lead byte, then decodes forward: for E0 BD
// 80, at goes from 2 to 0. Empty text gives 0, which no test in gapAllowed matches.
char32_t lastOf(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t at = text.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return nextCharacter(text, at);
}

// False means toForms would change nothing: a stack longer than one character needs a combining
// mark, and a lone letter is copied as it is.
bool holdsCombiningOrPrivate(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // Every character of interest is three bytes long; skip ASCII quickly.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const char32_t c = nextCharacter(text, at);
    if (isCombining(c) || isPrivateUse(c)) return true;
  }
  return false;
}

// A neighbour outside Tibetan, such as a space, is looked up as no neighbour at all.
std::string_view tibetanOrEmpty(std::string_view stack) {
  return isTibetan(firstOf(stack)) ? stack : std::string_view{};
}

}  // namespace

std::optional<std::string_view> nextStack(std::string_view text, std::size_t& cursor) {
  if (cursor >= text.size()) return std::nullopt;
  const std::size_t start = cursor;
  const char32_t first = nextCharacter(text, cursor);
  if (isTibetan(first)) {
    // at reads ahead and cursor follows only once a mark is confirmed, so the character that ends
    // the stack is left for the next call.
    for (std::size_t at = cursor; at < text.size();) {
      if (!isCombining(nextCharacter(text, at))) break;
      cursor = at;
    }
  }
  return text.substr(start, cursor - start);
}

std::string toForms(const FontSet& set, std::string_view text, std::string_view before, std::string_view after) {
  if (!holdsCombiningOrPrivate(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::string_view previous = before;
  std::size_t cursor = 0;
  auto stack = nextStack(text, cursor);
  while (stack) {
    std::size_t peek = cursor;
    const auto following = nextStack(text, peek);
    const char32_t first = firstOf(*stack);
    if (isPrivateUse(first)) {
      unicode::append(out, unicode::kReplacement);
    } else if (isTibetan(first) && stack->size() > 3) {  // Tibetan characters take 3 bytes: more than one
      const std::string_view next = following ? *following : after;
      // The form listed for these neighbours wins over the one for the text alone; with neither,
      // the characters stay.
      auto form = fonts::contextualForm(set, tibetanOrEmpty(previous), *stack, tibetanOrEmpty(next));
      if (!form) form = fonts::formForText(set, *stack);
      if (form) {
        unicode::append(out, *form);
      } else {
        out.append(*stack);
      }
    } else {
      out.append(*stack);
    }
    // The context is the book's own stack, not the form just written, since contexts are keyed by
    // text.
    previous = *stack;
    stack = following;
    cursor = peek;
  }
  return out;
}

std::string toForms(const FontSet& set, std::string&& text, std::string_view before, std::string_view after) {
  if (!holdsCombiningOrPrivate(text)) return std::move(text);
  return toForms(set, std::string_view(text), before, after);
}

std::pair<std::string, std::string> neighbourStacks(std::u32string_view characters, std::size_t n) {
  std::pair<std::string, std::string> result;
  if (n > 0 && n <= characters.size()) {
    // Walks back over marks to their base; if that isn't Tibetan, first stays empty.
    std::size_t base = n - 1;
    while (base > 0 && isCombining(characters[base])) --base;
    if (isTibetan(characters[base])) result.first = unicode::encode(characters.substr(base, n - base));
  }
  if (n < characters.size() && isTibetan(characters[n])) {
    std::size_t end = n + 1;
    while (end < characters.size() && isCombining(characters[end])) ++end;
    result.second = unicode::encode(characters.substr(n, end - n));
  }
  return result;
}

bool isTibetanText(std::string_view text) {
  // Every Tibetan character, U+0F00 to U+0FFF, starts with the byte E0.
  if (text.find('\xE0') == std::string_view::npos) return false;
  std::size_t tibetanCount = 0, others = 0;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = nextCharacter(text, at);
    if (isTibetan(c)) {
      // Tested first, so Tibetan digits, marks and tshegs count as Tibetan, not as others. Spaces
      // and ASCII punctuation count for neither side.
      ++tibetanCount;
    } else if ((c < 0x80 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) || (c >= '0' && c <= '9') ||
               (c >= 0xAA && unicode::isAlphabetic(c)) || (c >= 0xB2 && unicode::isNumeric(c))) {
      ++others;
    }
  }
  return tibetanCount > 0 && tibetanCount >= others;
}

bool isUnsettableCluster(const FontSet& set, std::string_view stack) {
  std::size_t at = 0;
  if (stack.empty()) return false;
  const char32_t first = nextCharacter(stack, at);
  if (isCombining(first)) return true;
  // Bytes left after the first character mean a composed stack, which needs a form; a single base
  // character doesn't.
  return at < stack.size() && isTibetan(first) && !fonts::formForText(set, stack);
}

bool gapAllowed(std::string_view previous, std::string_view display, bool spaceBefore) {
  if (!display.empty()) {
    const char32_t first = firstOf(display);
    if (first == 0x0F08 || first == 0x0F14) return false;
    // A shad refuses the gap even after a space; any other character reaching here has a space
    // before it and allows it.
    if (spaceBefore || isShad(first)) return !isShad(first);
  } else if (spaceBefore) {
    return true;
  }
  // Without a space, only the end of the previous text can allow a gap. Empty previous text gives
  // 0 and so refuses.
  const char32_t last = lastOf(previous);
  return last == 0x0F08 || isTsheg(last) || last == 0x0F14 || isShad(last);
}

}  // namespace vesk::engine::tibetan
