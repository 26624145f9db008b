/*
 * Makes up a book of prose and sets it into an Edition without a typesetter. sampleEdition first
 * stores the text, chapters, links and images, then sets the same text three times, once for each
 * size step, with a Setter that breaks paragraphs into lines and lines into pages. Text and pages
 * are tied together by TextPosition: a paragraph's key plus a count of characters gives the place
 * where a line or page starts. A Setter carries the open page and its baseline from one paragraph
 * to the next, so startPage comes before paragraph, and finishPage after the last one.
 */
#include "renderer/sample_edition.h"

#include <algorithm>

#include "engine/pack/engine_profile.h"
#include "engine/pack/format_version.h"
#include "engine/pack/text_position.h"
#include "renderer/font_table.h"
#include "renderer/glyph.h"

namespace vesk::testing {
namespace {

using engine::Edition;
using engine::EditionImage;
using engine::EditionLayout;
using engine::ImageItem;
using engine::Page;
using engine::PageParagraph;
using engine::TextItem;
using engine::TextPosition;

std::int32_t width(std::uint8_t slot, const std::string& text) {
  return textWidth(builtInFonts(), slot, text.data(), static_cast<std::uint32_t>(text.size()));
}

std::uint32_t characters(const std::string& text) {
  // Counts the bytes that do not continue a UTF-8 sequence: an accented e takes two bytes, 0xC3
  // 0xA9, and counts once.
  return static_cast<std::uint32_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::vector<std::string> words(const std::string& paragraph) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < paragraph.size()) {
    // With no space left, find gives npos and min turns it into the size, so the last word is
    // taken and the loop ends. Spaces in a row yield no empty words.
    const std::size_t space = std::min(paragraph.find(' ', at), paragraph.size());
    if (space > at) out.push_back(paragraph.substr(at, space - at));
    at = space + 1;
  }
  return out;
}

// A frame with a diagonal cross: w × h 1-bit rows.
EditionImage picture(std::uint16_t w, std::uint16_t h, std::uint8_t role) {
  EditionImage image{w, h, role, std::vector<std::uint8_t>(static_cast<std::size_t>((w + 7) / 8) * h, 0)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Three pixels of border and one pixel per column for each diagonal: at 200 × 150, column
      // 100 is inked in row 75 by the first and in row 74 by the second.
      const bool ink = x < 3 || y < 3 || x + 3 >= w || y + 3 >= h || x * h / w == y || (w - 1 - x) * h / w == y;
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in the row's second byte.
      if (ink) image.bits[y * ((w + 7u) / 8u) + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
  }
  return image;
}

// Fills pages line by line in one slot, between the first and the last baseline.
struct Setter {
  Setter(const engine::EngineProfile& profile, std::uint8_t slot, std::int32_t lineHeight, std::int32_t measure,
         std::int32_t firstBaseline, std::int32_t lastBaseline)
      : profile(profile), slot(slot), lineHeight(lineHeight), measure(measure), firstBaseline(firstBaseline),
        lastBaseline(lastBaseline) {}

  const engine::EngineProfile& profile;
  std::uint8_t slot;
  std::int32_t lineHeight;
  std::int32_t measure;
  std::int32_t firstBaseline;
  std::int32_t lastBaseline;
  std::vector<Page> pages;
  Page page;
  std::int32_t baseline = 0;

  // Replaces the page whole, flags included, so finishPage must have stored the old one and flags
  // are set after this call. Start and end are equal until a line is added.
  void startPage(TextPosition start, std::uint16_t chapter) {
    page = Page{};
    page.start = page.end = start;
    page.chapter = chapter;
    baseline = firstBaseline;
  }
  void finishPage() { pages.push_back(page); }

  // Sets one paragraph, breaking pages between lines.
  void paragraph(const std::string& text, TextPosition key, std::uint16_t chapter) {
    const std::vector<std::string> list = words(text);
    const std::int32_t space = glyphAdvance(builtInFonts(), slot, ' ');
    std::uint32_t offset = 0;  // characters of the block set so far
    std::size_t next = 0;
    // Points into page.paragraphs, so it is cleared when startPage replaces the page; the rest of
    // the paragraph then gets an entry of its own on the new page.
    PageParagraph* open = nullptr;
    while (next < list.size()) {
      // Tested before a line is set, not after, so a paragraph that ends on the last baseline
      // leaves no empty page behind it.
      if (baseline > lastBaseline) {
        finishPage();
        startPage(key + offset, chapter);
        open = nullptr;
      }
      // The first word is taken without a check against the measure. A word that is too wide thus
      // gets a line to itself, and the loop moves on by at least one word.
      std::string line = list[next];
      std::int32_t used = width(slot, line);
      std::size_t end = next + 1;
      while (end < list.size() && used + space + width(slot, list[end]) <= measure) {
        used += space + width(slot, list[end]);
        line += " " + list[end];
        ++end;
      }
      const auto gaps = static_cast<std::int32_t>(end - next - 1);
      const bool last = end == list.size();
      const std::int32_t slack = last || gaps == 0 ? 0 : measure - used;
      TextItem item;
      item.x = static_cast<std::int16_t>(profile.marginLeft);
      item.y = static_cast<std::int16_t>(baseline);
      item.font = slot;
      // Shares the slack among the gaps and leaves the remainder to the wide spaces: 17 pixels
      // over 5 gaps widen each space by 3, and 2 of them take one pixel more.
      item.spaceAdvance = static_cast<std::uint8_t>(space + (gaps ? slack / gaps : 0));
      item.wideSpaces = static_cast<std::uint8_t>(gaps ? slack % gaps : 0);
      item.text = line;
      if (line.size() > 2) item.kerning = {{1, -1}};
      page.items.push_back(item);

      const TextPosition lineStart = key + offset;
      // The 1 is the space dropped at the line break. Without it later positions would fall behind
      // the text: "ab cd" broken after "ab" must go on at 3. This relies on single spaces between
      // words, as proseBook writes them.
      offset += characters(line) + (last ? 0 : 1);
      if (open == nullptr) {
        // The box reaches from 4 pixels below the previous baseline to 4 below this one, and each
        // further line adds one line height.
        page.paragraphs.push_back(PageParagraph{lineStart, key + offset,
                                                static_cast<std::uint16_t>(baseline - lineHeight + 4),
                                                static_cast<std::uint16_t>(lineHeight)});
        open = &page.paragraphs.back();
      } else {
        open->end = key + offset;
        open->height = static_cast<std::uint16_t>(open->height + lineHeight);
      }
      page.end = key + offset;
      baseline += lineHeight;
      next = end;
    }
    baseline += lineHeight / 2;
  }
};

}  // namespace

SampleBook proseBook(std::uint32_t documents, std::uint32_t paragraphs) {
  static const char* sentences[] = {
      "The morning light fell across a narrow street where nobody had walked since the rain began.",
      "\xE2\x80\x9CWait,\xE2\x80\x9D he said, and the caf\xC3\xA9 owner looked up from the counter.",
      "She thought of letters never sent \xE2\x80\x94 a drawer of them, tied with string, smelling of dust.",
      "Nothing in the town had changed, and yet everything seemed to lean a little further east.",
      "Across the river the bells began, slow and uneven, as though counting something only they could see.",
  };
  SampleBook book;
  for (std::uint32_t d = 0; d < documents; ++d) {
    book.chapterTitles.push_back("Chapter " + std::to_string(d + 1) + ": The River and the Bells");
    std::vector<std::string> document;
    for (std::uint32_t p = 0; p < paragraphs; ++p) {
      std::string text;
      // Gives 2 to 6 sentences: p = 1, d = 1 makes 2 + 8 % 5 = 5.
      const std::uint32_t count = (d == 0 && p == 1) ? 30 : 2 + (p * 7 + d) % 5;  // one paragraph past 2048 bytes
      for (std::uint32_t s = 0; s < count; ++s) {
        if (!text.empty()) text += ' ';
        text += sentences[(p + s + d) % 5];
      }
      document.push_back(text);
    }
    book.documents.push_back(document);
  }
  return book;
}

engine::Edition sampleEdition(const SampleBook& book, const std::string& profileId) {
  // Dereferenced at once, so profileId must name a known profile.
  const engine::EngineProfile profile = *engine::profileNamed(profileId);
  Edition e;
  e.title = "A Sample of Prose";
  e.sortTitle = "Sample of Prose, A";
  e.authors = "A. Writer, B. Writer";
  e.sortAuthor = "Writer, A.";
  e.language = "en";
  e.footerStyle = 0;
  e.formatVersion = engine::formatVersion();
  e.screenFamily = profile.screenFamily;
  e.screenWidth = profile.screenWidth;
  e.screenHeight = profile.screenHeight;
  e.fontSetRevision = 16;
  e.noteCount = 1;
  for (std::size_t i = 0; i < e.sourceHash.size(); ++i) e.sourceHash[i] = static_cast<std::uint8_t>(i * 11);
  e.margins = {static_cast<std::uint8_t>(profile.marginLeft), static_cast<std::uint8_t>(profile.marginRight),
               static_cast<std::uint8_t>(profile.marginTop), static_cast<std::uint8_t>(profile.marginBottom)};

  for (std::size_t d = 0; d < book.documents.size(); ++d) {
    const TextPosition start = engine::makeTextPosition(static_cast<std::uint16_t>(d), 0, 0);
    e.chapters.push_back({book.chapterTitles[d], start});
    e.contents.push_back({book.chapterTitles[d], start, 0, static_cast<std::uint16_t>(d)});
    for (std::size_t b = 0; b < book.documents[d].size(); ++b) {
      const std::string& text = book.documents[d][b];
      e.text.push_back({text, engine::makeTextPosition(static_cast<std::uint16_t>(d), static_cast<std::uint32_t>(b), 0)});
      e.characterCount += characters(text);
    }
  }
  // One document past the last chapter, so the note's key cannot meet a paragraph's.
  const TextPosition noteStart = engine::makeTextPosition(static_cast<std::uint16_t>(book.documents.size()), 0, 0);
  e.links.push_back({2, noteStart, 0, ""});
  e.text.push_back({book.note, noteStart});
  if (book.cover) {
    e.images.push_back(picture(profile.screenWidth, profile.screenHeight, 1));
    e.images.push_back(picture(48, 72, 2));
    e.coverIcon = 1;
  }
  // Read before the picture is added, so it is the picture's index: 2 after the two cover images,
  // 0 without them.
  const auto pictureIndex = static_cast<std::uint16_t>(e.images.size());
  if (book.picture) e.images.push_back(picture(200, 150, 8));

  for (std::uint8_t step : {static_cast<std::uint8_t>(profile.defaultSizeStep - 1), profile.defaultSizeStep,
                            static_cast<std::uint8_t>(profile.defaultSizeStep + 1)}) {
    // Slots are four apart, step 3 giving slot 12. The default step must be at least 1, or the
    // step below it would wrap to 255.
    const auto slot = static_cast<std::uint8_t>(step * 4);
    const std::uint8_t size = builtInFonts().slots[slot].size;
    EditionLayout layout;
    layout.fontFamily = 0;
    layout.sizeStep = step;
    layout.bodySize = size;
    // 1.3 times the size, rounded to nearest: 17 gives 226 / 10 = 22.
    layout.lineHeight = static_cast<std::uint16_t>((13 * size + 5) / 10);
    const std::int32_t ascent = builtInFonts().slots[slot].ascent;
    const std::int32_t bottom = profile.screenHeight - profile.footerHeight - profile.marginBottom;
    Setter setter(profile, slot, layout.lineHeight, profile.screenWidth - profile.marginLeft - profile.marginRight,
                  profile.marginTop + ascent, bottom - builtInFonts().slots[slot].descent);
    if (book.cover) {
      Page cover;
      cover.flags = 6;
      cover.items.push_back(ImageItem{0, 0, 0});
      setter.pages.push_back(cover);
    }
    for (std::size_t d = 0; d < book.documents.size(); ++d) {
      const auto chapter = static_cast<std::uint16_t>(d);
      // Taken before the chapter's first page is stored, so it is that page's index; a cover makes
      // the first chapter start at 1.
      layout.chapterStarts.push_back(static_cast<std::uint32_t>(setter.pages.size()));
      setter.startPage(e.chapters[d].start, chapter);
      setter.page.flags = 1;
      for (std::size_t b = 0; b < book.documents[d].size(); ++b) {
        setter.paragraph(book.documents[d][b], engine::makeTextPosition(chapter, static_cast<std::uint32_t>(b), 0), chapter);
      }
      setter.finishPage();
      if (d == 0 && book.picture) {
        Page page;
        page.flags = 2;
        page.chapter = chapter;
        // An empty range where the chapter's text ends, as the picture holds no text.
        page.start = page.end = setter.pages.back().end;
        page.items.push_back(ImageItem{static_cast<std::int16_t>((profile.screenWidth - 200) / 2), 200, pictureIndex});
        setter.pages.push_back(page);
      }
    }
    // The note link sits on the first text page.
    Page& first = setter.pages[book.cover ? 1 : 0];
    first.links.push_back({static_cast<std::uint16_t>(profile.marginLeft), 40, 30, 20, 0, 2});
    // A page that ends with a paragraph stops short of the next paragraph's key. Stretching its
    // end to the next page's start closes that hole, and max keeps an end that already lies
    // further on.
    for (std::size_t p = 0; p + 1 < setter.pages.size(); ++p) {
      setter.pages[p].end = std::max(setter.pages[p].end, setter.pages[p + 1].start);
    }
    layout.pages = std::move(setter.pages);

    // Notes get a Setter of their own, so their pages stay apart from the book's. The old one has
    // lost its pages to the move and gives just its measures.
    Setter notes(profile, slot, layout.lineHeight, setter.measure, setter.firstBaseline, setter.lastBaseline);
    notes.startPage(noteStart, 0);
    notes.paragraph(book.note, noteStart, 0);
    notes.finishPage();
    layout.noteGroups.push_back(std::move(notes.pages));
    e.layouts.push_back(std::move(layout));
  }
  return e;
}

}  // namespace vesk::testing
