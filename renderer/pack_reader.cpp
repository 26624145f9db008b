/*
 * Opens a pack through a Source and answers queries about its pages, notes, links, chapters and
 * images. Opening reads the head once, checks it, then walks the directory and verifies the
 * sections, turning offsets relative to a section into absolute places kept in the reader. Later
 * queries first require an open pack, bound their index by the counts found then, and read just
 * the entry they need. Body and note pages share one page buffer, so each page read overwrites the
 * bytes an earlier PageView points into.
 */
#include "renderer/pack_reader.h"

#include <cstring>

#include "base/little_endian.h"

namespace vesk {
namespace {

namespace h = pack::header;
namespace cat = pack::catalog;
namespace rec = pack::record;
namespace nav = pack::navigation;
namespace lnk = pack::links;
namespace img = pack::images;
namespace pag = pack::pages;
namespace nts = pack::notes;

// Open reads this much at once: the header, the directory and the catalog.
constexpr std::uint32_t kHeadSize = pack::kFirstSectionOffset + cat::kSize;
constexpr std::uint32_t kCatalogOffset = pack::kFirstSectionOffset;
constexpr std::uint32_t kPageEntrySize = pack::page_table::kEntrySize;
constexpr std::uint32_t kRecordHeaderSize = rec::kHeaderSize;
constexpr std::uint32_t kLinkAreaSize = rec::kLinkAreaSize;
constexpr std::uint32_t kParagraphSize = rec::kParagraphSize;
constexpr std::uint32_t kAnchorSize = pack::anchors::kEntrySize;

// Copies a fixed-width text field up to its first zero byte or its width, then terminates.
// The destination holds capacity bytes, the last kept for the terminator.
void copyText(char* destination, std::uint32_t capacity, const std::uint8_t* field, std::uint32_t width) {
  std::uint32_t n = 0;
  while (n < width && n + 1 < capacity && field[n] != 0) {
    destination[n] = static_cast<char>(field[n]);
    ++n;
  }
  destination[n] = '\0';
}

// True when the range [offset, offset + length) lies inside [0, limit); never overflows.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
  return offset <= limit && length <= limit - offset;
}

bool tagIs(const std::uint8_t* entry, std::uint32_t tag) { return loadLE32(entry + pack::directory::kTag) == tag; }

}  // namespace

// The head must hold kHeadSize bytes. The catalog is cleared first, so a refusal leaves default
// values and nothing from an earlier pack. The magic is not looked at here; PackReader::check
// compares it before calling.
bool readPackHeader(const std::uint8_t* head, std::uint32_t sourceSize, PackCatalog& catalog) {
  catalog = PackCatalog{};
  const std::uint16_t version = loadLE16(head + h::kVersion);
  if (version != pack::kFormatVersion && version != pack::kFormatVersion3) return false;
  // The sizes must be equal, so a truncated pack and one with bytes appended are both refused.
  if (sourceSize < kHeadSize || loadLE32(head + h::kFileSize) != sourceSize) return false;

  catalog.screenFamily = loadLE16(head + h::kScreenFamily);
  catalog.fontSetRevision = loadLE16(head + h::kFontSetRevision);
  std::memcpy(catalog.sourceHash, head + h::kSourceHash, sizeof catalog.sourceHash);

  const std::uint8_t* c = head + kCatalogOffset;
  copyText(catalog.editionId, sizeof catalog.editionId, c + cat::kEditionId, cat::kEditionIdSize);
  copyText(catalog.title, sizeof catalog.title, c + cat::kTitle, cat::kTitleSize);
  copyText(catalog.sortTitle, sizeof catalog.sortTitle, c + cat::kSortTitle, cat::kSortTitleSize);
  copyText(catalog.authors, sizeof catalog.authors, c + cat::kAuthors, cat::kAuthorsSize);
  copyText(catalog.sortAuthor, sizeof catalog.sortAuthor, c + cat::kSortAuthor, cat::kSortAuthorSize);
  copyText(catalog.language, sizeof catalog.language, c + cat::kLanguage, cat::kLanguageSize);
  catalog.coverIcon = loadLE16(c + cat::kCoverIcon);
  catalog.contentsCount = loadLE16(c + cat::kContentsCount);
  catalog.chapterCount = loadLE16(c + cat::kChapterCount);
  catalog.noteCount = loadLE16(c + cat::kNoteCount);
  // Copies every record the catalog has room for, whatever the version; the reader's layoutCount_
  // decides which of them stand for layouts.
  for (std::uint32_t i = 0; i < kMaxLayouts; ++i) {
    const std::uint8_t* r = c + cat::kLayoutRecords + cat::kLayoutRecordSize * i;
    catalog.layouts[i] = CatalogLayout{r[cat::kRecordFontFamily], r[cat::kRecordSizeStep], r[cat::kRecordBodySize],
                                       loadLE32(r + cat::kRecordPageCount)};
  }
  catalog.characterCount = loadLE32(c + cat::kCharacterCount);
  catalog.footerStyle = c[cat::kFooterStyle];
  std::memcpy(catalog.margins, c + cat::kMargins, 4);
  // The field holds the index plus 1; 0 (none) becomes 0xFFFF.
  catalog.coverThumbnail = static_cast<std::uint16_t>(loadLE16(c + cat::kCoverThumbnail) - 1);
  return true;
}

