/*
 * Draws the strip below a page: the chapter title at the left, with page numbers or a progress bar
 * as the pack's footer style asks. The margins and baseline come first, then the title is moved to
 * stay inside its band, and it is drawn last, in the width the numbers leave.
 */
#include "renderer/footer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "renderer/glyph.h"
#include "renderer/text_drawing.h"

namespace vesk {

FooterGeometry footerGeometry(const PackReader& reader, const ReaderModel& model) {
  const std::uint8_t* pack = reader.catalog().margins;
  const std::uint8_t* margins = model.margins;
  // One non-zero pack margin replaces all four of the model's: 0, 0, 0, 12 gives a left margin of
  // 0.
  std::uint8_t bottomOnly[4] = {0, 0, 0, pack[3]};
  if (pack[0] != 0 || pack[1] != 0 || pack[2] != 0) margins = pack;
  else if (pack[3] != 0) margins = bottomOnly;
  FooterGeometry g;
  g.left = margins[0];
  g.right = margins[1];
  g.top = margins[2];
  g.bottom = margins[3];
  g.footerTop = model.height - model.footerBand - g.bottom;
  g.footerBaseline = g.footerTop + model.footerBaseline;
  return g;
}

void drawFooter(Bitmap1& picture, PackReader& reader, const FontTable& fonts, std::int32_t layout,
                std::uint32_t page, const PageView& view, const ReaderModel& model) {
  if (view.flags & pack::kPageNoFooter) return;
  char title[128] = {};
  std::uint64_t chapterStartPosition = 0;
  std::uint32_t titleOffset = 0;
  // A chapter that cannot be read only loses its title; the numbers or bar are still drawn.
  if (!reader.chapterEntry(view.chapter, chapterStartPosition, titleOffset) ||
      !reader.chapterTitle(titleOffset, title, sizeof title)) {
    title[0] = '\0';
  }
  const std::uint8_t style = reader.catalog().footerStyle;
  if (style == 2) return;

  const FooterGeometry g = footerGeometry(reader, model);
  const std::int32_t ft = g.footerTop;
  const std::int32_t bl = g.footerBaseline;
  const std::int32_t h = model.height;
  const auto titleLength = static_cast<std::uint32_t>(std::strlen(title));
  const TextExtent extent = textExtent(fonts, kFooterSlot, title, titleLength);
  const std::int32_t a = extent.ascent, d = extent.descent;

  // Keep the title's ink below the band's top (and below the bar for style 1) and above the
  // screen's bottom edge; y grows downwards.
  const std::int32_t lowerLimit = style == 1 ? ft + 7 : ft;
  // With ft = 760, bl = 780 and an ascent of 24, the ink would start at 756, so style 0 moves the
  // baseline to 784.
  std::int32_t tb = bl - a < lowerLimit ? lowerLimit + a : bl;
  std::int32_t barY = ft + 3;
  if (tb + d > h) {
    tb = std::max(h - d, bl);
    if (style == 1 && tb - a < ft + 7) {
      // The bar is three rows high, so starting four above the title leaves one clear row.
      barY = tb - a - 4;
      if (barY < ft) {
        barY = ft;
        tb = ft + a + 4;
      }
    }
  }

  std::int32_t right = model.width - g.right;
  if (style == 0) {
    const std::uint32_t first = reader.chapterStart(layout, view.chapter);
    // With a chapter starting at page 12, page 14 shows as 3.
    const std::uint32_t number = page >= first ? page - first + 1 : 1;
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%u / %u", static_cast<unsigned>(number),
                  static_cast<unsigned>(reader.chapterPages(layout, view.chapter)));
    const auto length = static_cast<std::uint32_t>(std::strlen(numbers));
    const std::int32_t width = textWidth(fonts, kFooterSlot, numbers, length);
    drawText(picture, fonts, kFooterSlot, right - width, bl, numbers, length);
    right -= width + 16;
  } else if (style == 1) {
    const std::int64_t span = right - g.left;
    const ReaderLayout* l = reader.layout(layout);
    const std::uint32_t pages = l != nullptr ? l->pageCount : 1;
    // Page 5 of 11, counted from 0, fills 200 of a 400-pixel span; the last page fills it all.
    const std::int64_t bar = pages >= 2 ? span * page / (pages - 1) : span;
    fillRect(picture, g.left, barY + 1, static_cast<std::int32_t>(span), 1);
    fillRect(picture, g.left, barY, static_cast<std::int32_t>(std::clamp<std::int64_t>(bar, INT32_MIN, INT32_MAX)), 3);
  }
  drawTextFit(picture, fonts, kFooterSlot, g.left, tb, title, right - g.left);
}

}  // namespace vesk
