#pragma once

// The pack file layout, shared by the pack writer and the pack reader: every constant,
// tag and record size of the format lives here and nowhere else.
//
// All integers are little-endian and packed with no alignment of their own. Offsets in the
// header and directory are absolute; offsets inside a section count from its first byte.

#include <cstddef>
#include <cstdint>

namespace vesk::pack {

// ---- File -------------------------------------------------------------------------------

inline constexpr char kMagic[4] = {'V', 'E', 'S', 'K'};
inline constexpr std::uint16_t kFormatVersion = 4;    // the only version written
inline constexpr std::uint16_t kFormatVersion3 = 3;   // still read: six layouts
inline constexpr std::uint16_t kLayoutCount = 3;      // layouts of a version 4 file
inline constexpr std::uint16_t kLayoutCountV3 = 6;    // layouts of a version 3 file
inline constexpr std::uint16_t kMaxLayoutRecords = 6; // CATL always has room for six

inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kDirectoryOffset = 64;
inline constexpr std::size_t kDirectoryEntrySize = 12;
inline constexpr std::size_t kMaxSections = 37;  // 64 + 37 × 12 = 508 fits before byte 512
inline constexpr std::size_t kFirstSectionOffset = 512;
inline constexpr std::size_t kSectionAlignment = 4;  // sections and the file end align to 4
inline constexpr std::size_t kCrcStart = 64;         // CRC-32 covers byte 64 to the end

// Header field offsets.
namespace header {
inline constexpr std::size_t kMagic = 0;            // 4 bytes "VESK"
inline constexpr std::size_t kVersion = 4;          // uint16
inline constexpr std::size_t kFlags = 6;            // uint16
inline constexpr std::size_t kScreenFamily = 8;     // uint16
inline constexpr std::size_t kScreenWidth = 10;     // uint16
inline constexpr std::size_t kScreenHeight = 12;    // uint16
inline constexpr std::size_t kFontSetRevision = 14; // uint16
inline constexpr std::size_t kEngineVersion = 16;   // uint32; content hashes treat it as zero
inline constexpr std::size_t kSourceHash = 20;      // 32 bytes SHA-256 of the book file
inline constexpr std::size_t kSectionCount = 52;    // uint16, 1 to 37
inline constexpr std::size_t kLayoutCount = 54;     // uint16
inline constexpr std::size_t kFileSize = 56;        // uint32, padding included
inline constexpr std::size_t kCrc = 60;             // uint32
inline constexpr std::size_t kSourceHashSize = 32;
}  // namespace header

// Header flags.
inline constexpr std::uint16_t kFlagCoverIcon = 1u << 0;
inline constexpr std::uint16_t kFlagHasText = 1u << 1;

// Directory entry: uint32 tag, uint32 absolute offset, uint32 length (without padding).
namespace directory {
inline constexpr std::size_t kTag = 0;
inline constexpr std::size_t kOffset = 4;
inline constexpr std::size_t kLength = 8;
}  // namespace directory

// ---- Section tags -----------------------------------------------------------------------

// A tag is its four ASCII bytes read as one little-endian uint32.
constexpr std::uint32_t makeTag(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24);
}

inline constexpr std::uint32_t kTagCatalog = makeTag('C', 'A', 'T', 'L');
inline constexpr std::uint32_t kTagNavigation = makeTag('N', 'A', 'V', 'I');
inline constexpr std::uint32_t kTagLinks = makeTag('L', 'I', 'N', 'K');
inline constexpr std::uint32_t kTagImages = makeTag('I', 'M', 'G', 'S');
inline constexpr std::uint32_t kTagText = makeTag('T', 'E', 'X', 'T');

// Per-layout tags end in the ASCII digit of the layout index (0 to 5).
constexpr std::uint32_t pagesTag(unsigned layout) { return makeTag('P', 'A', 'G', static_cast<char>('0' + layout)); }
constexpr std::uint32_t notesTag(unsigned layout) { return makeTag('N', 'O', 'T', static_cast<char>('0' + layout)); }
constexpr std::uint32_t anchorsTag(unsigned layout) { return makeTag('A', 'N', 'C', static_cast<char>('0' + layout)); }

// ---- CATL: the catalog, always first, at 512, 512 bytes ---------------------------------

