#pragma once

#include "engine/book/diagnostics.h"
#include "engine/book/limits.h"
#include "engine/book/parsed_book.h"
#include "engine/book/parsed_document.h"
#include "engine/book/refusal.h"
#include "engine/book/style_rules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace vesk::book::html {

// Reads one HTML or XHTML document into blocks. Never fails: malformed markup is repaired,
// what can't be set is left out (with a warning where one is due).
ParsedDocument readDocument(std::string_view text, bool xhtml, Diagnostics& diagnostics,
                            const Limits& limits, const StyleRules& rules);

// Rewrites XHTML self-closing tags of non-void elements as start and end tag, so that an
// HTML5 parser doesn't let <div/> swallow what follows.
std::string expandSelfClosing(std::string_view text);

// Drops a doctype's internal subset, writing out the general entities it declares with plain
// text values (never external ones, and within fixed bounds). Nothing when there is no subset.
// `cut`, when given, is set when a bound left a reference to a declared entity as it stands.
std::optional<std::string> expandInternalSubset(std::string_view text, bool* cut = nullptr);

// XHTML made ready for the HTML5 parser: the internal subset, then self-closing tags.
std::string prepareXhtml(std::string_view text, bool* entitiesCut = nullptr);

// The indentation level named by the first class of the form "indent" + N, "ind" + N or
// "i" + N (N from 0 to 12).
std::optional<std::uint8_t> indentClass(const std::vector<std::string>& classes);

// Reads a book that is one HTML document (also the page Markdown becomes).
Read<ParsedBook> readHtmlBook(std::string_view text, std::string_view name, SourceFormat format,
                              const Limits& limits);

}  // namespace vesk::book::html
