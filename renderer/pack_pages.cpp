/*
 * Opens a pack held in memory and answers questions about its pages: counts, flags, text, the
 * boxes of text runs and pictures, and the drawn page. The queries for flags, text and boxes first
 * load the page into a PageView and give 0 or an empty result when that fails; drawing hands the
 * reader to renderPage and returns its status. The body and note pages of a layout are numbered
 * separately, and the notes argument chooses between them.
 */
#include "renderer/pack_pages.h"

#include "renderer/font_table.h"
#include "renderer/page_text.h"
#include "renderer/reader_model.h"
#include "renderer/text_run.h"
#include "base/little_endian.h"

namespace vesk {

PackPages::PackPages(std::span<const std::uint8_t> pack)
    : source_(pack.data(), static_cast<std::uint32_t>(pack.size())), reader_(std::make_unique<PackReader>()) {
  // If the pack does not open or its screen family has no model, width_ and height_ keep their
  // initial values.
  if (reader_->open(&source_, kBuiltInFontSetRevision, 0) != kPackOpen) return;
  if (const ReaderModel* model = profileFamily(reader_->catalog().screenFamily)) {
    width_ = model->width;
    height_ = model->height;
  }
}

std::uint32_t PackPages::pageCount(std::int32_t layout, bool notes) {
  const ReaderLayout* places = reader_->layout(layout);
  if (places == nullptr) return 0;
  return notes ? places->notePageCount : places->pageCount;
}

bool PackPages::read(std::int32_t layout, std::uint32_t page, bool notes, PageView& view) {
  return notes ? reader_->notePage(layout, page, view) : reader_->bodyPage(layout, page, view);
}

std::uint16_t PackPages::flags(std::int32_t layout, std::uint32_t page, bool notes) {
  PageView view;
  // A page that cannot be read gives 0, the same as a page with no flags set.
  return read(layout, page, notes, view) ? view.flags : 0;
}

std::string PackPages::text(std::int32_t layout, std::uint32_t page, bool notes) {
  PageView view;
  if (!read(layout, page, notes, view)) return {};
  // Spelt-out ligatures and forms make the text longer than the record: grow until it fits.
  std::string text(2 * kPageBufferSize, '\0');
  for (;;) {
    const auto size = static_cast<std::uint32_t>(text.size());
    const std::uint32_t used = pageText(view, builtInFonts(), text.data(), size);
    // A result that leaves 64 bytes or fewer spare counts as possibly cut and is made again in a
    // buffer twice the size: with 1000 bytes, 935 used is accepted and 936 is not.
    if (used + 64 < size) {
      text.resize(used);
      return text;
    }
    text.resize(2 * text.size());
  }
}

std::vector<RunBox> PackPages::runs(std::int32_t layout, std::uint32_t page, bool notes) {
  std::vector<RunBox> boxes;
  PageView view;
  if (!read(layout, page, notes, view)) return boxes;
  const FontTable fonts = builtInFonts();
  forEachTextRun(view, [&](const std::uint8_t* op) {
    // The font comes from the resolved slot, while box.slot keeps the record's number: a run in an
    // empty slot is measured with slot 0 but still reports its own.
    const BitmapFont& font = fonts.slots[resolveSlot(fonts, op[5])];
    RunBox box;
    // Coordinates are signed 16-bit values, so 0xFFF6 reads as -10, a run that starts left of the
    // screen.
    box.left = static_cast<std::int16_t>(loadLE16(op + 1));
    box.baseline = static_cast<std::int16_t>(loadLE16(op + 3));
    box.top = box.baseline - font.ascent;
    box.bottom = box.baseline + font.descent;
    box.slot = op[5];
    // The length is in bytes, not characters, and the text follows it directly in the record.
    box.text.assign(reinterpret_cast<const char*>(op + 9), op[8]);
    // The walk below must finish counting before narrowestSpace is set. With an advance of 4 and
    // three spaces, two wide ones leave a plain space and give 4, while three wide ones give 5. A
    // run without spaces keeps the field's default.
    std::uint32_t spaces = 0;
    box.right = walkTextRun(fonts, op, [&](std::uint32_t cp, const Glyph*, std::int32_t, const std::uint8_t*,
                                           const std::uint8_t*) { spaces += cp == 0x20 ? 1 : 0; });
    // Every space advances the record's space advance, the first wide ones a pixel more.
    if (spaces > 0) box.narrowestSpace = op[6] + (spaces <= op[7] ? 1 : 0);
    box.fixedPitch = font.lineHeight != 0;
    boxes.push_back(std::move(box));
  });
  return boxes;
}

std::vector<PictureBox> PackPages::pictures(std::int32_t layout, std::uint32_t page, bool notes) {
  std::vector<PictureBox> boxes;
  PageView view;
  if (!read(layout, page, notes, view)) return boxes;
  forEachOp(view, [&](const std::uint8_t* op) {
    // Kind 3 is the picture op; the others are passed over.
    if (op[0] != 3) return;
    PictureBox box;
    box.left = box.right = static_cast<std::int16_t>(loadLE16(op + 1));
    box.top = box.bottom = static_cast<std::int16_t>(loadLE16(op + 3));
    // If the entry cannot be read, the box stays in the list with no size, so there is still one
    // box for each picture op. Otherwise right and bottom lie just past the picture: 200 pixels
    // from 140 end at 340.
    if (ImageEntry entry; reader_->imageEntry(loadLE16(op + 5), entry)) {
      box.right += entry.width;
      box.bottom += entry.height;
    }
    boxes.push_back(box);
  });
  return boxes;
}

RenderResult PackPages::draw(std::int32_t layout, std::uint32_t page, bool notes, std::vector<std::uint8_t>& picture) {
  // Rows are rounded up to whole bytes, so 480 by 800 takes 60 * 800 = 48000. The vector is
  // resized before drawing, whatever the result, so look at the returned status before using the
  // picture.
  picture.resize(static_cast<std::size_t>((width_ + 7) / 8) * height_);
  return renderPage(*reader_, builtInFonts(), layout, static_cast<std::int32_t>(page), notes, false, picture.data(),
                    static_cast<std::uint32_t>(picture.size()));
}

}  // namespace vesk