// The page buffer is left as it is: with status_ back at kPackNothingOpen, the page queries refuse
// before reaching it.
void PackReader::reset() {
  source_ = nullptr;
  status_ = kPackNothingOpen;
  catalog_ = PackCatalog{};
  layoutCount_ = 0;
  navi_ = link_ = imgs_ = text_ = naviPool_ = linkPool_ = SectionPlace{};
  linkCount_ = imageCount_ = textChunkCount_ = 0;
  for (auto& layout : layouts_) layout = ReaderLayout{};
}

// Resetting first keeps the places and counts of an earlier pack from mixing with the new one's. A
// null source leaves the reader in that reset state.
PackStatus PackReader::open(Source* source, std::uint16_t fontSetRevision, std::uint16_t screenFamily) {
  reset();
  if (source == nullptr) return status_;
  source_ = source;
  status_ = check(fontSetRevision, screenFamily);
  if (status_ != kPackOpen) {
    // A failed open answers no query; keep only the status.
    const PackStatus failed = status_;
    reset();
    // The refused source is put back so that source() still names it, while the places and counts
    // found before the failure are gone.
    source_ = source;
    status_ = failed;
  }
  return status_;
}

// The order of the tests decides which status a caller sees: a pack for another screen family is
// reported as that even when its sections are damaged too, because they are examined last.
PackStatus PackReader::check(std::uint16_t fontSetRevision, std::uint16_t screenFamily) {
  std::uint8_t head[kHeadSize];
  const std::uint32_t size = source_->size();
  // The size is tested before the read, and the magic only after a read that succeeded, so head is
  // never compared while unset.
  if (size < kHeadSize || !source_->read(0, head, kHeadSize) ||
      std::memcmp(head + h::kMagic, pack::kMagic, sizeof pack::kMagic) != 0) {
    return kPackNotAPack;
  }
  // readPackHeader also refuses other versions, but with a plain false; testing here first gives
  // them a status of their own instead of kPackDamaged.
  const std::uint16_t version = loadLE16(head + h::kVersion);
  if (version != pack::kFormatVersion && version != pack::kFormatVersion3) return kPackBadVersion;
  const std::uint32_t layouts = version == pack::kFormatVersion ? pack::kLayoutCount : pack::kLayoutCountV3;
  if (!readPackHeader(head, size, catalog_)) return kPackDamaged;
  // Older font sets are accepted: a caller at revision 5 opens packs of revision 5 or below and
  // refuses 6.
  if (catalog_.fontSetRevision > fontSetRevision) return kPackNewerFontSet;
  if (screenFamily != 0 && catalog_.screenFamily != screenFamily) return kPackOtherFamily;

  const std::uint16_t entries = loadLE16(head + h::kSectionCount);
  // The section count is bounded before readDirectory uses it to step through head, a buffer of
  // fixed size on the stack.
  if (entries < 1 || entries > pack::kMaxSections || loadLE16(head + h::kLayoutCount) != layouts) return kPackDamaged;
  // Must be set before readDirectory, which matches the tags of this many layouts.
  layoutCount_ = layouts;
  LayoutPlaces places[kMaxLayouts];
  if (!readDirectory(head, places)) return kPackDamaged;
  if (!checkNaviAndLink()) return kPackDamaged;

  // Images are optional. Without the section imageCount_ stays 0, and imageEntry then refuses
  // every index.
  if (imgs_.offset != 0) {
    std::uint8_t count[2];
    if (imgs_.length < img::kHeaderSize || !source_->read(imgs_.offset, count, 2)) return kPackDamaged;
    imageCount_ = loadLE16(count);
    // The product is taken in 64 bits so a large count cannot wrap, and the length test above
    // keeps the subtraction from going below 0.
    if (std::uint64_t{img::kEntrySize} * imageCount_ > imgs_.length - img::kHeaderSize) return kPackDamaged;
  }
  // Comes after the image count is known. In a pack without images, any cover icon other than
  // kNoImage counts as damage.
  if (catalog_.coverIcon != kNoImage && catalog_.coverIcon >= imageCount_) return kPackDamaged;

  if (text_.offset != 0) {
    if (text_.length < pack::text::kHeaderSize || !readU32(text_.offset, textChunkCount_)) return kPackDamaged;
    if (std::uint64_t{pack::text::kEntrySize} * textChunkCount_ > text_.length - pack::text::kHeaderSize) {
      return kPackDamaged;
    }
  }
  for (std::uint32_t n = 0; n < layoutCount_; ++n) {
    if (!checkLayout(n, places[n])) return kPackDamaged;
  }
  return kPackOpen;
}

