#pragma once

#include <cstdint>

#include "engine/pack/pack_format.h"
#include "renderer/source.h"

namespace vesk {

// Results of PackReader::open.
enum PackStatus : std::uint8_t {
  kPackOpen = 0,
  kPackNothingOpen = 1,
  kPackNotAPack = 2,       // shorter than 1024 bytes, unreadable start or wrong magic
  kPackBadVersion = 3,     // format version other than 3 or 4
  kPackNewerFontSet = 4,   // made with a font set newer than the caller can draw
  kPackOtherFamily = 5,    // made for another screen family
  kPackDamaged = 6,        // any other structural fault
};

inline constexpr std::uint32_t kMaxLayouts = pack::kMaxLayoutRecords;
inline constexpr std::uint32_t kPageBufferSize = pack::record::kMaxSize;
inline constexpr std::uint16_t kNoImage = 0xFFFF;

struct CatalogLayout {
  std::uint8_t fontFamily = 0;
  std::uint8_t sizeStep = 0;
  std::uint8_t bodySize = 0;
  std::uint32_t pageCount = 0;
};

// The header and CATL values, every text zero-terminated.
struct PackCatalog {
  char editionId[17] = {};
  char title[128] = {};
  char sortTitle[64] = {};
  char authors[96] = {};
  char sortAuthor[48] = {};
  char language[8] = {};
  std::uint16_t coverIcon = kNoImage;
  std::uint16_t contentsCount = 0;
  std::uint16_t chapterCount = 0;
  std::uint16_t noteCount = 0;
  CatalogLayout layouts[kMaxLayouts] = {};
  std::uint32_t characterCount = 0;
  std::uint8_t footerStyle = 0;
  std::uint8_t margins[4] = {};  // left, right, top, bottom; all 0: the reader model's own
  std::uint16_t coverThumbnail = kNoImage;
  std::uint16_t screenFamily = 0;
  std::uint16_t fontSetRevision = 0;
  std::uint8_t sourceHash[32] = {};
};

// One page record as read into the reader's page buffer. The three pointers stay valid
// until the next page read.
struct PageView {
  std::uint16_t flags = 0;
  std::uint16_t chapter = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint8_t linkAreaCount = 0;
  std::uint8_t paragraphCount = 0;
  std::uint16_t displayListLength = 0;
  const std::uint8_t* linkAreas = nullptr;   // 12 bytes each
  const std::uint8_t* paragraphs = nullptr;  // 20 bytes each
  const std::uint8_t* displayList = nullptr;
};

struct LinkArea {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t kind = 0;
  std::uint16_t link = 0;
};

struct ImageEntry {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t encoding = 0;  // 0 raw rows, 1 PackBits
  std::uint8_t role = 0;
  std::uint32_t dataOffset = 0;  // absolute
  std::uint32_t dataLength = 0;
};

struct SectionPlace {
  std::uint32_t offset = 0;  // absolute; 0 when absent
  std::uint32_t length = 0;
};

// Absolute places of one layout's tables.
struct ReaderLayout {
  std::uint32_t pageCount = 0;
  std::uint32_t chapterCount = 0;
  std::uint32_t chapterTable = 0;
  std::uint32_t pageTable = 0;
  std::uint32_t recordData = 0;
  std::uint32_t recordDataLength = 0;
  std::uint32_t noteGroupCount = 0;
  std::uint32_t notePageCount = 0;
  std::uint32_t groupTable = 0;
  std::uint32_t notePageTable = 0;
  std::uint32_t noteRecordData = 0;
  std::uint32_t noteRecordDataLength = 0;
  std::uint32_t anchorCount = 0;
  std::uint32_t anchors = 0;
};

// Checks the header and CATL in the first 1024 bytes of a source of the given size and
// copies the catalog. False when the version is not 3 or 4, the source is shorter than
// 1024 bytes or the header's file size differs from the source's.
bool readPackHeader(const std::uint8_t* first1024, std::uint32_t sourceSize, PackCatalog& catalog);

// The pack reader: one plain state with no heap. open() checks the whole structure once,
// so that every later query only needs bounds checks against the places found here; the
// source itself refuses any read outside the pack.
class PackReader {
 public:
  PackReader() { reset(); }

  void reset();
  // Opens a pack. The source must stay valid while the reader is open. A family of 0
  // accepts every screen family.
  PackStatus open(Source* source, std::uint16_t fontSetRevision, std::uint16_t screenFamily);

  PackStatus status() const { return status_; }
  const PackCatalog& catalog() const { return catalog_; }
  std::uint32_t layoutCount() const { return layoutCount_; }
  // The layout's tables, or null for a layout that does not exist or a reader that is not open.
  const ReaderLayout* layout(std::int32_t index) const;
  std::uint32_t linkCount() const { return linkCount_; }
  std::uint32_t imageCount() const { return imageCount_; }
  std::uint32_t textChunkCount() const { return textChunkCount_; }
  SectionPlace text() const { return text_; }
  Source* source() const { return source_; }

  bool bodyPage(std::int32_t layout, std::uint32_t page, PageView& view);
  // Note pages are numbered across all note groups of the layout, in group order.
  bool notePage(std::int32_t layout, std::uint32_t notePage, PageView& view);
  bool pageRecord(std::uint32_t pageTable, std::uint32_t recordData, std::uint32_t recordDataLength,
                  std::uint32_t pageCount, std::uint32_t page, PageView& view);
  static bool linkArea(const PageView& view, std::uint32_t index, LinkArea& area);
  bool noteGroup(std::int32_t layout, std::uint32_t note, std::uint32_t& firstPage, std::uint32_t& pageCount);
  std::uint32_t findPage(std::int32_t layout, std::uint64_t position);
  std::uint32_t chapterStart(std::int32_t layout, std::uint32_t chapter);
  std::uint32_t chapterPages(std::int32_t layout, std::uint32_t chapter);
  bool chapterEntry(std::uint32_t chapter, std::uint64_t& start, std::uint32_t& titleOffset);
  bool poolString(std::uint32_t poolOffset, std::uint32_t poolLength, std::uint32_t stringOffset, char* buffer,
                  std::uint32_t bufferSize);
  bool chapterTitle(std::uint32_t titleOffset, char* buffer, std::uint32_t bufferSize);
  bool imageEntry(std::uint32_t image, ImageEntry& entry);

 private:
  struct LayoutPlaces {
    SectionPlace pages, notes, anchors;
  };
  PackStatus check(std::uint16_t fontSetRevision, std::uint16_t screenFamily);
  bool readDirectory(const std::uint8_t* head, LayoutPlaces* places);
  bool checkNaviAndLink();
  bool checkLayout(std::uint32_t index, const LayoutPlaces& places);
  bool readU32(std::uint32_t offset, std::uint32_t& value);

  Source* source_ = nullptr;
  PackStatus status_ = kPackNothingOpen;
  PackCatalog catalog_;
  std::uint32_t layoutCount_ = 0;
  SectionPlace navi_;
  SectionPlace link_;
  SectionPlace imgs_;
  SectionPlace text_;
  SectionPlace naviPool_;
  SectionPlace linkPool_;
  std::uint32_t linkCount_ = 0;
  std::uint32_t imageCount_ = 0;
  std::uint32_t textChunkCount_ = 0;
  ReaderLayout layouts_[kMaxLayouts];
  std::uint8_t pageBuffer_[kPageBufferSize];
};

}  // namespace vesk
