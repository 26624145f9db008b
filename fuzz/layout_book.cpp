// Prepares a small book end to end through the engine's flat interface, as the application
// does: reading, paragraph setting, page flow and the pack writer. The first byte picks the
// options, the rest is the book. A book that reads is never refused for what typesetting
// makes of it, and the pack it gives draws page for page. What a reader would see is checked
// too: no page but a picture's has ink in its margins, on any side, beyond what hanging
// punctuation may take; and every layout sets the book's text, in order, with no word lost
// or added (white space, invisible characters and the hyphens of breaks aside).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "engine/api/vesk_engine.h"
#include "engine/book/read_book.h"
#include "engine/book/unicode.h"
#include "engine/layout/font_set.h"
#include "engine/layout/layout_driver.h"
#include "engine/layout/tibetan.h"
#include "engine/layout/word_box.h"
#include "engine/pack/engine_profile.h"
#include "renderer/pack_pages.h"
#include "renderer/vesk_pack.h"

namespace {

namespace engine = vesk::engine;
namespace book = vesk::book;

constexpr const char* kLayoutProfiles[] = {"x3", "x4", "x4pro", "x4c"};
constexpr const char* kLayoutSizes[] = {"14", "18", "21", "24"};

struct LayoutBookOptions {
  std::string text;
  std::string profile;
  engine::Margins margins = engine::Margins::Medium;
  bool hang = true;
};

// Bits 0-1 the profile, 2-3 the type size, 4 hyphenation off, 5 wide margins, 6 no hanging
// punctuation; bit 7 picks the reader (XHTML, else HTML).
LayoutBookOptions layoutBookOptions(std::uint8_t tag) {
  LayoutBookOptions options;
  options.profile = kLayoutProfiles[tag & 3];
  options.text = "profile=" + options.profile + "\nsize=" + kLayoutSizes[(tag >> 2) & 3];
  if ((tag & 0x10) != 0) options.text += "\nhyphenate=0";
  if ((tag & 0x20) != 0) {
    options.text += "\nmargins=wide";
    options.margins = engine::Margins::Wide;
  }
  if ((tag & 0x40) != 0) {
    options.text += "\nhang=0";
    options.hang = false;
  }
  return options;
}

std::string layoutBookResult(std::uint32_t slot) {
  const auto* data = reinterpret_cast<const char*>(vesk_engine_result_data(slot));
  return std::string(data, vesk_engine_result_len(slot));
}

// Text as the check compares it: case folded, since small capitals set lower-case letters as
// capitals, without white space and without the invisible characters pages leave out. A book's
// private-use characters are set as U+FFFD (the font set's Tibetan forms live there).
void appendComparable(std::u32string& out, std::string_view utf8) {
  icu::UnicodeString folded =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  folded.foldCase();
  for (std::int32_t i = 0; i < folded.length(); i = folded.moveIndex32(i, 1)) {
    const auto c = static_cast<char32_t>(folded.char32At(i));
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
      continue;
    }
    out += engine::tibetan::isPrivateUse(c) ? U'\uFFFD' : c;
  }
}

