#pragma once

// One book set for one reader profile: what the layout driver makes, the pack writer
// serialises and the report summarises. A plain owned value tree, already in device pixels;
// built once per compile call and never shared between threads.
//
// Field widths are those of the pack, except where a list or text can outgrow what the
// pack holds: those stay unbounded here so the writer can refuse them with a clear message.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/pack/text_position.h"

namespace vesk::engine {

using Sha256Digest = std::array<std::uint8_t, 32>;

struct TocEntry {
  std::string title;  // may hold private-use Tibetan glyph code points
  TextPosition anchor = 0;
  std::uint8_t depth = 0;     // 0 for top-level entries
  std::uint16_t chapter = 0;  // last chapter starting at or before the anchor, 0 when none
};

struct ChapterEntry {
  std::string title;
  TextPosition start = 0;
};

struct EditionLink {
  std::uint8_t kind = 1;      // 1 place in the book, 2 note, 3 external address
  TextPosition target = 0;    // kinds 1 and 2; 0 for kind 3
  std::uint16_t note = 0;     // kind 2: index of the note and of its note group
  std::string address;        // kind 3: as written in the book
};

struct EditionImage {
  std::uint16_t width = 0;  // at most 8192
  std::uint16_t height = 0;
  std::uint8_t role = 0;    // 1 cover page, 2 cover icon, 4 cover thumbnail; others from image layout
  // Rows top to bottom, (width + 7) / 8 bytes each, most significant bit leftmost, set = black.
  std::vector<std::uint8_t> bits;
};

struct TextBlock {
  std::string text;      // UTF-8; line feeds become spaces in the pack
  TextPosition key = 0;  // position of the block's first character
};

struct PageLink {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 1;
  std::uint16_t height = 1;
  std::uint16_t link = 0;  // index into the edition's links
  std::uint8_t kind = 1;   // copy of that link's kind
};

struct PageParagraph {
  TextPosition start = 0;  // first character on the page
  TextPosition end = 0;    // end of the paragraph's last line on the page
  std::uint16_t y = 0;     // top of its first line on the page
  std::uint16_t height = 1;
};

struct KerningPair {
  std::uint8_t offset = 0;     // byte offset into the run's text of the glyph it precedes
  std::int8_t adjustment = 0;  // pen move in pixels before that glyph
};

// One line fragment in one font slot.
struct TextItem {
  std::int16_t x = 0;  // pen position of the first glyph
  std::int16_t y = 0;  // baseline
  std::uint8_t font = 0;  // slot 0 to 57
  std::uint8_t spaceAdvance = 0;
  std::uint8_t wideSpaces = 0;  // the first this many spaces advance one pixel more
  std::string text;             // at most 255 bytes in a pack
  std::vector<KerningPair> kerning;  // ascending by offset; at most 255 in a pack
};

// A filled black rectangle.
struct RuleItem {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint16_t width = 0;
  std::uint8_t height = 0;
};

struct ImageItem {
  std::int16_t x = 0;  // top-left corner
  std::int16_t y = 0;
  std::uint16_t image = 0;  // index into the edition's images
};

using DisplayItem = std::variant<TextItem, RuleItem, ImageItem>;

struct Page {
  std::vector<PageLink> links;            // at most 255 in a pack
  std::vector<PageParagraph> paragraphs;  // at most 255 in a pack
  std::vector<DisplayItem> items;         // in drawing order
  TextPosition start = 0;
  TextPosition end = 0;
  std::uint16_t flags = 0;    // 1 opening heading, 2 image, 4 no footer (cover page: 6)
  std::uint16_t chapter = 0;  // index into the edition's chapters
};

struct EditionLayout {
  std::vector<Page> pages;                     // body pages; the cover page first when there is one
  std::vector<std::uint32_t> chapterStarts;    // page index of each chapter's start
  std::vector<std::vector<Page>> noteGroups;   // one group of pages per note of the edition
  std::uint16_t lineHeight = 0;                // (13 × body size + 5) / 10
  std::uint8_t fontFamily = 0;                 // 0 serif, the only family this engine writes
  std::uint8_t sizeStep = 0;                   // 0 to 4
  std::uint8_t bodySize = 0;                   // pixel size of the body slot
};

struct Edition {
  std::string title;  // after the caller's title override
  std::string sortTitle;
  std::string authors;  // joined with ", "
  std::string sortAuthor;
  std::string language;
  Sha256Digest layoutKeyHash{};
  std::uint32_t characterCount = 0;
  std::array<std::uint8_t, 4> margins{};  // left, right, top, bottom
  std::uint8_t footerStyle = 0;           // 0 page numbers, 1 hairline progress bar, 2 none
  std::vector<TocEntry> contents;
  std::vector<ChapterEntry> chapters;
  std::vector<EditionLink> links;
  std::vector<EditionLayout> layouts;  // exactly three, at size steps s-1, s, s+1
  std::vector<EditionImage> images;
  std::vector<TextBlock> text;
  Sha256Digest sourceHash{};  // edition id: hex of its first 8 bytes
  std::optional<std::uint16_t> coverIcon;       // index into images (role 2)
  std::optional<std::uint16_t> coverThumbnail;  // index into images (role 4)
  std::uint32_t formatVersion = 0;
  std::uint16_t screenFamily = 0;
  std::uint16_t screenWidth = 0;
  std::uint16_t screenHeight = 0;
  std::uint16_t fontSetRevision = 0;
  std::uint16_t noteCount = 0;  // length of every layout's note groups
};

// The 16 lower-case hex digits naming an edition: its source hash's first 8 bytes.
std::string editionId(const Edition& edition);

}  // namespace vesk::engine
