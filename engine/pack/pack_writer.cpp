/*
 * Turns an Edition into the bytes of a version 4 pack, or a PackError when the layout count is
 * wrong or a page does not fit its record. Small sections are built in memory, while pages are
 * measured first and later written straight into the file. Measuring and writing are separate code
 * that must agree byte for byte, because directory and table entries are filled from the measured
 * sizes. Header and directory come last, over 512 bytes kept free at the front, and the CRC
 * follows once those are in place.
 */
#include "engine/pack/pack_writer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <string_view>
#include <utility>

#include <lz4.h>

#include "engine/api/engine_assert.h"
#include "engine/pack/byte_writer.h"
#include "engine/pack/pack_format.h"
#include "engine/pack/packbits.h"
#include "engine/pack/string_pool.h"
#include "base/crc32.h"

namespace vesk::engine {

namespace {

namespace fmt = vesk::pack;

// UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80, while a lead byte such as
// 0xC3 gives 0xC0.
bool isContinuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

// Counts the bytes that start a character, so the two bytes C3 A9 count as one.
std::size_t characterCount(std::string_view bytes) {
  return static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) { return !isContinuation(c); }));
}

// A fixed-width text field: at most width - 1 bytes cut at a character boundary, then zeros.
void putText(std::vector<std::uint8_t>& buffer, std::size_t at, std::size_t width, std::string_view text) {
  // The zeros after the text are the caller's: the buffer must arrive zero-filled, as only n bytes
  // are copied. With width 8 and a longer text whose byte 7 is a continuation byte, n drops from 7
  // to 6 or lower, until a character starts at text[n].
  std::size_t n = std::min(width - 1, text.size());
  while (n > 0 && n < text.size() && isContinuation(text[n])) --n;
  std::memcpy(buffer.data() + at, text.data(), n);
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The word "three" is fixed here while writePack compares with kLayoutCount, so the two change
// together.
std::string layoutCountMessage(std::size_t count) {
  return "an edition has three layouts, not " + std::to_string(count);
}

// Starts from 512 zero bytes, so whatever is not set below (unused layout records, the reserved
// tail, the ends of text fields) is already zero as the format wants.
std::vector<std::uint8_t> catalogSection(const Edition& e) {
  std::vector<std::uint8_t> b(fmt::catalog::kSize, 0);
  const std::string id = editionId(e);
  // Copies exactly 16 bytes, so the id must be at least that long; no terminator follows.
  std::memcpy(b.data() + fmt::catalog::kEditionId, id.data(), fmt::catalog::kEditionIdSize);
  putText(b, fmt::catalog::kTitle, fmt::catalog::kTitleSize, e.title);
  putText(b, fmt::catalog::kSortTitle, fmt::catalog::kSortTitleSize, e.sortTitle);
  putText(b, fmt::catalog::kAuthors, fmt::catalog::kAuthorsSize, e.authors);
  putText(b, fmt::catalog::kSortAuthor, fmt::catalog::kSortAuthorSize, e.sortAuthor);
  putText(b, fmt::catalog::kLanguage, fmt::catalog::kLanguageSize, e.language);
  put16(b, fmt::catalog::kCoverIcon, e.coverIcon.value_or(fmt::catalog::kNoCoverIcon));
  put16(b, fmt::catalog::kContentsCount, static_cast<std::uint16_t>(e.contents.size()));
  put16(b, fmt::catalog::kChapterCount, static_cast<std::uint16_t>(e.chapters.size()));
  put16(b, fmt::catalog::kNoteCount, e.noteCount);
  // Record i starts at 368 + 8i, so the third is at 384. writePack has already checked that there
  // are three; the field has room for six.
  for (std::size_t i = 0; i < e.layouts.size(); ++i) {
    const EditionLayout& layout = e.layouts[i];
    const std::size_t at = fmt::catalog::kLayoutRecords + i * fmt::catalog::kLayoutRecordSize;
    b[at + fmt::catalog::kRecordFontFamily] = layout.fontFamily;
    b[at + fmt::catalog::kRecordSizeStep] = layout.sizeStep;
    b[at + fmt::catalog::kRecordBodySize] = layout.bodySize;
    put32(b, at + fmt::catalog::kRecordPageCount, static_cast<std::uint32_t>(layout.pages.size()));
  }
  put32(b, fmt::catalog::kCharacterCount, e.characterCount);
  std::memcpy(b.data() + fmt::catalog::kLayoutKeyHash, e.layoutKeyHash.data(), fmt::catalog::kLayoutKeyHashSize);
  b[fmt::catalog::kFooterStyle] = e.footerStyle;
  std::memcpy(b.data() + fmt::catalog::kMargins, e.margins.data(), e.margins.size());
  // Stored as index + 1 so that 0 can mean none: image 0 is written as 1. The cover icon above
  // instead keeps its plain index and uses 0xFFFF for none.
  put16(b, fmt::catalog::kCoverThumbnail,
        e.coverThumbnail ? static_cast<std::uint16_t>(*e.coverThumbnail + 1) : std::uint16_t{0});
  return b;
}

// Entries and title pool grow side by side, since each entry holds its title's pool offset. The
// header can only be written afterwards, when both sizes are known: two contents entries and one
// chapter put the pool at 12 + 32 + 12 = 56.
std::vector<std::uint8_t> navigationSection(const Edition& e) {
  StringPool pool;
  ByteWriter table;
  for (const TocEntry& entry : e.contents) {
    table.u64(entry.anchor);
    table.u32(pool.intern(entry.title));
    table.u8(entry.depth);
    table.u8(0);
    table.u16(entry.chapter);
  }
  for (const ChapterEntry& chapter : e.chapters) {
    table.u64(chapter.start);
    table.u32(pool.intern(chapter.title));
  }
  ByteWriter out;
  out.u16(static_cast<std::uint16_t>(e.contents.size()));
  out.u16(static_cast<std::uint16_t>(e.chapters.size()));
  out.u32(static_cast<std::uint32_t>(fmt::navigation::kHeaderSize + table.size()));
  out.u32(static_cast<std::uint32_t>(pool.bytes().size()));
  out.bytes(table.view());
  out.bytes(pool.bytes());
  return out.take();
}

std::vector<std::uint8_t> linkSection(const Edition& e) {
  StringPool pool;
  ByteWriter table;
  for (const EditionLink& link : e.links) {
    table.u8(link.kind);
    table.u8(0);
    table.u16(link.note);
    // Only external links put their address in the pool; the other kinds write 0, which is not to
    // be read as an offset.
    table.u32(link.kind == fmt::kLinkExternal ? pool.intern(link.address) : 0);
    table.u64(link.target);
  }
  ByteWriter out;
  out.u32(static_cast<std::uint32_t>(e.links.size()));
  out.u32(static_cast<std::uint32_t>(fmt::links::kHeaderSize + table.size()));
  out.u32(static_cast<std::uint32_t>(pool.bytes().size()));
  out.bytes(table.view());
  out.bytes(pool.bytes());
  return out.take();
}

std::vector<std::uint8_t> imageSection(const Edition& e) {
  ByteWriter entries;
  ByteWriter data;
  // Data offsets count from the section's first byte and the entries come before the data, so
  // their full size is needed up front: two images put the data at 4 + 32 = 36.
  const std::size_t dataStart = fmt::images::kHeaderSize + fmt::images::kEntrySize * e.images.size();
  for (const EditionImage& image : e.images) {
    // Rows are padded to whole bytes: a width of 10 takes 2 bytes per row.
    const std::size_t rowBytes = (static_cast<std::size_t>(image.width) + 7) / 8;
    engineAssert(image.width >= 1 && image.width <= fmt::images::kMaxWidth, "image width out of range");
    engineAssert(image.bits.size() == rowBytes * image.height, "image bits do not match its size");
    std::vector<std::uint8_t> coded = packbits(image.bits);
    // Packed bytes are kept only if strictly shorter; on a tie the image stays raw.
    const bool packed = coded.size() < image.bits.size();
    const auto& stored = packed ? coded : image.bits;
    entries.u16(image.width);
    entries.u16(image.height);
    entries.u8(packed ? fmt::images::kEncodingPackBits : fmt::images::kEncodingRaw);
    entries.u8(image.role);
    entries.u16(0);
    // The offset is taken before the data is appended. Since dataStart is a multiple of 4 and each
    // image is padded below, every image starts on a multiple of 4; the length leaves the padding
    // out.
    entries.u32(static_cast<std::uint32_t>(dataStart + data.size()));
    entries.u32(static_cast<std::uint32_t>(stored.size()));
    data.bytes(stored);
    data.align(fmt::kSectionAlignment);
  }
  ByteWriter out;
  out.u16(static_cast<std::uint16_t>(e.images.size()));
  out.u16(0);
  out.bytes(entries.view());
  out.bytes(data.view());
  return out.take();
}

// A piece of text and the position of its first character. Blocks that join a chunk later leave
// its key as it is.
struct TextChunk {
  std::string bytes;
  TextPosition key = 0;
};

// The plain text cut into chunks of at most 2048 bytes, only at character boundaries, never
// holding two documents' text.
std::vector<TextChunk> textChunks(const std::vector<TextBlock>& blocks) {
  std::vector<TextChunk> chunks;
  for (const TextBlock& block : blocks) {
    std::string data = block.text;
    // Line breaks inside a block become spaces, so '\n' marks block ends only. The swap is byte
    // for byte and leaves character counts alone. An empty block still yields its one '\n'.
    std::replace(data.begin(), data.end(), '\n', ' ');
    data.push_back('\n');
    // Two counters run in step: pos in bytes to cut the data, consumed in characters to give a new
    // chunk its key.
    std::uint64_t consumed = 0;
    std::size_t pos = 0;
    while (pos < data.size()) {
      // A full chunk is replaced here, so the room computed below is at least one byte.
      const bool needChunk = chunks.empty() ||
                             positionDocument(chunks.back().key) != positionDocument(block.key) ||
                             chunks.back().bytes.size() >= fmt::text::kMaxChunkBytes;
      if (needChunk) chunks.push_back({{}, block.key + consumed});
      const std::size_t remaining = data.size() - pos;
      // Takes what fits, then backs up to the start of a character; the end of the block always
      // counts as a boundary. With 2047 bytes used and a two-byte character next, n goes from 1 to
      // 0.
      std::size_t n = std::min(fmt::text::kMaxChunkBytes - chunks.back().bytes.size(), remaining);
      while (n > 0 && n < remaining && isContinuation(data[pos + n])) --n;
      if (n == 0) {
        // The next character does not fit in what is left: open an empty chunk and retry from the
        // same pos, now with all 2048 bytes of room. Without the emptiness test, bytes that never
        // reach a boundary would loop forever.
        if (!chunks.back().bytes.empty()) {
          chunks.push_back({{}, block.key + consumed});
          continue;
        }
        // Only bytes that are no UTF-8 can keep a whole chunk from ending at a boundary.
        n = std::min(fmt::text::kMaxChunkBytes, remaining);
      }
      const std::string_view piece(data.data() + pos, n);
      chunks.back().bytes += piece;
      // Counting lead bytes keeps keys right even if a character was split: its later bytes add
      // nothing.
      consumed += characterCount(piece);
      pos += n;
    }
  }
  return chunks;
}

std::vector<std::uint8_t> textSection(const Edition& e) {
  const std::vector<TextChunk> chunks = textChunks(e.text);
  ByteWriter entries;
  ByteWriter data;
  const std::size_t dataStart = fmt::text::kHeaderSize + fmt::text::kEntrySize * chunks.size();
  // One buffer serves all chunks. It has LZ4's worst-case size for 2048 bytes, and no chunk is
  // longer, so output never lacks room.
  std::vector<char> compressed(static_cast<std::size_t>(LZ4_compressBound(fmt::text::kMaxChunkBytes)));
  for (const TextChunk& chunk : chunks) {
    const int length = LZ4_compress_default(chunk.bytes.data(), compressed.data(),
                                            static_cast<int>(chunk.bytes.size()), static_cast<int>(compressed.size()));
    engineAssert(length > 0, "LZ4 could not compress a text chunk");
    // A last line without its '\n' counts too: "ab\ncd" has 2 lines, "ab\n" has 1. Reading back()
    // relies on textChunks leaving no chunk empty.
    const auto lines = static_cast<std::uint32_t>(std::count(chunk.bytes.begin(), chunk.bytes.end(), '\n') +
                                                  (chunk.bytes.back() == '\n' ? 0 : 1));
    entries.u64(chunk.key);
    entries.u32(static_cast<std::uint32_t>(dataStart + data.size()));
    entries.u32(static_cast<std::uint32_t>(length));
    entries.u32(static_cast<std::uint32_t>(chunk.bytes.size()));
    entries.u32(lines);
    data.bytes({reinterpret_cast<const std::uint8_t*>(compressed.data()), static_cast<std::size_t>(length)});
  }
  ByteWriter out;
  out.u32(static_cast<std::uint32_t>(chunks.size()));
  out.bytes(entries.view());
  out.bytes(data.view());
  return out.take();
}

// How long a page's record and its display list are, or why the page can't be written.
struct RecordSize {
  std::size_t record = 0;
  std::size_t list = 0;
};
// Works out the lengths writeRecord will produce, without writing. Any change to the bytes written
// there or in writeDisplayItem must be made here too. Pages refused here never reach the writing
// code, whose narrowing casts depend on that.
std::variant<RecordSize, PackError> measureRecord(const Page& page) {
  if (page.links.size() > fmt::record::kMaxLinkAreas || page.paragraphs.size() > fmt::record::kMaxParagraphs) {
    return PackError{"a page has more than 255 links or paragraphs"};
  }
  std::size_t list = 1;  // the end mark
  for (const DisplayItem& item : page.items) {
    if (const auto* run = std::get_if<TextItem>(&item)) {
      if (run->text.size() > fmt::display::kMaxTextBytes || run->kerning.size() > fmt::display::kMaxKerningPairs) {
        return PackError{"a text run is too long (" + std::to_string(run->text.size()) + " bytes)"};
      }
      // Ten fixed bytes: op, x and y (two each), font, space advance, wide spaces and the two
      // counts. Five bytes of text with one kerning pair take 10 + 5 + 2 = 17.
      list += 10 + run->text.size() + 2 * run->kerning.size();
    } else {
      // What is neither text nor rule is counted as an image, so a new item kind needs its own
      // case here.
      list += std::holds_alternative<RuleItem>(item) ? 8 : 7;
    }
  }
  // A page with 2 links, 3 paragraphs and one 17-byte run is 24 + 24 + 60 + 18 = 126 bytes; an
  // empty page is 25.
  const std::size_t length = fmt::record::kHeaderSize + fmt::record::kLinkAreaSize * page.links.size() +
                             fmt::record::kParagraphSize * page.paragraphs.size() + list;
  // The 4096 limit also keeps the record and list lengths within their uint16 fields.
  if (length > fmt::record::kMaxSize) {
    return PackError{"a page is " + std::to_string(length) + " bytes, more than " +
                     std::to_string(fmt::record::kMaxSize)};
  }
  return RecordSize{length, list};
}

// The lengths of text and kerning each go into one byte; measureRecord has refused runs above 255
// of either.
void writeDisplayItem(ByteWriter& out, const TextItem& run) {
  out.u8(fmt::display::kOpText);
  out.i16(run.x);
  out.i16(run.y);
  out.u8(run.font);
  out.u8(run.spaceAdvance);
  out.u8(run.wideSpaces);
  out.u8(static_cast<std::uint8_t>(run.text.size()));
  out.text(run.text);
  out.u8(static_cast<std::uint8_t>(run.kerning.size()));
  for (const KerningPair& pair : run.kerning) {
    out.u8(pair.offset);
    out.i8(pair.adjustment);
  }
}

void writeDisplayItem(ByteWriter& out, const RuleItem& rule) {
  out.u8(fmt::display::kOpRule);
  out.i16(rule.x);
  out.i16(rule.y);
  out.u16(rule.width);
  out.u8(rule.height);
}

// Writes the image's index in the images section, not its bits; the index is not checked here.
void writeDisplayItem(ByteWriter& out, const ImageItem& image) {
  out.u8(fmt::display::kOpImage);
  out.i16(image.x);
  out.i16(image.y);
  out.u16(image.image);
}

// A record measured by measureRecord.
void writeRecord(ByteWriter& out, const Page& page, const RecordSize& size) {
  out.u16(page.flags);
  out.u16(page.chapter);
  out.u64(page.start);
  out.u64(page.end);
  out.u8(static_cast<std::uint8_t>(page.links.size()));
  out.u8(static_cast<std::uint8_t>(page.paragraphs.size()));
  out.u16(static_cast<std::uint16_t>(size.list));
  for (const PageLink& link : page.links) {
    out.u16(link.x);
    out.u16(link.y);
    out.u16(link.width);
    out.u16(link.height);
    out.u8(link.kind);
    out.u8(0);
    out.u16(link.link);
  }
  for (const PageParagraph& paragraph : page.paragraphs) {
    out.u16(paragraph.y);
    out.u16(paragraph.height);
    out.u64(paragraph.start);
    out.u64(paragraph.end);
  }
  // The overload is picked by the item's type. List order is kept, and the end mark below is the
  // byte measureRecord starts its count with.
  for (const DisplayItem& item : page.items) std::visit([&](const auto& value) { writeDisplayItem(out, value); }, item);
  out.u8(fmt::display::kOpEnd);
}

// Pages measured before any is written, so that the table, the records and the sections
// holding them go straight into the file at their sizes.
struct MeasuredPages {
  // Pointers to the caller's pages, not copies: those pages must stay alive and unmoved until the
  // writing is done. sizes[i] belongs to pages[i].
  std::vector<const Page*> pages;
  std::vector<RecordSize> sizes;
  std::size_t recordBytes = 0;

  // A page that fails is not added, so both lists and recordBytes stay in step.
  std::optional<PackError> add(const Page& page) {
    auto size = measureRecord(page);
    if (auto* error = std::get_if<PackError>(&size)) return std::move(*error);
    pages.push_back(&page);
    sizes.push_back(std::get<RecordSize>(size));
    recordBytes += sizes.back().record;
    return std::nullopt;
  }
  std::size_t tableBytes() const { return fmt::page_table::kEntrySize * pages.size(); }
  // Offsets count from the first record, as a running sum: records of 100, 60 and 80 bytes get 0,
  // 100 and 160. This holds only if writeRecords follows in the same order with nothing between
  // records.
  void writeTable(ByteWriter& out) const {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      out.u32(static_cast<std::uint32_t>(offset));
      out.u16(static_cast<std::uint16_t>(sizes[i].record));
      out.u16(pages[i]->chapter);
      out.u64(pages[i]->start);
      offset += sizes[i].record;
    }
  }
  void writeRecords(ByteWriter& out) const {
    for (std::size_t i = 0; i < pages.size(); ++i) writeRecord(out, *pages[i], sizes[i]);
  }
};