namespace catalog {
inline constexpr std::size_t kSize = 512;
inline constexpr std::size_t kEditionId = 0;         // 16 hex digits, no terminator
inline constexpr std::size_t kEditionIdSize = 16;
inline constexpr std::size_t kTitle = 16;            // text fields: at most width - 1 bytes + zeros
inline constexpr std::size_t kTitleSize = 128;
inline constexpr std::size_t kSortTitle = 144;
inline constexpr std::size_t kSortTitleSize = 64;
inline constexpr std::size_t kAuthors = 208;
inline constexpr std::size_t kAuthorsSize = 96;
inline constexpr std::size_t kSortAuthor = 304;
inline constexpr std::size_t kSortAuthorSize = 48;
inline constexpr std::size_t kLanguage = 352;
inline constexpr std::size_t kLanguageSize = 8;
inline constexpr std::size_t kCoverIcon = 360;       // uint16 image index, kNoCoverIcon when none
inline constexpr std::size_t kContentsCount = 362;   // uint16
inline constexpr std::size_t kChapterCount = 364;    // uint16
inline constexpr std::size_t kNoteCount = 366;       // uint16
inline constexpr std::size_t kLayoutRecords = 368;   // 6 × 8 bytes; unused records are zero
inline constexpr std::size_t kCharacterCount = 416;  // uint32
inline constexpr std::size_t kLayoutKeyHash = 420;   // 32 bytes
inline constexpr std::size_t kLayoutKeyHashSize = 32;
inline constexpr std::size_t kFooterStyle = 452;     // uint8
inline constexpr std::size_t kMargins = 453;         // 4 × uint8: left, right, top, bottom
inline constexpr std::size_t kCoverThumbnail = 457;  // uint16 image index + 1, 0 when none
inline constexpr std::size_t kReserved = 459;        // 53 zero bytes to the end

inline constexpr std::uint16_t kNoCoverIcon = 0xFFFF;

// Layout record (8 bytes): font family, size step, body size, 0, uint32 page count.
inline constexpr std::size_t kLayoutRecordSize = 8;
inline constexpr std::size_t kRecordFontFamily = 0;
inline constexpr std::size_t kRecordSizeStep = 1;
inline constexpr std::size_t kRecordBodySize = 2;
inline constexpr std::size_t kRecordPageCount = 4;
}  // namespace catalog

// ---- NAVI: contents, chapters and their titles ------------------------------------------

namespace navigation {
inline constexpr std::size_t kHeaderSize = 12;  // u16 contents, u16 chapters, u32 pool offset, u32 pool length
inline constexpr std::size_t kContentsCount = 0;
inline constexpr std::size_t kChapterCount = 2;
inline constexpr std::size_t kPoolOffset = 4;
inline constexpr std::size_t kPoolLength = 8;
// Contents entry: u64 anchor, u32 title (pool offset), u8 depth, u8 0, u16 chapter index.
inline constexpr std::size_t kContentsEntrySize = 16;
// Chapter entry: u64 start, u32 title (pool offset).
inline constexpr std::size_t kChapterEntrySize = 12;
}  // namespace navigation

// ---- LINK: link targets -----------------------------------------------------------------

namespace links {
inline constexpr std::size_t kHeaderSize = 12;  // u32 count, u32 pool offset, u32 pool length
inline constexpr std::size_t kCount = 0;
inline constexpr std::size_t kPoolOffset = 4;
inline constexpr std::size_t kPoolLength = 8;
// Link entry: u8 kind, u8 0, u16 note index, u32 address (pool offset, kind 3 only), u64 target.
inline constexpr std::size_t kEntrySize = 16;
}  // namespace links

inline constexpr std::uint8_t kLinkPlace = 1;     // a place in the book
inline constexpr std::uint8_t kLinkNote = 2;      // a note
inline constexpr std::uint8_t kLinkExternal = 3;  // an external address

// ---- IMGS: 1-bit images -----------------------------------------------------------------

namespace images {
inline constexpr std::size_t kHeaderSize = 4;  // u16 count, u16 0
// Image entry: u16 width, u16 height, u8 encoding, u8 role, u16 0, u32 data offset, u32 data length.
inline constexpr std::size_t kEntrySize = 16;
inline constexpr std::uint16_t kMaxWidth = 8192;
inline constexpr std::uint8_t kEncodingRaw = 0;
inline constexpr std::uint8_t kEncodingPackBits = 1;
}  // namespace images

// Image roles; images placed in the text carry the values the layout gives them.
inline constexpr std::uint8_t kRoleCoverPage = 1;
inline constexpr std::uint8_t kRoleCoverIcon = 2;
inline constexpr std::uint8_t kRoleCoverThumbnail = 4;

// ---- TEXT: plain text in LZ4 blocks -----------------------------------------------------

namespace text {
inline constexpr std::size_t kHeaderSize = 4;  // u32 chunk count
// Chunk entry: u64 key, u32 data offset, u32 compressed length, u32 text length, u32 line count.
inline constexpr std::size_t kEntrySize = 24;
inline constexpr std::size_t kMaxChunkBytes = 2048;
}  // namespace text

// ---- PAGn: body pages of one layout -----------------------------------------------------

