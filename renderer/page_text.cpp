#include "renderer/page_text.h"

#include <algorithm>
#include <cstring>

#include "renderer/text_run.h"
#include "renderer/utf8_next.h"
#include "base/little_endian.h"

namespace vesk {
namespace {

// Appends whole pieces while they fit beside the terminator; the first that does not fit
// closes the writer for good.
struct TextWriter {
  char* buffer;
  std::uint32_t size;
  std::uint32_t used = 0;
  bool full = false;

  void put(const char* bytes, std::uint32_t n) {
    if (full || size == 0) return;
    if (size - used < n + 1) {
      full = true;
      return;
    }
    std::memcpy(buffer + used, bytes, n);
    used += n;
  }
};

// The narrowest space of its own width the slot sets, as the layout measures it: a narrow
// no-break space, else a thin space, else half a space; never under 2 pixels, the least gap
// read as a space between runs. Out of reach in a slot of a fixed baseline pitch.
std::int32_t ownSpaceGap(const FontTable& fonts, std::uint32_t slotNumber) {
  const std::uint32_t slot = resolveSlot(fonts, slotNumber);
  const BitmapFont& font = fonts.slots[slot];
  if (font.lineHeight != 0) return 0x10000;
  Glyph narrow;
  const std::int32_t width = findGlyph(fonts, slot, 0x202F, narrow) || findGlyph(fonts, slot, 0x2009, narrow)
                                 ? narrow.advance
                                 : (font.space + 1) / 2;
  return std::max<std::int32_t>(2, width);
}

}  // namespace

std::uint32_t pageText(const PageView& page, const FontTable& fonts, char* buffer, std::uint32_t bufferSize) {
  TextWriter out{buffer, bufferSize};
  std::int32_t lastBaseline = -100000;
  std::int32_t lastEnd = -100000;
  forEachTextRun(page, [&](const std::uint8_t* op) {
    const std::int32_t x = static_cast<std::int16_t>(loadLE16(op + 1));
    const std::int32_t y = static_cast<std::int16_t>(loadLE16(op + 3));
    // A run on the baseline after a raised one that opens the line (a note reference) goes on
    // to its right, and the baseline before lies within its ascent; a next line's doesn't.
    const std::int32_t ascent = fonts.slots[resolveSlot(fonts, op[5])].ascent;
    const bool sameLine =
        (lastBaseline - 30 <= y && y <= lastBaseline + 4) || (x >= lastEnd && y - ascent < lastBaseline && y > lastBaseline);
    if (out.used > 0) {
      if (!sameLine) out.put("\n", 1);
      else if (lastEnd + 1 < x) out.put(" ", 1);
    }
    lastBaseline = sameLine ? std::max(lastBaseline, y) : y;

    // A space that keeps its own width (a narrow no-break space, a figure space) is no
    // character of the run but a kern before the next: a kern as wide as the narrower of the
    // two is read as the gap it draws (a pair's own kern is narrower). A Tibetan line's
    // justification kerns are no spaces.
    const std::int32_t ownGap = ownSpaceGap(fonts, op[5]);
    constexpr std::int32_t kNoGlyph = 0x40000000;
    std::int32_t penAfterGlyph = kNoGlyph;  // where the pen stood after the glyph before, unkerned
    // The gap between runs is measured with the pen the page is drawn with.
    lastEnd = walkTextRun(fonts, op, [&](std::uint32_t cp, const Glyph* glyph, std::int32_t pen,
                                         const std::uint8_t* start, const std::uint8_t* after) {
      if (glyph != nullptr && pen - penAfterGlyph >= ownGap) out.put(" ", 1);
      penAfterGlyph = glyph != nullptr ? pen + glyph->advance : kNoGlyph;
      static constexpr const char* kLigatures[] = {"ff", "fi", "fl", "ffi", "ffl"};
      if (cp >= 0xFB00 && cp <= 0xFB04) {
        const char* spelt = kLigatures[cp - 0xFB00];
        out.put(spelt, static_cast<std::uint32_t>(std::strlen(spelt)));
      } else if (cp >= 0xE000 && cp - 0xE000 < fonts.formCount && fonts.forms[cp - 0xE000] != nullptr) {
        const char* form = fonts.forms[cp - 0xE000];
        out.put(form, static_cast<std::uint32_t>(std::strlen(form)));
      } else {
        out.put(reinterpret_cast<const char*>(start), static_cast<std::uint32_t>(after - start));
      }
    });
  });
  if (bufferSize > 0) buffer[out.used] = '\0';
  return out.used;
}

std::uint32_t pageWeight(const PageView& page) {
  std::uint32_t weight = 20u * page.linkAreaCount;
  forEachTextRun(page, [&](const std::uint8_t* op) {
    const std::uint32_t slot = op[5];
    if (slot < 40 && slot % 4 != 0) weight += 4;
    const std::uint8_t* cursor = op + 9;
    const std::uint8_t* end = cursor + op[8];
    while (const std::uint32_t cp = utf8Next(cursor, end)) {
      if (cp == 0x2018 || cp == 0x2019 || cp == 0x201C || cp == 0x201D) weight += 1;
      else if (cp == 0x2013 || cp == 0x2014) weight += 2;
      else if (cp >= 0x100) weight += 6;
      else if (cp >= 0x80) weight += 2;
    }
  });
  return weight;
}

}  // namespace vesk