// A layout's pages section (its pages) or notes section (its note groups' pages), measured.
struct LayoutSection {
  const EditionLayout* layout = nullptr;
  bool notes = false;
  MeasuredPages pages;

  // Must equal what write() appends: writePack puts this number in the directory before writing
  // and asserts it afterwards.
  std::size_t size() const {
    const std::size_t head = notes ? fmt::notes::kHeaderSize + fmt::notes::kGroupEntrySize * layout->noteGroups.size()
                                   : fmt::pages::kHeaderSize + fmt::pages::kChapterEntrySize * layout->chapterStarts.size();
    return head + pages.tableBytes() + pages.recordBytes;
  }
  void write(ByteWriter& out) const { notes ? writeNotes(out) : writePages(out); }

 private:
  void writePages(ByteWriter& out) const {
    const std::size_t chapters = layout->chapterStarts.size();
    // The chapter table sits between header and page table. Five chapters put the page table at 32
    // + 20 = 52, and ten pages then put the records at 52 + 160 = 212.
    const std::size_t pageTable = fmt::pages::kHeaderSize + fmt::pages::kChapterEntrySize * chapters;
    out.u8(layout->fontFamily);
    out.u8(layout->sizeStep);
    out.u8(layout->bodySize);
    out.u8(0);
    out.u16(layout->lineHeight);
    out.u16(static_cast<std::uint16_t>(chapters));
    out.u32(static_cast<std::uint32_t>(layout->pages.size()));
    out.u32(static_cast<std::uint32_t>(fmt::pages::kHeaderSize));
    out.u32(static_cast<std::uint32_t>(pageTable));
    out.u32(static_cast<std::uint32_t>(pageTable + pages.tableBytes()));
    out.u32(static_cast<std::uint32_t>(pages.recordBytes));
    out.u32(0);
    for (const std::uint32_t start : layout->chapterStarts) out.u32(start);
    pages.writeTable(out);
    pages.writeRecords(out);
  }
  void writeNotes(ByteWriter& out) const {
    const std::size_t groups = layout->noteGroups.size();
    const std::size_t pageTable = fmt::notes::kHeaderSize + fmt::notes::kGroupEntrySize * groups;
    out.u16(static_cast<std::uint16_t>(groups));
    out.u16(0);
    out.u32(static_cast<std::uint32_t>(pages.pages.size()));
    out.u32(static_cast<std::uint32_t>(fmt::notes::kHeaderSize));
    out.u32(static_cast<std::uint32_t>(pageTable));
    out.u32(static_cast<std::uint32_t>(pageTable + pages.tableBytes()));
    out.u32(static_cast<std::uint32_t>(pages.recordBytes));
    // Each group's first page is the number of pages in the groups before it. Groups of 2, 0 and 3
    // pages start at 0, 2 and 2; an empty group shares its start with the next and has count 0.
    std::uint32_t first = 0;
    for (const auto& group : layout->noteGroups) {
      out.u32(first);
      out.u16(static_cast<std::uint16_t>(group.size()));
      out.u16(0);
      first += static_cast<std::uint32_t>(group.size());
    }
    pages.writeTable(out);
    pages.writeRecords(out);
  }
};