namespace pages {
// u8 family, u8 step, u8 body size, u8 0, u16 line height, u16 chapters, u32 pages,
// u32 chapter table offset (32), u32 page table offset, u32 record data offset,
// u32 record data length, u32 0.
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kFontFamily = 0;
inline constexpr std::size_t kSizeStep = 1;
inline constexpr std::size_t kBodySize = 2;
inline constexpr std::size_t kLineHeight = 4;
inline constexpr std::size_t kChapterCount = 6;
inline constexpr std::size_t kPageCount = 8;
inline constexpr std::size_t kChapterTableOffset = 12;
inline constexpr std::size_t kPageTableOffset = 16;
inline constexpr std::size_t kRecordDataOffset = 20;
inline constexpr std::size_t kRecordDataLength = 24;
inline constexpr std::size_t kChapterEntrySize = 4;  // u32 page index
}  // namespace pages

// Page table entry (PAGn and NOTn): u32 record offset, u16 record length, u16 chapter, u64 start.
namespace page_table {
inline constexpr std::size_t kEntrySize = 16;
inline constexpr std::size_t kRecordOffset = 0;
inline constexpr std::size_t kRecordLength = 4;
inline constexpr std::size_t kChapter = 6;
inline constexpr std::size_t kStart = 8;
}  // namespace page_table

// ---- NOTn: note pages of one layout -----------------------------------------------------

namespace notes {
// u16 groups, u16 0, u32 note pages, u32 group table offset (24), u32 page table offset,
// u32 record data offset, u32 record data length.
inline constexpr std::size_t kHeaderSize = 24;
inline constexpr std::size_t kGroupCount = 0;
inline constexpr std::size_t kPageCount = 4;
inline constexpr std::size_t kGroupTableOffset = 8;
inline constexpr std::size_t kPageTableOffset = 12;
inline constexpr std::size_t kRecordDataOffset = 16;
inline constexpr std::size_t kRecordDataLength = 20;
// Group entry: u32 first page, u16 page count, u16 0.
inline constexpr std::size_t kGroupEntrySize = 8;
}  // namespace notes

// ---- ANCn: page anchors of one layout ---------------------------------------------------

namespace anchors {
inline constexpr std::size_t kHeaderSize = 4;  // u32 count
inline constexpr std::size_t kEntrySize = 12;  // u64 start position, u32 page index
}  // namespace anchors

// ---- Page record ------------------------------------------------------------------------

namespace record {
// u16 flags, u16 chapter, u64 start, u64 end, u8 link areas, u8 paragraphs, u16 display list length.
inline constexpr std::size_t kHeaderSize = 24;
inline constexpr std::size_t kFlags = 0;
inline constexpr std::size_t kChapter = 2;
inline constexpr std::size_t kStart = 4;
inline constexpr std::size_t kEnd = 12;
inline constexpr std::size_t kLinkCount = 20;
inline constexpr std::size_t kParagraphCount = 21;
inline constexpr std::size_t kDisplayListLength = 22;
// Link area: u16 x, u16 y, u16 width, u16 height, u8 kind, u8 0, u16 link index.
inline constexpr std::size_t kLinkAreaSize = 12;
// Paragraph entry: u16 y, u16 height, u64 start, u64 end.
inline constexpr std::size_t kParagraphSize = 20;

inline constexpr std::size_t kMaxSize = 4096;
inline constexpr std::size_t kMaxLinkAreas = 255;
inline constexpr std::size_t kMaxParagraphs = 255;
}  // namespace record

// Page flags.
inline constexpr std::uint16_t kPageOpeningHeading = 1u << 0;
inline constexpr std::uint16_t kPageHasImage = 1u << 1;
inline constexpr std::uint16_t kPageNoFooter = 1u << 2;

// ---- Display list -----------------------------------------------------------------------

namespace display {
inline constexpr std::uint8_t kOpEnd = 0;
// Text run: i16 x, i16 y (baseline), u8 slot, u8 space advance, u8 wide spaces, u8 n, n bytes
// of UTF-8, u8 k, k × (u8 byte offset, i8 adjustment). Length 10 + n + 2k.
inline constexpr std::uint8_t kOpText = 1;
inline constexpr std::size_t kTextFixedSize = 10;
// Rule: i16 x, i16 y, u16 width, u8 height.
inline constexpr std::uint8_t kOpRule = 2;
inline constexpr std::size_t kRuleSize = 8;
// Image: i16 x, i16 y, u16 image index.
inline constexpr std::uint8_t kOpImage = 3;
inline constexpr std::size_t kImageSize = 7;

inline constexpr std::size_t kMaxTextBytes = 255;
inline constexpr std::size_t kMaxKerningPairs = 255;
inline constexpr std::int32_t kMaxSpaceAdvance = 255;
inline constexpr std::uint8_t kMaxFontSlot = 57;
}  // namespace display

}  // namespace vesk::pack