// Collects the place of each known section. Sections with an unknown tag are passed over, yet
// their range must still lie in the pack and overlap no other. When a tag appears twice, the later
// entry is kept.
bool PackReader::readDirectory(const std::uint8_t* head, LayoutPlaces* places) {
  const std::uint16_t entries = loadLE16(head + h::kSectionCount);
  const std::uint32_t size = source_->size();
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint8_t* e = head + pack::kDirectoryOffset + pack::kDirectoryEntrySize * i;
    const std::uint32_t offset = loadLE32(e + pack::directory::kOffset);
    const std::uint32_t length = loadLE32(e + pack::directory::kLength);
    // No section may reach into the header or directory. This also leaves offset 0 free to mean
    // that a section is absent.
    if (offset < kCatalogOffset || !inside(offset, length, size)) return false;
    for (std::uint32_t j = 0; j < i; ++j) {
      const std::uint8_t* o = head + pack::kDirectoryOffset + pack::kDirectoryEntrySize * j;
      const std::uint64_t otherStart = loadLE32(o + pack::directory::kOffset);
      const std::uint64_t otherEnd = otherStart + loadLE32(o + pack::directory::kLength);
      // Ranges are half open, so sections may touch: 100 to 200 followed by 200 to 300 passes,
      // while a start at 199 is refused. The ends are summed in 64 bits because two 32-bit values
      // can exceed 32 bits.
      if (offset < otherEnd && otherStart < std::uint64_t{offset} + length) return false;
    }
    // The catalog was already read from its fixed place in head, so the first entry has to
    // describe exactly that place.
    if (i == 0 && (!tagIs(e, pack::kTagCatalog) || offset != kCatalogOffset || length != cat::kSize)) return false;

    const SectionPlace place{offset, length};
    if (tagIs(e, pack::kTagNavigation)) navi_ = place;
    else if (tagIs(e, pack::kTagLinks)) link_ = place;
    else if (tagIs(e, pack::kTagImages)) imgs_ = place;
    else if (tagIs(e, pack::kTagText)) text_ = place;
    // Only the layouts this version has are looked for; a section tagged for a higher layout is
    // treated like an unknown one.
    for (std::uint32_t n = 0; n < layoutCount_; ++n) {
      if (tagIs(e, pack::pagesTag(n))) places[n].pages = place;
      else if (tagIs(e, pack::notesTag(n))) places[n].notes = place;
      else if (tagIs(e, pack::anchorsTag(n))) places[n].anchors = place;
    }
  }
  return true;
}