// Stops at the first page that can't be written. Note pages are flattened group by group, the
// order writeNotes assumes when it numbers each group's first page. The result points into
// `layout`, which must outlive it.
std::variant<LayoutSection, PackError> measureLayout(const EditionLayout& layout, bool notes) {
  LayoutSection section{&layout, notes, {}};
  if (notes) {
    for (const auto& group : layout.noteGroups) {
      for (const Page& page : group) {
        if (auto error = section.pages.add(page)) return std::move(*error);
      }
    }
  } else {
    section.pages.pages.reserve(layout.pages.size());
    section.pages.sizes.reserve(layout.pages.size());
    for (const Page& page : layout.pages) {
      if (auto error = section.pages.add(page)) return std::move(*error);
    }
  }
  return section;
}

// Lists body pages by start position; pages with equal starts are ordered by index, as pairs
// compare their second part on a tie. The index stored is the page's place in the layout, not in
// the sorted list.
std::vector<std::uint8_t> anchorSection(const EditionLayout& layout) {
  std::vector<std::pair<TextPosition, std::uint32_t>> anchors;
  anchors.reserve(layout.pages.size());
  for (std::size_t i = 0; i < layout.pages.size(); ++i) {
    anchors.emplace_back(layout.pages[i].start, static_cast<std::uint32_t>(i));
  }
  std::sort(anchors.begin(), anchors.end());
  ByteWriter out;
  out.u32(static_cast<std::uint32_t>(anchors.size()));
  for (const auto& [start, index] : anchors) {
    out.u64(start);
    out.u32(index);
  }
  return out.take();
}

}  // namespace

