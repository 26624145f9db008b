// Arbitrary text as an HTML or XHTML book: parsing, the walk, normalisation and assembly.
#include "engine/book/html_reader.h"
#include "engine/book/unicode.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = vesk::book::unicode::fromLossy(std::string_view(reinterpret_cast<const char*>(data), size));
    vesk::book::Diagnostics diagnostics;
    (void)vesk::book::html::readDocument(text, size % 2 == 0, diagnostics, vesk::book::Limits{},
                                         vesk::book::html::StyleRules{});
    (void)vesk::book::html::readHtmlBook(text, "book.html", vesk::book::SourceFormat::Html, vesk::book::Limits{});
    return 0;
}
