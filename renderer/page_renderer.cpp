/*
 * Draws a page's display list into a one-bit picture held in the caller's memory. renderPage
 * checks the pack, the model and the picture's size, clears the picture, finds the page and passes
 * it to drawPage. That walks the operations one after another, sending text to drawRun, rules to
 * fillRect and images to drawImage, which reads the pixel data from the pack's source in pieces.
 * Nothing is kept between calls, and a failure part way leaves the pixels already set.
 */
#include "renderer/page_renderer.h"

#include <algorithm>

#include "renderer/footer.h"
#include "renderer/glyph.h"
#include "renderer/reader_model.h"
#include "renderer/text_drawing.h"
#include "renderer/text_run.h"
#include "renderer/utf8_next.h"
#include "base/little_endian.h"

namespace vesk {
namespace {

constexpr std::uint32_t kReadPiece = 256;
constexpr std::uint32_t kMaxImageWidth = 8192;
// 1024 bytes, the size of drawImage's row buffer. The width check there is what keeps rows inside
// it.
constexpr std::uint32_t kMaxRowBytes = kMaxImageWidth / 8;

// Coordinates are signed so that things can start off the picture's left or top edge: 0xFFFD is
// -3.
std::int16_t loadI16(const std::uint8_t* p) { return static_cast<std::int16_t>(loadLE16(p)); }

// A text run: header of 9 bytes, its text, a pair count and that many (offset, adjustment) pairs.
// Gives the bytes it takes, or 0 when it is cut or names a slot that does not exist.
std::uint32_t drawRun(Bitmap1& picture, const FontTable& fonts, const std::uint8_t* op, std::uint32_t left) {
  // The checks go in the order of the reads: the header must be there before the text length in
  // op[8], and the text before the pair count behind it. For "abc" with one pair, n is 3 and k is
  // 1, so the run takes 3 + 10 + 2 = 15 bytes. Nothing is drawn until the whole run has passed.
  if (left < 9) return 0;
  const std::uint32_t n = op[8];
  if (left < n + 10) return 0;
  const std::uint32_t k = op[9 + n];
  const std::uint32_t length = n + 10 + 2 * k;
  if (left < length || op[5] >= kFontSlots) return 0;

  const std::int32_t y = loadI16(op + 3);
  walkTextRun(fonts, op, [&](std::uint32_t, const Glyph* g, std::int32_t pen, const std::uint8_t*, const std::uint8_t*) {
    if (g != nullptr) drawGlyph(picture, *g, pen, y);
  });
  return length;
}

// Unpacks PackBits across read pieces: the state survives from one piece to the next.
struct PackBitsState {
  std::uint32_t literal = 0;  // literal bytes still to copy
  std::uint32_t repeat = 0;   // > 0: the next byte is repeated this many times
};

}  // namespace

bool drawImage(PackReader& reader, Bitmap1& picture, std::uint32_t image, std::int32_t x, std::int32_t y) {
  ImageEntry entry;
  if (!reader.imageEntry(image, entry)) return false;
  // A width of 0 would make rowBytes 0, and put, which compares after counting up, would never see
  // a full row and would write past the buffer.
  if (entry.width < 1 || entry.height < 1 || entry.width > kMaxImageWidth) return false;
  // Rows start on whole bytes: 20 pixels take 3.
  const std::uint32_t rowBytes = (entry.width + 7u) / 8u;
  std::uint8_t piece[kReadPiece];
  std::uint8_t row[kMaxRowBytes];
  std::uint32_t filled = 0;  // bytes of the current row
  std::uint32_t rowIndex = 0;
  PackBitsState state;

  // Collects bytes and draws each row as soon as it is full. It does not check the height itself,
  // so callers test rowIndex before each call.
  auto put = [&](std::uint8_t byte) {
    row[filled++] = byte;
    if (filled == rowBytes) {
      drawBits(picture, x, y + static_cast<std::int32_t>(rowIndex), entry.width, 0, 1, row);
      filled = 0;
      ++rowIndex;
    }
  };

  std::uint32_t read = 0;
  while (read < entry.dataLength && rowIndex < entry.height) {
    const std::uint32_t n = std::min(kReadPiece, entry.dataLength - read);
    if (!reader.source()->read(entry.dataOffset + read, piece, n)) return false;
    read += n;
    for (std::uint32_t i = 0; i < n && rowIndex < entry.height; ++i) {
      const std::uint8_t byte = piece[i];
      // The order of these branches matters: bytes still owed to a literal or a repeat must be
      // used up before a byte may be read as a control byte. Raw images take the first branch
      // throughout.
      if (entry.encoding == 0 || state.literal > 0) {
        put(byte);
        if (state.literal > 0) --state.literal;
      } else if (state.repeat > 0) {
        // A repeat may run over the end of a row, and stops once the last row is drawn.
        for (std::uint32_t r = 0; r < state.repeat && rowIndex < entry.height; ++r) put(byte);
        state.repeat = 0;
      } else if (byte < 128) {
        // A control byte of 2 announces 3 literal bytes.
        state.literal = byte + 1u;
      } else if (byte > 128) {
        // 255 gives 2 copies of the next byte and 129 gives 128.
        state.repeat = 257u - byte;
      }  // 128 stands for nothing
    }
  }
  // Data that ends early leaves rows missing, and a row only partly filled is never drawn.
  return rowIndex == entry.height;
}

bool drawPage(Bitmap1& picture, PackReader& reader, const FontTable& fonts, const PageView& page) {
  if (page.displayList == nullptr || page.displayListLength == 0) return false;
  const std::uint8_t* op = page.displayList;
  std::uint32_t left = page.displayListLength;
  // op and left always move together by the length of a complete operation, checked before its
  // fields are read.
  while (left > 0) {
    switch (op[0]) {
      case 0:
        return true;
      case 1: {
        const std::uint32_t length = drawRun(picture, fonts, op, left);
        if (length == 0) return false;
        op += length;
        left -= length;
        break;
      }
      case 2:
        if (left < 8) return false;
        fillRect(picture, loadI16(op + 1), loadI16(op + 3), loadLE16(op + 5), op[7]);
        op += 8;
        left -= 8;
        break;
      case 3:
        if (left < 7) return false;
        // The result is ignored on purpose of the format's tolerance: a bad image leaves a gap,
        // and the rest of the page is still drawn.
        drawImage(reader, picture, loadLE16(op + 5), loadI16(op + 1), loadI16(op + 3));
        op += 7;
        left -= 7;
        break;
      default:
        return false;
    }
  }
  return false;
}

RenderResult renderPage(PackReader& reader, const FontTable& fonts, std::int32_t layout, std::int32_t page,
                        bool notes, bool footer, std::uint8_t* picture, std::uint32_t pictureLength) {
  if (reader.status() != kPackOpen) return kRenderNoPack;
  const ReaderModel* model = profileFamily(reader.catalog().screenFamily);
  if (model == nullptr) return kRenderNoModel;
  Bitmap1 bitmap{picture, model->width, model->height};
  // The product is taken in 64 bits so that it can't wrap and let a short buffer pass.
  if (picture == nullptr || pictureLength < static_cast<std::uint64_t>(bitmap.rowBytes()) * bitmap.height) {
    return kRenderShortPicture;
  }
  // Clearing comes before the page lookup, so a page that isn't found leaves a blank picture, not
  // the previous one.
  clear(bitmap);
  PageView view;
  // A negative page turns into a huge index here, but the page >= 0 test below keeps it from being
  // used.
  const auto index = static_cast<std::uint32_t>(page);
  const bool found = page >= 0 && (notes ? reader.notePage(layout, index, view) : reader.bodyPage(layout, index, view));
  if (!found) return kRenderNoPage;
  if (!drawPage(bitmap, reader, fonts, view)) return kRenderDamagedPage;
  // Note pages never get a footer.
  if (!notes && footer) drawFooter(bitmap, reader, fonts, layout, index, view, *model);
  return kRenderDrawn;
}

}  // namespace vesk