// Both sections are required, even when they hold no entries. Each is laid out as a header, its
// entries and then a string pool, and the pools are kept as absolute places.
bool PackReader::checkNaviAndLink() {
  std::uint8_t n[nav::kHeaderSize];
  if (navi_.offset == 0 || navi_.length < nav::kHeaderSize || !source_->read(navi_.offset, n, sizeof n)) return false;
  {
    const std::uint32_t poolOffset = loadLE32(n + nav::kPoolOffset);
    const std::uint32_t poolLength = loadLE32(n + nav::kPoolLength);
    // chapterEntry computes its address from the catalog's counts, so the section's own counts
    // have to agree with them.
    if (loadLE16(n + nav::kContentsCount) != catalog_.contentsCount ||
        loadLE16(n + nav::kChapterCount) != catalog_.chapterCount) {
      return false;
    }
    if (poolOffset < nav::kHeaderSize || !inside(poolOffset, poolLength, navi_.length)) return false;
    const std::uint64_t entries = std::uint64_t{nav::kContentsEntrySize} * catalog_.contentsCount +
                                  std::uint64_t{nav::kChapterEntrySize} * catalog_.chapterCount;
    // Contents and chapter entries together must end before the pool begins. The test above
    // ensures poolOffset is not below the header size, so the subtraction cannot wrap.
    if (entries > poolOffset - nav::kHeaderSize) return false;
    naviPool_ = SectionPlace{navi_.offset + poolOffset, poolLength};
  }
  std::uint8_t l[lnk::kHeaderSize];
  if (link_.offset == 0 || link_.length < lnk::kHeaderSize || !source_->read(link_.offset, l, sizeof l)) return false;
  const std::uint32_t links = loadLE32(l + lnk::kCount);
  const std::uint32_t poolOffset = loadLE32(l + lnk::kPoolOffset);
  const std::uint32_t poolLength = loadLE32(l + lnk::kPoolLength);
  if (poolOffset < lnk::kHeaderSize || !inside(poolOffset, poolLength, link_.length)) return false;
  if (std::uint64_t{lnk::kEntrySize} * links > poolOffset - lnk::kHeaderSize) return false;
  linkPool_ = SectionPlace{link_.offset + poolOffset, poolLength};
  // Kept for pageRecord, which refuses a page whose link areas name a link at or past this count.
  linkCount_ = links;
  return true;
}