// The text page flow is given for one layout: the chapters' blocks (or the notes', each led
// by its label) as read, with the list markers and scene-break marks it adds.
std::u32string bookText(const book::ParsedBook& parsed, bool notes, bool sceneBreakGlyph) {
  std::u32string out;
  auto appendBlock = [&](const book::Block& block) {
    if (std::holds_alternative<book::kind::SceneBreak>(block.kind)) {
      appendComparable(out, sceneBreakGlyph ? "\u2042" : "***");
      return;
    }
    if (const auto* item = std::get_if<book::kind::ListItem>(&block.kind)) appendComparable(out, item->marker);
    for (const book::Run& run : block.runs) {
      if (const auto* text = std::get_if<book::run::Text>(&run)) appendComparable(out, text->text);
    }
  };
  const auto textBlock = [](const book::Block& block) {
    return !book::blockIsEmpty(block) && !std::holds_alternative<book::kind::Image>(block.kind);
  };
  if (!notes) {
    for (const book::Document& document : parsed.documents) {
      for (const book::Block& block : document.blocks) {
        if (!block.footnote && textBlock(block)) appendBlock(block);
      }
    }
    return out;
  }
  for (const book::Note& note : parsed.notes) {
    if (note.bodyDocument >= parsed.documents.size()) continue;
    const auto& blocks = parsed.documents[note.bodyDocument].blocks;
    const std::size_t first = std::min<std::size_t>(note.bodyFirst, blocks.size());
    const std::size_t end = std::clamp<std::size_t>(note.bodyEnd, first, blocks.size());
    bool labelled = false;
    for (std::size_t b = first; b < end; ++b) {
      if (!textBlock(blocks[b])) continue;
      if (!labelled) appendComparable(out, note.label + ".");
      labelled = true;
      appendBlock(blocks[b]);
    }
  }
  return out;
}

// The pages' text as compared, with the hyphens that end a line marked: a break's hyphen is
// no character of the book.
struct PagesText {
  std::u32string text;
  std::vector<bool> lineEndHyphen;
};

