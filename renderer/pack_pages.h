#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "renderer/pack_reader.h"
#include "renderer/page_renderer.h"
#include "renderer/source.h"

namespace vesk {

// Where a text run stands on its page: from its pen's start to its end, from its slot's
// ascent above the baseline to its descent below. Slots of a fixed baseline pitch (Tibetan)
// may reach into the lines beside theirs. With the record's slot, text and what its spaces
// advance: the narrowest of them, or -1 when it has none.
struct RunBox {
  std::int32_t left = 0, right = 0;
  std::int32_t top = 0, baseline = 0, bottom = 0;
  bool fixedPitch = false;
  std::uint8_t slot = 0;
  std::int32_t narrowestSpace = -1;
  std::string text;
};

// Where a picture stands on its page: columns [left, right), rows [top, bottom).
struct PictureBox {
  std::int32_t left = 0, right = 0;
  std::int32_t top = 0, bottom = 0;
};

// A pack in memory opened for checks that read or draw every page, body and note pages
// alike: the fuzz target's, and the page digests of a corpus. Draws with the built-in fonts,
// as the flat interface does. The bytes must outlive it.
class PackPages {
 public:
  explicit PackPages(std::span<const std::uint8_t> pack);

  PackStatus status() const { return reader_->status(); }
  const PackCatalog& catalog() const { return reader_->catalog(); }
  std::uint32_t layoutCount() const { return reader_->layoutCount(); }
  // The reader model's picture size; 0 when the pack names no known model.
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // Body pages, or note pages counted across every note group in order.
  std::uint32_t pageCount(std::int32_t layout, bool notes);
  // The page's plain text as the flat interface reads it (runs joined by spaces and line
  // feeds, ligatures and forms spelt out); empty when the page is missing.
  std::string text(std::int32_t layout, std::uint32_t page, bool notes);
  // The page's text runs as drawn, in the page's order; empty when the page is missing.
  std::vector<RunBox> runs(std::int32_t layout, std::uint32_t page, bool notes);
  // The page's pictures as drawn, in the page's order; empty when the page is missing. A
  // picture whose image the pack lacks has no size.
  std::vector<PictureBox> pictures(std::int32_t layout, std::uint32_t page, bool notes);
  // The page's flags (1 opening heading, 2 picture, 4 no footer); 0 when it is missing.
  std::uint16_t flags(std::int32_t layout, std::uint32_t page, bool notes);
  // Draws the page, without its footer, into a picture of width() × height() (rows of
  // (width + 7) / 8 bytes), resized to fit.
  RenderResult draw(std::int32_t layout, std::uint32_t page, bool notes, std::vector<std::uint8_t>& picture);

 private:
  bool read(std::int32_t layout, std::uint32_t page, bool notes, PageView& view);
  MemorySource source_;
  std::unique_ptr<PackReader> reader_;  // large: it holds a page buffer
  std::uint32_t width_ = 0, height_ = 0;
};

}  // namespace vesk