// Fills layouts_[index] from the layout's three sections, all of them required. Values are stored
// as they pass, so a failure can leave the entry half filled; open then resets it.
bool PackReader::checkLayout(std::uint32_t index, const LayoutPlaces& places) {
  const SectionPlace pages = places.pages, notes = places.notes, anchors = places.anchors;
  if (pages.offset == 0 || notes.offset == 0 || anchors.offset == 0) return false;
  ReaderLayout& layout = layouts_[index];
  const CatalogLayout& record = catalog_.layouts[index];

  std::uint8_t p[pag::kHeaderSize];
  if (pages.length < pag::kHeaderSize || !source_->read(pages.offset, p, sizeof p)) return false;
  // Ties the section to its catalog record, so pages set in another font or size cannot stand in
  // for this layout.
  if (p[pag::kFontFamily] != record.fontFamily || p[pag::kSizeStep] != record.sizeStep) return false;
  layout.chapterCount = loadLE16(p + pag::kChapterCount);
  layout.pageCount = loadLE32(p + pag::kPageCount);
  // At least one page is required, which makes page 0 a valid fallback for findPage and
  // chapterStart.
  if (layout.pageCount != record.pageCount || layout.pageCount == 0) return false;
  if (layout.chapterCount != catalog_.chapterCount) return false;
  const std::uint32_t chapterTable = loadLE32(p + pag::kChapterTableOffset);
  const std::uint32_t pageTable = loadLE32(p + pag::kPageTableOffset);
  const std::uint32_t recordData = loadLE32(p + pag::kRecordDataOffset);
  const std::uint32_t recordDataLength = loadLE32(p + pag::kRecordDataLength);
  // Table sizes are multiplied in 64 bits before the range test. Only the record area as a whole
  // is checked here; each record's own range is checked when its page is read.
  if (!inside(chapterTable, std::uint64_t{pag::kChapterEntrySize} * layout.chapterCount, pages.length) ||
      !inside(pageTable, std::uint64_t{kPageEntrySize} * layout.pageCount, pages.length) ||
      !inside(recordData, recordDataLength, pages.length)) {
    return false;
  }
  // These sums fit in 32 bits: each table was just shown to lie in its section, and readDirectory
  // showed the section to lie in the pack.
  layout.chapterTable = pages.offset + chapterTable;
  layout.pageTable = pages.offset + pageTable;
  layout.recordData = pages.offset + recordData;
  layout.recordDataLength = recordDataLength;

  std::uint8_t n[nts::kHeaderSize];
  if (notes.length < nts::kHeaderSize || !source_->read(notes.offset, n, sizeof n)) return false;
  layout.noteGroupCount = loadLE16(n + nts::kGroupCount);
  layout.notePageCount = loadLE32(n + nts::kPageCount);
  // There is one group for each note of the catalog, which lets noteGroup use the note's number as
  // the group's index. Unlike body pages, note pages may number zero.
  if (layout.noteGroupCount != catalog_.noteCount) return false;
  const std::uint32_t groupTable = loadLE32(n + nts::kGroupTableOffset);
  const std::uint32_t notePageTable = loadLE32(n + nts::kPageTableOffset);
  const std::uint32_t noteRecordData = loadLE32(n + nts::kRecordDataOffset);
  const std::uint32_t noteRecordDataLength = loadLE32(n + nts::kRecordDataLength);
  if (!inside(groupTable, std::uint64_t{nts::kGroupEntrySize} * layout.noteGroupCount, notes.length) ||
      !inside(notePageTable, std::uint64_t{kPageEntrySize} * layout.notePageCount, notes.length) ||
      !inside(noteRecordData, noteRecordDataLength, notes.length)) {
    return false;
  }
  layout.groupTable = notes.offset + groupTable;
  layout.notePageTable = notes.offset + notePageTable;
  layout.noteRecordData = notes.offset + noteRecordData;
  layout.noteRecordDataLength = noteRecordDataLength;

  const std::uint32_t header = pack::anchors::kHeaderSize;
  if (anchors.length < header || !readU32(anchors.offset, layout.anchorCount)) return false;
  // Only the room for the anchors is checked, not their order; findPage relies on them rising by
  // position.
  if (std::uint64_t{kAnchorSize} * layout.anchorCount > anchors.length - header) return false;
  layout.anchors = anchors.offset + header;
  return true;
}

const ReaderLayout* PackReader::layout(std::int32_t index) const {
  // The sign is tested before the cast, since a negative index would become a huge unsigned one.
  // Callers treat the null result as both a missing layout and a closed reader.
  if (status_ != kPackOpen || index < 0 || static_cast<std::uint32_t>(index) >= layoutCount_) return nullptr;
  return &layouts_[index];
}

bool PackReader::readU32(std::uint32_t offset, std::uint32_t& value) {
  std::uint8_t b[4];
  if (source_ == nullptr || !source_->read(offset, b, 4)) return false;
  value = loadLE32(b);
  return true;
}