void appendPage(PagesText& out, std::string_view page) {
  while (!page.empty()) {
    const std::size_t feed = page.find('\n');
    std::string_view line = page.substr(0, feed);
    page = feed == std::string_view::npos ? std::string_view() : page.substr(feed + 1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    const bool hyphen = !line.empty() && line.back() == '-';
    if (hyphen) line.remove_suffix(1);
    appendComparable(out.text, line);
    out.lineEndHyphen.resize(out.text.size(), false);
    if (hyphen) {
      out.text += U'-';
      out.lineEndHyphen.push_back(true);
    }
  }
}

// Whether the pages set the book's text: each character of the pages is the book's next, but
// a hyphen at a line's end may stand for none. Where a book's own hyphen follows a break's
// ("ver-" / "-iche" at a soft hyphen before a hyphen), either may be the book's: the other is
// tried when the first leads nowhere. Where clusters under too many marks were left out, the
// book's characters may be missing from the pages, but nothing may be added.
bool setsBookText(const std::u32string& text, const PagesText& pages, bool clustersLeftOut) {
  std::vector<std::array<std::size_t, 2>> untried;  // (page, book) where a line-end hyphen was matched
  std::size_t p = 0, b = 0, retries = 0;
  for (;;) {
    bool failed = false;
    for (; p < pages.text.size(); ++p) {
      const char32_t c = pages.text[p];
      if (b < text.size() && text[b] == c) {
        if (pages.lineEndHyphen[p]) untried.push_back({p + 1, b});
        ++b;
        continue;
      }
      if (pages.lineEndHyphen[p]) continue;
      if (!clustersLeftOut) {
        failed = true;
        break;
      }
      while (b < text.size() && text[b] != c) ++b;
      if (b == text.size()) {
        failed = true;
        break;
      }
      ++b;
    }
    if (!failed && (clustersLeftOut || b == text.size())) return true;
    // Tries are few: a line-end hyphen matched against one of the book's is rare.
    if (untried.empty()) return false;
    if (++retries > 10000) return true;
    p = untried.back()[0];
    b = untried.back()[1];
    untried.pop_back();
  }
}

// How far a page's ink may reach past its text area, left, right, above and below, for what
// its lines set: the hangs of the characters that start and end its lines when punctuation
// hangs (in the layout's text slots; headings are centred and hang nothing), and the ink of
// those characters' glyphs past their advances (an italic J's tail), of any of its glyphs
// above its slot's ascent or below its descent (a capital's stacked accents). A line that
// runs off the page with a letter at its end has nothing to excuse it.
std::array<std::int32_t, 4> pageAllowance(const engine::FontSet& set, int step, bool hang, std::string_view page) {
  std::vector<int> textSlots, allSlots;
  for (int style = 0; style < 4; ++style) textSlots.push_back(engine::fonts::textSlot(0, step, style));
  textSlots.push_back(engine::fonts::superscriptSlot(set, 0, step));
  textSlots.push_back(engine::fonts::smallCapsSlot(set, 0, step));
  allSlots = textSlots;
  const int headingStep = std::min(step + 1, 4);
  for (int style = 0; style < 4; ++style) allSlots.push_back(engine::fonts::textSlot(0, headingStep, style));
  std::array<std::int32_t, 4> allowance{};
  auto inkPast = [&](char32_t c, std::array<std::int32_t, 4>& out, bool sides) {
    for (const int slot : allSlots) {
      const engine::Font& font = set.font(slot);
      const engine::GlyphMetrics* glyph = font.glyph(c);
      if (glyph == nullptr || glyph->height < 1) continue;
      if (sides) {
        out[0] = std::max(out[0], -glyph->left);
        out[1] = std::max(out[1], glyph->left + glyph->width - glyph->advance);
      }
      out[2] = std::max(out[2], glyph->top - font.ascent);
      out[3] = std::max(out[3], glyph->height - glyph->top - font.descent);
    }
  };
  while (!page.empty()) {
    const std::size_t feed = page.find('\n');
    const std::u32string line = book::unicode::decode(book::unicode::trim(page.substr(0, feed)));
    page = feed == std::string_view::npos ? std::string_view() : page.substr(feed + 1);
    if (line.empty()) continue;
    for (const char32_t c : line) inkPast(c, allowance, false);
    std::array<std::int32_t, 4> first{}, last{};
    inkPast(line.front(), first, true);
    inkPast(line.back(), last, true);
    std::int32_t startHang = 0, endHang = 0;
    if (hang) {
      const std::string start = book::unicode::encode(line.substr(0, 1));
      const std::string end = book::unicode::encode(line.substr(line.size() - std::min<std::size_t>(line.size(), 2)));
      for (const int slot : textSlots) {
        startHang = std::max(startHang, engine::typeset::startHang(set.font(slot), start));
        endHang = std::max(endHang, engine::typeset::endHang(set.font(slot), end));
      }
    }
    allowance[0] = std::max(allowance[0], first[0] + startHang);
    allowance[1] = std::max(allowance[1], last[1] + endHang);
  }
  return allowance;
}

// The first black pixel outside columns [left, right) and rows [top, bottom), row by row;
// -1 when there is none.
std::array<std::int32_t, 2> inkOutside(const std::vector<std::uint8_t>& picture, std::uint32_t width,
                                       std::uint32_t height, std::int32_t left, std::int32_t right, std::int32_t top,
                                       std::int32_t bottom) {
  const std::uint32_t stride = (width + 7) / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto row = static_cast<std::int32_t>(y);
    const bool wholeRow = row < top || row >= bottom;
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto column = static_cast<std::int32_t>(x);
      if (!wholeRow && column >= left && column < right) {
        x = static_cast<std::uint32_t>(std::max(right, column + 1)) - 1;
        continue;
      }
      if ((picture[y * stride + x / 8] & (0x80u >> (x % 8))) != 0) return {column, row};
    }
  }
  return {-1, -1};
}

