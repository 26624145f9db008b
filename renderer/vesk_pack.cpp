#include "renderer/vesk_pack.h"

#include <cstring>

#include "renderer/font_table.h"
#include "renderer/pack_reader.h"
#include "renderer/page_renderer.h"
#include "renderer/page_text.h"
#include "renderer/reader_model.h"

namespace vesk {
namespace {

// The one process-wide reader. Besides the pointer and length it keeps the pack's first 64
// bytes: they hold the file size and the CRC-32 of everything after them, so a pack freed
// and replaced by another of the same length at the same address is told apart and opened
// afresh instead of being read through the old pack's tables.
struct Cache {
  const std::uint8_t* pointer = nullptr;
  std::uint32_t length = 0;
  std::uint8_t fingerprint[pack::kHeaderSize] = {};
  MemorySource source;
  PackReader reader;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

bool sameFingerprint(const Cache& c, const std::uint8_t* pack) {
  return std::memcmp(c.fingerprint, pack, sizeof c.fingerprint) == 0;
}

// Every function opens through here. Gives the open reader, or null when the pack does not open.
PackReader* cachedPack(const std::uint8_t* pack, std::uint32_t length) {
  Cache& c = cache();
  // An open reader implies the cached length is at least 1024, so the fingerprint is readable.
  if (pack == c.pointer && length == c.length && c.reader.status() == kPackOpen && sameFingerprint(c, pack)) {
    return &c.reader;
  }
  if (pack == nullptr) length = 0;
  c.pointer = pack;
  c.length = length;
  c.source = MemorySource(pack, length);
  if (c.reader.open(&c.source, kBuiltInFontSetRevision, 0) != kPackOpen) return nullptr;
  std::memcpy(c.fingerprint, pack, sizeof c.fingerprint);
  return &c.reader;
}

// Reads a body page through the cache; null when the pack does not open or the page is missing.
PackReader* bodyPage(const std::uint8_t* pack, std::uint32_t length, std::int32_t layout, std::int32_t page,
                     PageView& view) {
  PackReader* reader = cachedPack(pack, length);
  if (reader == nullptr || page < 0 || !reader->bodyPage(layout, static_cast<std::uint32_t>(page), view)) {
    return nullptr;
  }
  return reader;
}

}  // namespace
}  // namespace vesk

using namespace vesk;

extern "C" {

int32_t vesk_pack_open(const uint8_t* pack, uint32_t length, uint32_t* width, uint32_t* height) {
  cache().pointer = nullptr;  // always open afresh
  const PackReader* reader = cachedPack(pack, length);
  const ReaderModel* model = reader != nullptr ? profileFamily(reader->catalog().screenFamily) : nullptr;
  if (width != nullptr) *width = model != nullptr ? model->width : 0;
  if (height != nullptr) *height = model != nullptr ? model->height : 0;
  return cache().reader.status();
}

uint32_t vesk_pack_page_count(const uint8_t* pack, uint32_t length, int32_t layout, int32_t notes) {
  PackReader* reader = cachedPack(pack, length);
  const ReaderLayout* l = reader != nullptr ? reader->layout(layout) : nullptr;
  if (l == nullptr) return 0;
  if (notes == 0) return l->pageCount;
  std::uint32_t total = 0;
  for (std::uint32_t note = 0; note < l->noteGroupCount; ++note) {
    std::uint32_t first = 0, count = 0;
    if (reader->noteGroup(layout, note, first, count)) total += count;
  }
  return total;
}

int32_t vesk_pack_render_page(const uint8_t* pack, uint32_t length, int32_t layout, int32_t page, int32_t notes,
                              int32_t footer, uint8_t* picture, uint32_t picture_length) {
  PackReader* reader = cachedPack(pack, length);
  if (reader == nullptr) return kRenderNoPack;
  return renderPage(*reader, builtInFonts(), layout, page, notes != 0, footer != 0, picture, picture_length);
}

uint32_t vesk_pack_page_for_position(const uint8_t* pack, uint32_t length, int32_t layout, uint64_t position) {
  PackReader* reader = cachedPack(pack, length);
  return reader != nullptr ? reader->findPage(layout, position) : 0;
}

uint64_t vesk_pack_page_position(const uint8_t* pack, uint32_t length, int32_t layout, int32_t page) {
  PageView view;
  return bodyPage(pack, length, layout, page, view) != nullptr ? view.start : 0;
}

int32_t vesk_pack_page_text(const uint8_t* pack, uint32_t length, int32_t layout, int32_t page, char* buffer,
                            uint32_t buffer_size) {
  PageView view;
  if (bodyPage(pack, length, layout, page, view) == nullptr) return -1;
  if (buffer == nullptr) buffer_size = 0;
  return static_cast<int32_t>(pageText(view, builtInFonts(), buffer, buffer_size));
}

uint32_t vesk_pack_page_weight(const uint8_t* pack, uint32_t length, int32_t layout, int32_t page) {
  PageView view;
  return bodyPage(pack, length, layout, page, view) != nullptr ? pageWeight(view) : 0;
}

int32_t vesk_pack_page_flags(const uint8_t* pack, uint32_t length, int32_t layout, int32_t page) {
  PageView view;
  return bodyPage(pack, length, layout, page, view) != nullptr ? view.flags : -1;
}

void vesk_pack_reset(void) {
  Cache& c = cache();
  c.pointer = nullptr;
  c.length = 0;
  c.reader.reset();
}

}  // extern "C"