// Body and note pages have the same record format, so this and notePage differ only in the tables
// they hand to pageRecord.
bool PackReader::bodyPage(std::int32_t index, std::uint32_t page, PageView& view) {
  const ReaderLayout* l = layout(index);
  return l != nullptr &&
         pageRecord(l->pageTable, l->recordData, l->recordDataLength, l->pageCount, page, view);
}

bool PackReader::notePage(std::int32_t index, std::uint32_t page, PageView& view) {
  const ReaderLayout* l = layout(index);
  return l != nullptr &&
         pageRecord(l->notePageTable, l->noteRecordData, l->noteRecordDataLength, l->notePageCount, page, view);
}

// Finds the page's table entry, reads its record into the shared buffer and checks it before
// filling the view. On failure the view keeps its old values, but if the record had already been
// read, its pointers now lead to the new bytes.
bool PackReader::pageRecord(std::uint32_t pageTable, std::uint32_t recordData, std::uint32_t recordDataLength,
                            std::uint32_t pageCount, std::uint32_t page, PageView& view) {
  if (status_ != kPackOpen || page >= pageCount) return false;
  std::uint8_t entry[kPageEntrySize];
  if (!source_->read(pageTable + kPageEntrySize * page, entry, kPageEntrySize)) return false;
  const std::uint32_t offset = loadLE32(entry + pack::page_table::kRecordOffset);
  const std::uint32_t length = loadLE16(entry + pack::page_table::kRecordLength);
  // The lower bound ensures the header fields come from this record and not from bytes a previous
  // page left behind; the upper bound must hold before the read, as the buffer has no room for
  // more.
  if (length < kRecordHeaderSize || length > kPageBufferSize) return false;
  if (!inside(offset, length, recordDataLength)) return false;
  if (!source_->read(recordData + offset, pageBuffer_, length)) return false;

  const std::uint8_t* r = pageBuffer_;
  const std::uint32_t links = r[rec::kLinkCount];
  const std::uint32_t paragraphs = r[rec::kParagraphCount];
  const std::uint32_t listLength = loadLE16(r + rec::kDisplayListLength);
  if (listLength < 1) return false;
  // The parts must fill the record exactly. Two link areas of 12 bytes, three paragraphs of 20 and
  // a display list of 50 need 24 + 60 + 50 = 134 bytes after the header; one more or less is
  // refused.
  if (kRecordHeaderSize + kLinkAreaSize * links + kParagraphSize * paragraphs + listLength != length) return false;
  // The display list comes last and has at least one byte, so this requires the list itself to end
  // in a zero.
  if (r[length - 1] != 0) return false;
  const std::uint8_t* areas = r + kRecordHeaderSize;
  for (std::uint32_t i = 0; i < links; ++i) {
    // Byte 10 of an area holds its link number, the same field linkArea returns, so a link taken
    // from an accepted page is below linkCount_.
    if (loadLE16(areas + kLinkAreaSize * i + 10) >= linkCount_) return false;
  }

  view.flags = loadLE16(r + rec::kFlags);
  view.chapter = loadLE16(r + rec::kChapter);
  view.start = loadLE64(r + rec::kStart);
  view.end = loadLE64(r + rec::kEnd);
  view.linkAreaCount = static_cast<std::uint8_t>(links);
  view.paragraphCount = static_cast<std::uint8_t>(paragraphs);
  view.displayListLength = static_cast<std::uint16_t>(listLength);
  // The three pointers follow the order of the record: link areas, paragraphs, display list. They
  // own nothing and point into pageBuffer_.
  view.linkAreas = areas;
  view.paragraphs = areas + kLinkAreaSize * links;
  view.displayList = view.paragraphs + kParagraphSize * paragraphs;
  return true;
}