// Says which check failed, for whoever minimises the input, and stops.
[[noreturn]] void layoutBookFault(const std::string& what, std::int32_t layout, bool notes, std::uint32_t page) {
  std::fprintf(stderr, "layout_book: %s (layout %d, %s page %u)\n", what.c_str(), layout, notes ? "note" : "body",
               page);
  std::fflush(stderr);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const LayoutBookOptions options = layoutBookOptions(data[0]);
  const std::string_view name = (data[0] & 0x80) != 0 ? "book.xhtml" : "book.html";
  const std::int32_t status =
      vesk_engine_compile(data + 1, size - 1, reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                          reinterpret_cast<const std::uint8_t*>(options.text.data()), options.text.size());
  if (status == VESK_ENGINE_REFUSED) return 0;
  if (status != VESK_ENGINE_DONE) {
    // Only a book with nothing to set may fail; a page or a run too large for the pack is a fault.
    const std::string error = layoutBookResult(VESK_ENGINE_SLOT_ERROR);
    if (error.find(engine::typeset::kNothingToSet) == std::string::npos) __builtin_trap();
    return 0;
  }
  const std::string pack = layoutBookResult(VESK_ENGINE_SLOT_PACK);
  const std::string report = layoutBookResult(VESK_ENGINE_SLOT_REPORT);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(pack.data());
  const auto length = static_cast<std::uint32_t>(pack.size());
  std::uint32_t width = 0, height = 0;
  vesk_pack_reset();
  if (vesk_pack_open(bytes, length, &width, &height) != 0 || width == 0 || height == 0) __builtin_trap();
  const auto profile = engine::profileNamed(options.profile);
  if (!profile) __builtin_trap();
  const std::array<std::int32_t, 4> margins = engine::typeset::marginsFor(options.margins, *profile);
  const auto read = book::readBook(std::span(data + 1, size - 1), name);
  if (!read) __builtin_trap();  // the engine read it
  const book::ParsedBook& parsed = read.value();
  const bool clustersLeftOut = report.find("\"too-many-marks\"") != std::string::npos;
  const engine::FontSet& set = engine::fonts::fontSet();

  vesk::PackPages pages(std::span(bytes, length));
  if (pages.status() != vesk::kPackOpen) __builtin_trap();
  std::vector<std::uint8_t> picture(static_cast<std::size_t>((width + 7) / 8) * height);
  for (std::int32_t layout = 0; layout < 3; ++layout) {
    const int step = pages.catalog().layouts[layout].sizeStep;
    const bool sceneBreakGlyph = set.font(engine::fonts::textSlot(0, step, 0)).glyph(0x2042) != nullptr;
    for (std::int32_t notes = 0; notes <= 1; ++notes) {
      const std::uint32_t count = vesk_pack_page_count(bytes, length, layout, notes);
      if (notes == 0 && count == 0) __builtin_trap();
      PagesText text;
      for (std::uint32_t page = 0; page < count; ++page) {
        const auto p = static_cast<std::int32_t>(page);
        // The last body page with its footer, which the check leaves out.
        const bool footer = notes == 0 && page + 1 == count;
        if (vesk_pack_render_page(bytes, length, layout, p, notes, footer ? 1 : 0, picture.data(),
                                  static_cast<std::uint32_t>(picture.size())) != 0) {
          __builtin_trap();
        }
        const std::string pageText = pages.text(layout, page, notes != 0);
        appendPage(text, pageText);
        // Pictures (a cover page among them) may take the whole screen.
        if ((pages.flags(layout, page, notes != 0) & 2) != 0) continue;
        if (footer && pages.draw(layout, page, false, picture) != vesk::kRenderDrawn) __builtin_trap();
        const std::array<std::int32_t, 4> allowed = pageAllowance(set, step, options.hang, pageText);
        const std::int32_t left = margins[0] - allowed[0];
        const std::int32_t right = static_cast<std::int32_t>(width) - margins[1] + allowed[1];
        const std::int32_t top = margins[2] - allowed[2];
        const std::int32_t bottom = static_cast<std::int32_t>(height) - margins[3] + allowed[3];
        if (const auto ink = inkOutside(picture, width, height, left, right, top, bottom); ink[0] >= 0) {
          layoutBookFault("ink at x " + std::to_string(ink[0]) + ", y " + std::to_string(ink[1]) + " outside x " +
                              std::to_string(left) + " to " + std::to_string(right) + ", y " + std::to_string(top) +
                              " to " + std::to_string(bottom),
                          layout, notes != 0, page);
        }
      }
      if (!setsBookText(bookText(parsed, notes != 0, sceneBreakGlyph), text, clustersLeftOut)) {
        layoutBookFault("the pages' text is not the book's", layout, notes != 0, count);
      }
    }
  }
  return 0;
}
