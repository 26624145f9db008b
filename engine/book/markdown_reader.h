#pragma once

#include "engine/book/limits.h"
#include "engine/book/parsed_book.h"
#include "engine/book/refusal.h"

#include <string>
#include <string_view>

namespace vesk::book::text {

// CommonMark with tables, footnotes, strikethrough and smart punctuation, as one HTML page.
std::string renderMarkdown(std::string_view text);

// Reads a Markdown book through the HTML book reader; its title is its first level-1 heading.
Read<ParsedBook> readMarkdown(std::string_view text, std::string_view name, const Limits& limits);

}  // namespace vesk::book::text