// Works from the view alone without touching the source, so it must run before another page is
// read into the buffer.
bool PackReader::linkArea(const PageView& view, std::uint32_t index, LinkArea& area) {
  if (index >= view.linkAreaCount || view.linkAreas == nullptr) return false;
  const std::uint8_t* a = view.linkAreas + kLinkAreaSize * index;
  area = LinkArea{loadLE16(a), loadLE16(a + 2), loadLE16(a + 4), loadLE16(a + 6), a[8], loadLE16(a + 10)};
  return true;
}

// Gives the note's pages in the numbering notePage takes, which runs across the groups. The
// outputs are written only on success.
bool PackReader::noteGroup(std::int32_t index, std::uint32_t note, std::uint32_t& firstPage,
                           std::uint32_t& pageCount) {
  const ReaderLayout* l = layout(index);
  if (l == nullptr || note >= l->noteGroupCount) return false;
  std::uint8_t g[8];
  if (!source_->read(l->groupTable + 8 * note, g, 8)) return false;
  const std::uint32_t first = loadLE32(g);
  const std::uint32_t count = loadLE16(g + 4);
  // Summed in 64 bits so a large first page cannot wrap. With 10 note pages, a group of 3 starting
  // at page 8 would end at 11 and is refused.
  if (std::uint64_t{first} + count > l->notePageCount) return false;
  firstPage = first;
  pageCount = count;
  return true;
}

