/*
 * Builds the report JSON by appending to a single string, in the order the keys are to appear.
 * Book details come from the book as read, image, language and page counts from the layout
 * summary, and chapters, notes and contents from the edition. Strings that may hold arbitrary text
 * go through appendJsonString, while punctuation and numbers are written directly.
 */
#include "engine/api/report_json.h"

#include "engine/api/json_text.h"
#include "engine/layout/paragraph_setter.h"

namespace vesk::engine {

namespace {

void appendKey(std::string& out, std::string_view key) {
  // The caller starts with just "{", so a length above 1 means a member is already there and a
  // comma is due. This works for the outermost object only.
  if (out.size() > 1) out.push_back(',');
  appendJsonString(out, key);
  out.push_back(':');
}

void appendStrings(std::string& out, const std::vector<std::string>& items) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    appendJsonString(out, items[i]);
  }
  out.push_back(']');
}

// The report carries the authors as one string, not an array: "Ann Smith" and "Bob Jones" become
// "Ann Smith, Bob Jones".
std::string joinAuthors(const std::vector<std::string>& authors) {
  std::string joined;
  for (std::size_t i = 0; i < authors.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += authors[i];
  }
  return joined;
}

}  // namespace

std::string tocEntryJson(const TocEntry& entry, const GlyphExpander& expandTitle) {
  std::string out = "{\"title\":";
  // An empty expander is allowed and leaves the title as stored; calling an empty std::function
  // would throw.
  appendJsonString(out, expandTitle ? expandTitle(entry.title) : entry.title);
  out += ",\"depth\":" + std::to_string(entry.depth);
  // Written as a string, because readers that hold JSON numbers as doubles would lose digits of a
  // 64-bit value. Hex digits need no escaping.
  out += ",\"anchor\":\"" + positionHex(entry.anchor) + "\"}";
  return out;
}

std::string reportJson(const BookReport& book, const LayoutSummary& layout, const Edition& edition,
                       std::uint64_t packBytes, const GlyphExpander& expandTitle) {
  // This single brace is what appendKey counts on to leave the comma off before the first key.
  std::string out = "{";
  const auto text = [&](std::string_view key, std::string_view value) {
    appendKey(out, key);
    appendJsonString(out, value);
  };
  const auto number = [&](std::string_view key, std::uint64_t value) {
    appendKey(out, key);
    out += std::to_string(value);
  };

  text("id", book.id);
  text("title", book.title);
  text("sortTitle", book.sortTitle);
  text("authors", joinAuthors(book.authors));
  text("sortAuthor", book.sortAuthor);
  text("language", book.language);
  // The size is passed in, so the pack has to be finished before the report is made.
  number("bytes", packBytes);
  number("chapters", edition.chapters.size());
  number("notes", edition.noteCount);

  appendKey(out, "images");
  out += "{\"placed\":" + std::to_string(layout.imagesPlaced) +
         ",\"leftOut\":" + std::to_string(layout.imagesLeftOut) + "}";
  appendKey(out, "languages");
  appendStrings(out, layout.languages);
  appendKey(out, "hyphenated");
  appendStrings(out, layout.hyphenated);
  // Goes through text() and so is always present, as an empty string if there is nothing to name.
  text("missingGlyphs", typeset::missingGlyphs(layout.missingCharacters, layout.unsettableStacks));

  appendKey(out, "layouts");
  out.push_back('[');
  // Kept in the summary's order, one object for each layout with its own page count.
  for (std::size_t i = 0; i < layout.layouts.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += "{\"layout\":";
    appendJsonString(out, layout.layouts[i].name);
    out += ",\"pages\":" + std::to_string(layout.layouts[i].pages) + "}";
  }
  out.push_back(']');

  // std::map already orders the counter names by their bytes.
  appendKey(out, "normalized");
  out.push_back('{');
  // appendKey can't place these commas: the string already holds earlier members, so its length
  // says nothing about this inner object. An empty map gives {}.
  bool first = true;
  for (const auto& [name, count] : book.normalized) {
    if (!first) out.push_back(',');
    first = false;
    appendJsonString(out, name);
    out += ":" + std::to_string(count);
  }
  out.push_back('}');

  appendKey(out, "warnings");
  out.push_back('[');
  for (std::size_t i = 0; i < book.warnings.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += "{\"code\":";
    appendJsonString(out, book.warnings[i].code);
    out += ",\"message\":";
    appendJsonString(out, book.warnings[i].message);
    out.push_back('}');
  }
  out.push_back(']');

  appendKey(out, "contents");
  out.push_back('[');
  // The contents stay a flat list in the edition's order; nesting shows only in each entry's
  // depth.
  for (std::size_t i = 0; i < edition.contents.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += tocEntryJson(edition.contents[i], expandTitle);
  }
  out.push_back(']');

  // The format version and font set revision are read from the edition, so the report names the
  // same values the edition carries.
  number("compiler", edition.formatVersion);
  number("fontSet", edition.fontSetRevision);
  out.push_back('}');
  return out;
}

}  // namespace vesk::engine
