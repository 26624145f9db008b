// Arbitrary text as a book's style sheet, and the style attribute reader over the same text.
#include "engine/book/inline_style.h"
#include "engine/book/style_rules.h"
#include "engine/book/unicode.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = vesk::book::unicode::fromLossy(std::string_view(reinterpret_cast<const char*>(data), size));
    vesk::book::html::StyleRules rules = vesk::book::html::readStylesheet(text);
    vesk::book::html::mergeRules(rules, vesk::book::html::readStylesheet(text));
    (void)vesk::book::html::inlineStyle(text);
    return 0;
}