// Binary search for the last anchor at or before the position. With anchors at 0, 100 and 200
// leading to pages 0, 3 and 5, position 150 first meets 100 and keeps page 3, then meets 200 and
// stops with page 3.
std::uint32_t PackReader::findPage(std::int32_t index, std::uint64_t position) {
  const ReaderLayout* l = layout(index);
  if (l == nullptr) return 0;
  std::uint32_t lo = 0, hi = l->anchorCount;
  std::uint32_t found = 0;
  bool any = false;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    std::uint8_t a[kAnchorSize];
    if (!source_->read(l->anchors + kAnchorSize * mid, a, kAnchorSize)) return 0;
    if (loadLE64(a) <= position) {
      found = loadLE32(a + 8);
      any = true;
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // A position before the first anchor, or an anchor naming a page the layout lacks, falls back to
  // page 0.
  return any && found < l->pageCount ? found : 0;
}

// Returns 0 for a missing layout or chapter, a failed read or a start past the last page, so 0
// does not tell a failure from a chapter that opens the book.
std::uint32_t PackReader::chapterStart(std::int32_t index, std::uint32_t chapter) {
  const ReaderLayout* l = layout(index);
  std::uint32_t start = 0;
  if (l == nullptr || chapter >= l->chapterCount || !readU32(l->chapterTable + 4 * chapter, start)) return 0;
  return start < l->pageCount ? start : 0;
}

// Counts from the chapter's start to the next one's, or to the end of the layout for the last.
// With starts 0, 4 and 9 in 12 pages, chapter 1 has 5 pages and chapter 2 has 3.
std::uint32_t PackReader::chapterPages(std::int32_t index, std::uint32_t chapter) {
  const ReaderLayout* l = layout(index);
  if (l == nullptr) return 1;
  // Widening before the + 1 keeps the largest chapter number from wrapping to 0. The signed type
  // lets the difference below go negative when starts are out of order.
  const std::int64_t next = std::uint64_t{chapter} + 1 < l->chapterCount ? chapterStart(index, chapter + 1)
                                                                          : std::int64_t{l->pageCount};
  const std::int64_t pages = next - chapterStart(index, chapter);
  // Two chapters starting on the same page give 0, reported as 1 so that a caller always gets a
  // positive count.
  return pages > 0 ? static_cast<std::uint32_t>(pages) : 1;
}

bool PackReader::chapterEntry(std::uint32_t chapter, std::uint64_t& start, std::uint32_t& titleOffset) {
  if (status_ != kPackOpen || chapter >= catalog_.chapterCount) return false;
  std::uint8_t c[nav::kChapterEntrySize];
  // Chapter entries follow all the contents entries. checkNaviAndLink proved that both tables fit
  // before the pool, so a chapter below the count stays inside the section.
  const std::uint32_t at = navi_.offset + nav::kHeaderSize + nav::kContentsEntrySize * catalog_.contentsCount +
                           nav::kChapterEntrySize * chapter;
  if (!source_->read(at, c, sizeof c)) return false;
  start = loadLE64(c);
  titleOffset = loadLE32(c + 8);
  return true;
}

// Copies a string from a pool, cut to fit the buffer. When it returns false with a usable buffer,
// the buffer holds an empty string; when true, the text is terminated.
bool PackReader::poolString(std::uint32_t poolOffset, std::uint32_t poolLength, std::uint32_t stringOffset,
                            char* buffer, std::uint32_t bufferSize) {
  if (buffer == nullptr || bufferSize < 1) return false;
  buffer[0] = '\0';
  if (status_ != kPackOpen || stringOffset >= poolLength) return false;
  std::uint32_t n = bufferSize - 1;
  // Never reads past the pool, so a string at its end without a zero byte simply stops there.
  if (poolLength - stringOffset < n) n = poolLength - stringOffset;
  if (!source_->read(poolOffset + stringOffset, buffer, n)) {
    buffer[0] = '\0';
    return false;
  }
  const void* zero = std::memchr(buffer, 0, n);
  // With a buffer of one byte n is 0, and this test keeps n - 1 from wrapping; the result is then
  // an empty string.
  if (zero == nullptr && n > 0) {
    // Cut before a character the buffer could not hold whole.
    const auto* b = reinterpret_cast<const std::uint8_t*>(buffer);
    // Steps back over UTF-8 continuation bytes to the last character's first byte, whose value
    // tells the full length. For bytes 6E C3 A9 and a buffer of 3, n is 2 and lead is 1; the
    // character needs 2 bytes, 1 + 2 > 2, so n becomes 1 and only 6E stays.
    std::uint32_t lead = n - 1;
    while (lead > 0 && (b[lead] & 0xC0) == 0x80) --lead;
    const std::uint32_t need = b[lead] >= 0xF0 ? 4 : b[lead] >= 0xE0 ? 3 : b[lead] >= 0xC0 ? 2 : 1;
    if (lead + need > n) n = lead;
  }
  if (zero == nullptr) buffer[n] = '\0';
  return true;
}

// Takes the title offset that chapterEntry returns, which counts from the start of the navigation
// pool.
bool PackReader::chapterTitle(std::uint32_t titleOffset, char* buffer, std::uint32_t bufferSize) {
  return poolString(naviPool_.offset, naviPool_.length, titleOffset, buffer, bufferSize);
}

// Opening checks only that the image table fits, so each entry is verified here whenever it is
// asked for. The entry is filled only when every test passes.
bool PackReader::imageEntry(std::uint32_t image, ImageEntry& entry) {
  if (status_ != kPackOpen || image >= imageCount_) return false;
  std::uint8_t e[img::kEntrySize];
  if (!source_->read(imgs_.offset + img::kHeaderSize + img::kEntrySize * image, e, sizeof e)) return false;
  const std::uint16_t width = loadLE16(e);
  const std::uint16_t height = loadLE16(e + 2);
  const std::uint8_t encoding = e[4];
  const std::uint32_t offset = loadLE32(e + 8);
  const std::uint32_t length = loadLE32(e + 12);
  if (!inside(offset, length, imgs_.length) || encoding > img::kEncodingPackBits) return false;
  // Raw rows are padded to whole bytes, so a picture 10 wide and 4 high must have exactly 2 * 4 =
  // 8 bytes. The length of packed data does not follow from the size, so only its range is
  // checked.
  if (encoding == img::kEncodingRaw && length != std::uint64_t{height} * ((width + 7u) / 8u)) return false;
  // The stored offset counts from the start of the image section; adding the section's place makes
  // it absolute, ready for reads from the source.
  entry = ImageEntry{width, height, encoding, e[5], imgs_.offset + offset, length};
  return true;
}

}  // namespace vesk