// Encodes a single page exactly as writePack does inside a pages section, under the same limits.
std::variant<std::vector<std::uint8_t>, PackError> encodePage(const Page& page) {
  auto size = measureRecord(page);
  if (auto* error = std::get_if<PackError>(&size)) return std::move(*error);
  ByteWriter out;
  out.reserve(std::get<RecordSize>(size).record);
  writeRecord(out, page, std::get<RecordSize>(size));
  return out.take();
}

// Table offsets count from the first byte of the returned records, so the two buffers belong
// together. One page that can't be written fails the whole call; no pages give two empty buffers.
std::variant<EncodedPages, PackError> encodePages(std::span<const Page> pages) {
  MeasuredPages measured;
  for (const Page& page : pages) {
    if (auto error = measured.add(page)) return std::move(*error);
  }
  ByteWriter table, records;
  measured.writeTable(table);
  records.reserve(measured.recordBytes);
  measured.writeRecords(records);
  return EncodedPages{table.take(), records.take()};
}

// A wrong layout count or an unwritable page comes back as a PackError; the other preconditions
// are asserted.
std::variant<std::vector<std::uint8_t>, PackError> writePack(const Edition& edition) {
  // Checked first because the code below indexes the layouts up to kLayoutCount.
  if (edition.layouts.size() != fmt::kLayoutCount) return PackError{layoutCountMessage(edition.layouts.size())};
  // Counts the format keeps in 16 bits; a larger list would be written truncated.
  constexpr std::size_t kMax16 = 0xFFFF;
  engineAssert(edition.contents.size() <= kMax16 && edition.chapters.size() <= kMax16 &&
                   edition.images.size() <= kMax16,
               "more contents entries, chapters or images than a pack counts");
  // The catalog states chapters and notes once for the whole edition, so each layout must have one
  // start per chapter and one group per note, even an empty one.
  for (const EditionLayout& layout : edition.layouts) {
    engineAssert(layout.chapterStarts.size() == edition.chapters.size(), "chapter starts differ from chapters");
    engineAssert(layout.noteGroups.size() == edition.noteCount, "note groups differ from the note count");
    for (const auto& group : layout.noteGroups) engineAssert(group.size() <= kMax16, "a note has too many pages");
  }

  // The small sections are built apart; the layouts' pages are measured, then written straight
  // into the file, which is taken once at its full size.
  struct Planned {
    // Holds either finished bytes or a measured layout section to be written later; size() covers
    // both.
    std::uint32_t tag = 0;
    std::vector<std::uint8_t> bytes;
    std::optional<LayoutSection> layout;
    std::size_t size() const { return layout ? layout->size() : bytes.size(); }
  };
  std::vector<Planned> sections;
  // The catalog has to stay first: that is what places it at byte 512.
  sections.push_back({fmt::kTagCatalog, catalogSection(edition), {}});
  sections.push_back({fmt::kTagNavigation, navigationSection(edition), {}});
  sections.push_back({fmt::kTagLinks, linkSection(edition), {}});
  // Images and text get no section at all when the edition has none.
  if (!edition.images.empty()) sections.push_back({fmt::kTagImages, imageSection(edition), {}});
  if (!edition.text.empty()) sections.push_back({fmt::kTagText, textSection(edition), {}});
  for (unsigned i = 0; i < fmt::kLayoutCount; ++i) {
    const EditionLayout& layout = edition.layouts[i];
    for (const bool notes : {false, true}) {
      auto measured = measureLayout(layout, notes);
      if (auto* error = std::get_if<PackError>(&measured)) return std::move(*error);
      sections.push_back({notes ? fmt::notesTag(i) : fmt::pagesTag(i), {}, std::get<LayoutSection>(std::move(measured))});
    }
    sections.push_back({fmt::anchorsTag(i), anchorSection(layout), {}});
  }
  engineAssert(sections.size() <= fmt::kMaxSections, "more sections than the directory holds");

  std::size_t total = fmt::kFirstSectionOffset;
  // Rounds each section up to 4, so 10 bytes count as 12. The sum only reserves memory; the header
  // takes its file size from the bytes written.
  for (const Planned& section : sections) total += (section.size() + 3) / 4 * 4;
  ByteWriter out;
  out.reserve(total);
  // Holds the place of header and directory, which makes out.size() an absolute file offset from
  // here on.
  out.zeros(fmt::kFirstSectionOffset);
  ByteWriter directory;
  for (const Planned& section : sections) {
    // Aligning must come before the offset is recorded, or the entry would point at the padding.
    // The recorded length leaves padding out.
    out.align(fmt::kSectionAlignment);
    directory.u32(section.tag);
    directory.u32(static_cast<std::uint32_t>(out.size()));
    directory.u32(static_cast<std::uint32_t>(section.size()));
    if (section.layout) {
      const std::size_t before = out.size();
      section.layout->write(out);
      // Catches size() and write() drifting apart, which would leave a wrong length in the
      // directory.
      engineAssert(out.size() - before == section.size(), "a layout section's size differs from its measure");
    } else {
      out.bytes(section.bytes);
    }
  }
  // The header's file size includes this last padding, so it has to be added before the header is
  // built.
  out.align(fmt::kSectionAlignment);

  ByteWriter head;
  // Fields are appended in the order of the header offsets and must fill exactly 64 bytes, source
  // hash included, since the directory follows directly.
  head.bytes({reinterpret_cast<const std::uint8_t*>(fmt::kMagic), sizeof fmt::kMagic});
  head.u16(fmt::kFormatVersion);
  head.u16(static_cast<std::uint16_t>((edition.coverIcon ? fmt::kFlagCoverIcon : 0) |
                                      (edition.text.empty() ? 0 : fmt::kFlagHasText)));
  head.u16(edition.screenFamily);
  head.u16(edition.screenWidth);
  head.u16(edition.screenHeight);
  head.u16(edition.fontSetRevision);
  head.u32(edition.formatVersion);
  head.bytes(edition.sourceHash);
  head.u16(static_cast<std::uint16_t>(sections.size()));
  head.u16(fmt::kLayoutCount);
  head.u32(static_cast<std::uint32_t>(out.size()));
  head.u32(0);  // CRC, below
  head.bytes(directory.view());

  std::vector<std::uint8_t> file = out.take();
  // Overwrites the zeros kept at the front; even 37 directory entries end at byte 508, before the
  // catalog.
  std::copy(head.view().begin(), head.view().end(), file.begin());
  // Needs the directory in place, as the sum runs from byte 64 to the end. The CRC field at byte
  // 60 lies outside that range, so filling it in does not change the sum.
  const std::uint32_t crc = crc32(std::span<const std::uint8_t>(file).subspan(fmt::kCrcStart));
  put32(file, fmt::header::kCrc, crc);
  return file;
}

}  // namespace vesk::engine
