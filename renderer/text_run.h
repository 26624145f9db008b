#pragma once

#include <cstdint>

#include "renderer/glyph.h"
#include "renderer/pack_reader.h"
#include "renderer/utf8_next.h"
#include "base/little_endian.h"

namespace vesk {

// Walks a whole text run (opcode 1: x, y, slot, space advance, wide spaces, n, text, k, pairs)
// with the pen the page is drawn with: kerning pairs before their characters, the run's own
// space advance plus one pixel for its first wide spaces. Calls onCharacter(code point, the
// glyph or nullptr for a space, pen, first byte, byte after) and gives the pen after the run.
// The caller has checked that the run's bytes are all there.
template <typename OnCharacter>
std::int32_t walkTextRun(const FontTable& fonts, const std::uint8_t* op, OnCharacter onCharacter) {
  const std::uint32_t n = op[8];
  const std::uint32_t k = op[9 + n];
  const std::uint32_t slot = resolveSlot(fonts, op[5]);
  const std::uint32_t spaceAdvance = op[6];
  const std::uint32_t wideSpaces = op[7];
  const std::uint8_t* text = op + 9;
  const std::uint8_t* pairs = op + 10 + n;
  std::int32_t pen = static_cast<std::int16_t>(loadLE16(op + 1));
  std::uint32_t pair = 0;
  std::uint32_t spaces = 0;
  const std::uint8_t* cursor = text;
  for (;;) {
    const std::uint8_t* start = cursor;
    const auto offset = static_cast<std::uint32_t>(cursor - text);
    const std::uint32_t cp = utf8Next(cursor, text + n);
    if (cp == 0) break;
    // Pairs at offsets inside a character never match a character start and are passed over.
    while (pair < k && pairs[2 * pair] <= offset) {
      if (pairs[2 * pair] == offset) pen += static_cast<std::int8_t>(pairs[2 * pair + 1]);
      ++pair;
    }
    if (cp == 0x20) {
      onCharacter(cp, static_cast<const Glyph*>(nullptr), pen, start, cursor);
      pen += static_cast<std::int32_t>(spaceAdvance + (spaces < wideSpaces ? 1 : 0));
      ++spaces;
      continue;
    }
    const Glyph g = glyph(fonts, slot, cp);
    onCharacter(cp, &g, pen, start, cursor);
    pen += g.advance;
  }
  return pen;
}

// Walks a display list's whole operations (1 a text run, 2 a rule, 3 a picture), as the
// renderer does; stops at the end byte, an unknown opcode or a cut operation.
template <typename OnOp>
void forEachOp(const PageView& page, OnOp onOp) {
  if (page.displayList == nullptr) return;
  const std::uint8_t* op = page.displayList;
  std::uint32_t left = page.displayListLength;
  while (left > 0) {
    std::uint32_t length = 0;
    if (op[0] == 1) {
      if (left < 9 || left < op[8] + 10u) return;
      length = op[8] + 10u + 2u * op[9 + op[8]];
    } else if (op[0] == 2) {
      length = 8;
    } else if (op[0] == 3) {
      length = 7;
    } else {
      return;
    }
    if (left < length) return;
    onOp(op);
    op += length;
    left -= length;
  }
}

// Walks a display list's text runs.
template <typename OnRun>
void forEachTextRun(const PageView& page, OnRun onRun) {
  forEachOp(page, [&](const std::uint8_t* op) {
    if (op[0] == 1) onRun(op);
  });
}

}  // namespace vesk
