/*
 * Builds a small edition by hand, writes it as a pack and reads the bytes back with a simple
 * reader kept here. The whole-file tests start from one shared fixture, change what they need and
 * check either the parsed result or the error text; the page tests call the encoders directly. The
 * fixture has to agree with itself, because the writer throws when its note count, chapter starts
 * or image sizes don't match. A fixture change that alters the written bytes also calls for a new
 * golden file.
 */
#include "engine/pack/pack_writer.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "engine/api/engine_assert.h"
#include "engine/pack/pack_format.h"
#include "base/crc32.h"
#include "base/little_endian.h"
#include "tests/support/paths/test_paths.h"

namespace vesk::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fmt = vesk::pack;

// ---- Building editions by hand -----------------------------------------------------------

Page textPage(TextPosition start, TextPosition end) {
  // Holds a link area, a paragraph spanning the page's whole range, a kerned text run and a rule,
  // so each list of a page record has an entry without needing an image.
  Page page;
  page.start = start;
  page.end = end;
  page.chapter = 0;
  page.links = {{40, 100, 30, 20, 0, 1}};
  page.paragraphs = {{start, end, 90, 40}};
  page.items = {TextItem{28, 120, 8, 6, 1, "Hi there", {{1, -1}}}, RuleItem{28, 130, 100, 1}};
  return page;
}

// The item draws image 0, so a test that removes the images must remove this page as well.
Page coverPage() {
  Page page;
  page.flags = fmt::kPageHasImage | fmt::kPageNoFooter;
  page.items = {ImageItem{0, 0, 0}};
  return page;
}

EditionLayout layoutAt(std::uint8_t step, std::uint8_t bodySize) {
  EditionLayout layout;
  layout.sizeStep = step;
  layout.bodySize = bodySize;
  // Line height is 1.3 times the body size, rounded to the nearest unit: 29 gives (377 + 5) / 10 =
  // 38, which LayoutSections expects.
  layout.lineHeight = static_cast<std::uint16_t>((13 * bodySize + 5) / 10);
  layout.pages = {coverPage(), textPage(0, makeTextPosition(0, 1, 0)),
                  textPage(makeTextPosition(0, 1, 0), makeTextPosition(0, 2, 0))};
  // Page 0 is the cover, so the only chapter starts on page 1. The list needs one entry for each
  // chapter of the edition.
  layout.chapterStarts = {1};
  Page note = textPage(makeTextPosition(1, 0, 0), makeTextPosition(1, 1, 0));
  note.links.clear();
  // One group with one page, to match the edition's noteCount of 1.
  layout.noteGroups = {{note}};
  return layout;
}

// The two contents entries share a title, one text block holds a line break and the two hashes
// start at different values, so shared strings, newline handling and swapped fields all show in
// the output.
Edition smallEdition() {
  Edition e;
  e.title = "Emma";
  e.sortTitle = "Emma";
  e.authors = "Jane Austen";
  e.sortAuthor = "Austen, Jane";
  e.language = "en";
  for (std::size_t i = 0; i < 32; ++i) {
    e.layoutKeyHash[i] = static_cast<std::uint8_t>(i);
    e.sourceHash[i] = static_cast<std::uint8_t>(0xA0 + i);
  }
  e.characterCount = 42;
  e.margins = {28, 28, 32, 20};
  e.footerStyle = 1;
  e.contents = {{"Part", 0, 0, 0}, {"Part", makeTextPosition(0, 1, 0), 1, 0}};
  e.chapters = {{"Chapter 1", 0}};
  e.links = {{fmt::kLinkPlace, makeTextPosition(0, 1, 0), 0, ""},
             {fmt::kLinkNote, makeTextPosition(1, 0, 0), 0, ""},
             {fmt::kLinkExternal, 0, 0, "https://example.org"}};
  // Images take one bit a pixel: 8 × 2 needs 2 bytes and 16 × 4 needs 8. The first gains nothing
  // from PackBits and the second shrinks to 2 bytes, so both encodings occur.
  e.images = {{8, 2, fmt::kRoleCoverPage, {0xAA, 0x55}}, {16, 4, fmt::kRoleCoverIcon, Bytes(8, 0xFF)}};
  e.coverIcon = 1;
  e.text = {{"Hi", 0}, {"L\u00e0\nbas", makeTextPosition(0, 1, 0)}, {"Note", makeTextPosition(1, 0, 0)}};
  e.formatVersion = 0x200;
  e.screenFamily = 2;
  e.screenWidth = 480;
  e.screenHeight = 800;
  e.fontSetRevision = 16;
  e.noteCount = 1;
  e.layouts = {layoutAt(1, 20), layoutAt(2, 25), layoutAt(3, 29)};
  return e;
}

// An error becomes a test failure and an empty result. A PackView built from that throws at its
// first bounds check, which ends the test there.
Bytes written(const Edition& edition) {
  auto result = writePack(edition);
  if (auto* error = std::get_if<PackError>(&result)) ADD_FAILURE() << error->message;
  return std::holds_alternative<Bytes>(result) ? std::get<Bytes>(result) : Bytes{};
}

// The placeholder matches no expected message, so a test that wants an error fails clearly when
// the edition is written after all.
std::string errorOf(const Edition& edition) {
  auto result = writePack(edition);
  return std::holds_alternative<PackError>(result) ? std::get<PackError>(result).message : "(written)";
}

// ---- Reading packs back, as a reader would -----------------------------------------------

struct PackView {
  // Walks the directory, where an entry holds a tag, an offset from the start of the file and a
  // length. The tags are also kept in file order, which the map, sorted by tag, would lose.
  explicit PackView(Bytes bytes) : file(std::move(bytes)) {
    const std::uint16_t count = u16(fmt::header::kSectionCount);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = fmt::kDirectoryOffset + i * fmt::kDirectoryEntrySize;
      const std::uint32_t tag = u32(at);
      tags.push_back(tag);
      sections[tag] = {u32(at + 4), u32(at + 8)};
    }
  }
  std::uint8_t u8(std::size_t at) const { return file.at(at); }
  // Calling at() on the value's last byte throws if the value runs past the end of the file,
  // before the load reads through a plain pointer.
  std::uint16_t u16(std::size_t at) const { return (void)file.at(at + 1), loadLE16(&file[at]); }
  std::uint32_t u32(std::size_t at) const { return (void)file.at(at + 3), loadLE32(&file[at]); }
  std::uint64_t u64(std::size_t at) const { return (void)file.at(at + 7), loadLE64(&file[at]); }
  std::string text(std::size_t at, std::size_t n) const {
    return std::string(reinterpret_cast<const char*>(&file.at(at)), n);
  }
  // Reads up to the next zero byte, so it suits terminated strings only; the catalog's leading hex
  // digits have no terminator and go through text().
  std::string cString(std::size_t at) const { return std::string(reinterpret_cast<const char*>(&file.at(at))); }
  std::size_t offset(std::uint32_t tag) const { return sections.at(tag).first; }
  std::size_t length(std::uint32_t tag) const { return sections.at(tag).second; }
  bool has(std::uint32_t tag) const { return sections.count(tag) > 0; }

  Bytes file;
  std::vector<std::uint32_t> tags;
  std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> sections;
};

struct Chunk {
  TextPosition key;
  std::string text;
  std::uint32_t lines;
};

// An entry holds the key at 0, the data's offset from the section start at 8, the compressed
// length at 12, the raw length at 16 and the line count at 20. A pack with no text section gives
// an empty list.
std::vector<Chunk> chunksOf(const PackView& pack) {
  std::vector<Chunk> chunks;
  if (!pack.has(fmt::kTagText)) return chunks;
  const std::size_t base = pack.offset(fmt::kTagText);
  const std::uint32_t count = pack.u32(base);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = base + fmt::text::kHeaderSize + i * fmt::text::kEntrySize;
    const std::uint32_t rawLength = pack.u32(entry + 16);
    std::string text(rawLength, '\0');
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(&pack.file.at(base + pack.u32(entry + 8))),
                                      text.data(), static_cast<int>(pack.u32(entry + 12)), static_cast<int>(rawLength));
    // LZ4 returns the number of bytes it produced, or a negative number on bad input, so this
    // catches both a damaged block and a wrong raw length.
    EXPECT_EQ(n, static_cast<int>(rawLength));
    chunks.push_back({pack.u64(entry), text, pack.u32(entry + 20)});
  }
  return chunks;
}

// ---- The writer ---------------------------------------------------------------------------

TEST(WritePack, GoldenBytesOfASmallEdition) {
  const Bytes file = written(smallEdition());
  const std::string golden = std::string(vesk::test::sourceDir()) + "/engine/pack/testdata/small_edition.pack";
  // Setting the variable, even to an empty value, rewrites the golden file. The temporary stream
  // closes the file at the end of this statement, before it is opened again below. Such a run
  // compares the output with itself, so the changed file needs checking by other means.
  if (std::getenv("VESK_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  const Bytes expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(file, expected);
}

TEST(WritePack, HeaderAndDirectory) {
  const PackView pack(written(smallEdition()));
  EXPECT_EQ(pack.text(0, 4), "VESK");
  EXPECT_EQ(pack.u16(fmt::header::kVersion), 4);
  EXPECT_EQ(pack.u16(fmt::header::kFlags), fmt::kFlagCoverIcon | fmt::kFlagHasText);
  EXPECT_EQ(pack.u16(fmt::header::kScreenFamily), 2);
  EXPECT_EQ(pack.u16(fmt::header::kScreenWidth), 480);
  EXPECT_EQ(pack.u16(fmt::header::kScreenHeight), 800);
  EXPECT_EQ(pack.u16(fmt::header::kFontSetRevision), 16);
  EXPECT_EQ(pack.u32(fmt::header::kEngineVersion), 0x200u);
  EXPECT_EQ(pack.u8(fmt::header::kSourceHash), 0xA0);
  EXPECT_EQ(pack.u16(fmt::header::kLayoutCount), 3);
  EXPECT_EQ(pack.u32(fmt::header::kFileSize), pack.file.size());
  EXPECT_EQ(pack.file.size() % 4, 0u);

  // Five shared sections come first, then pages, notes and anchors for each layout in turn: 5 + 3
  // × 3 = 14 entries.
  const std::vector<std::uint32_t> tags = {
      fmt::kTagCatalog, fmt::kTagNavigation, fmt::kTagLinks, fmt::kTagImages, fmt::kTagText,
      fmt::pagesTag(0), fmt::notesTag(0), fmt::anchorsTag(0), fmt::pagesTag(1), fmt::notesTag(1),
      fmt::anchorsTag(1), fmt::pagesTag(2), fmt::notesTag(2), fmt::anchorsTag(2)};
  EXPECT_EQ(pack.tags, tags);
  EXPECT_EQ(pack.offset(fmt::kTagCatalog), 512u);
  EXPECT_EQ(pack.length(fmt::kTagCatalog), 512u);
  std::size_t end = 512;
  // A section must begin at the first multiple of 4 at or after the previous end: after an end at
  // 1001, only 1004 passes all three checks.
  for (const std::uint32_t tag : pack.tags) {
    EXPECT_EQ(pack.offset(tag) % 4, 0u);
    EXPECT_GE(pack.offset(tag), end);
    EXPECT_LT(pack.offset(tag), end + 4);
    end = pack.offset(tag) + pack.length(tag);
  }
  EXPECT_EQ((end + 3) / 4 * 4, pack.file.size());
  const std::size_t directoryEnd = fmt::kDirectoryOffset + tags.size() * fmt::kDirectoryEntrySize;
  for (std::size_t i = directoryEnd; i < 512; ++i) ASSERT_EQ(pack.file[i], 0) << i;
}

TEST(WritePack, CrcCoversEverythingAfterTheHeader) {
  Bytes file = written(smallEdition());
  const std::uint32_t stored = loadLE32(&file[fmt::header::kCrc]);
  EXPECT_EQ(stored, crc32(std::span<const std::uint8_t>(file).subspan(64)));
  // The engine version (bytes 16 to 19) lies outside the CRC; any byte after 63 lies inside.
  file[17] ^= 0xFF;
  EXPECT_EQ(crc32(std::span<const std::uint8_t>(file).subspan(64)), stored);
  // Samples the first covered byte, one inside the catalog (512 to 1023) and the last byte of the
  // file. Flipping a single bit always changes a CRC-32.
  for (const std::size_t at : {std::size_t{64}, std::size_t{700}, file.size() - 1}) {
    Bytes changed = file;
    changed[at] ^= 0x01;
    EXPECT_NE(crc32(std::span<const std::uint8_t>(changed).subspan(64)), stored) << at;
  }
}

TEST(WritePack, Catalog) {
  Edition edition = smallEdition();
  // 100 ASCII bytes then two-byte characters: byte 127 is the second byte of one of them.
  edition.title = "T" + std::string(99, 'x');
  for (int i = 0; i < 50; ++i) edition.title += "\u00e9";
  edition.coverThumbnail = 0;
  const PackView pack(written(edition));
  const std::size_t c = pack.offset(fmt::kTagCatalog);
  // The first 8 bytes of the source hash, written as 16 hex digits; the title follows directly.
  EXPECT_EQ(pack.text(c, 16), "a0a1a2a3a4a5a6a7");  // no terminator
  EXPECT_EQ(pack.u8(c + 16), 'T');
  // 100 ASCII bytes, then 13 whole "é" (126 bytes); byte 127 would split the 14th.
  EXPECT_EQ(pack.cString(c + fmt::catalog::kTitle).size(), 126u);
  EXPECT_EQ(pack.u8(c + fmt::catalog::kTitle + 126), 0);
  EXPECT_EQ(pack.cString(c + fmt::catalog::kSortTitle), "Emma");
  EXPECT_EQ(pack.cString(c + fmt::catalog::kAuthors), "Jane Austen");
  EXPECT_EQ(pack.cString(c + fmt::catalog::kSortAuthor), "Austen, Jane");
  EXPECT_EQ(pack.cString(c + fmt::catalog::kLanguage), "en");
  EXPECT_EQ(pack.u16(c + fmt::catalog::kCoverIcon), 1);
  EXPECT_EQ(pack.u16(c + fmt::catalog::kContentsCount), 2);
  EXPECT_EQ(pack.u16(c + fmt::catalog::kChapterCount), 1);
  EXPECT_EQ(pack.u16(c + fmt::catalog::kNoteCount), 1);
  const std::size_t r = c + fmt::catalog::kLayoutRecords;
  // Layout records take 8 bytes, so r + 8 is the second one, with the size step at 1, the body
  // size at 2 and the page count at 4.
  EXPECT_EQ(pack.u8(r + 8 + 1), 2);
  EXPECT_EQ(pack.u8(r + 8 + 2), 25);
  EXPECT_EQ(pack.u32(r + 8 + 4), 3u);
  // Three records fill 24 bytes, and the 24 after them must stay zero.
  for (std::size_t i = 24; i < 48; ++i) EXPECT_EQ(pack.u8(r + i), 0) << i;
  EXPECT_EQ(pack.u32(c + fmt::catalog::kCharacterCount), 42u);
  EXPECT_EQ(pack.u8(c + fmt::catalog::kLayoutKeyHash + 31), 31);
  EXPECT_EQ(pack.u8(c + fmt::catalog::kFooterStyle), 1);
  EXPECT_EQ(pack.u8(c + fmt::catalog::kMargins + 2), 32);
  EXPECT_EQ(pack.u16(c + fmt::catalog::kCoverThumbnail), 1);  // index + 1
}

TEST(WritePack, CatalogWithoutCovers) {
  Edition edition = smallEdition();
  edition.coverIcon.reset();
  const PackView pack(written(edition));
  EXPECT_EQ(pack.u16(fmt::header::kFlags), fmt::kFlagHasText);
  // The two fields mark absence differently: the icon is a plain index with 0xFFFF for none, while
  // the thumbnail is stored one higher so that 0 can mean none.
  EXPECT_EQ(pack.u16(pack.offset(fmt::kTagCatalog) + fmt::catalog::kCoverIcon), 0xFFFF);
  EXPECT_EQ(pack.u16(pack.offset(fmt::kTagCatalog) + fmt::catalog::kCoverThumbnail), 0);
}

TEST(WritePack, NavigationSharesEqualTitles) {
  const PackView pack(written(smallEdition()));
  const std::size_t n = pack.offset(fmt::kTagNavigation);
  EXPECT_EQ(pack.u16(n), 2);
  EXPECT_EQ(pack.u16(n + 2), 1);
  const std::size_t pool = n + pack.u32(n + 4);
  EXPECT_EQ(pack.u32(n + 4), 12u + 2 * 16 + 12);
  // The pool is 15 bytes because "Part" is stored once; a second copy would make it 20. The
  // explicit length keeps the string from ending at its first zero byte.
  EXPECT_EQ(pack.u32(n + 8), std::string("Part\0Chapter 1\0", 15).size());
  EXPECT_EQ(pack.u64(n + 12 + 16), makeTextPosition(0, 1, 0));
  EXPECT_EQ(pack.u32(n + 12 + 4), pack.u32(n + 12 + 16 + 4));  // both "Part"
  EXPECT_EQ(pack.u8(n + 12 + 16 + 12), 1);                     // depth
  EXPECT_EQ(pack.cString(pool + pack.u32(n + 12 + 32 + 8)), "Chapter 1");
}

TEST(WritePack, LinksKeepAddressesOfExternalLinksOnly) {
  const PackView pack(written(smallEdition()));
  const std::size_t l = pack.offset(fmt::kTagLinks);
  // After a 12-byte header the 16-byte entries sit at 12, 28 and 44, with the kind at 0, the pool
  // offset at 4 and the position at 8. As 0 is also a real pool offset, a reader must look at the
  // kind first.
  EXPECT_EQ(pack.u32(l), 3u);
  const std::size_t pool = l + pack.u32(l + 4);
  EXPECT_EQ(pack.u32(l + 12 + 4), 0u);  // kind 1 holds 0, though the pool's first string is at 0
  EXPECT_EQ(pack.u64(l + 12 + 8), makeTextPosition(0, 1, 0));
  EXPECT_EQ(pack.u8(l + 28), fmt::kLinkNote);
  EXPECT_EQ(pack.u64(l + 28 + 8), makeTextPosition(1, 0, 0));
  EXPECT_EQ(pack.u8(l + 44), fmt::kLinkExternal);
  EXPECT_EQ(pack.cString(pool + pack.u32(l + 44 + 4)), "https://example.org");
}

TEST(WritePack, ImagesArePackBitsOnlyWhenStrictlyShorter) {
  Edition edition = smallEdition();
  edition.images.push_back({16, 1, 5, {0x12, 0x12}});  // codes to 3 bytes: stays raw
  edition.images.push_back({24, 1, 5, {7, 7, 7}});     // codes to 2 bytes
  const PackView pack(written(edition));
  const std::size_t s = pack.offset(fmt::kTagImages);
  EXPECT_EQ(pack.u16(s), 4);
  const auto entry = [&](std::size_t i) { return s + 4 + 16 * i; };
  const std::uint8_t encodings[] = {0, 1, 0, 1};
  const std::uint32_t lengths[] = {2, 2, 2, 2};
  // Data starts after the 4-byte header and four 16-byte entries, at 68. Each image here stores 2
  // bytes and occupies 4, so the offsets are 68, 72, 76 and 80, and the section ends at 84 with
  // the last padding included.
  std::size_t expectedOffset = 4 + 16 * 4;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pack.u8(entry(i) + 4), encodings[i]) << i;
    EXPECT_EQ(pack.u32(entry(i) + 8), expectedOffset) << i;
    EXPECT_EQ(pack.u32(entry(i) + 12), lengths[i]) << i;
    expectedOffset += 4;  // each image's data padded to 4
  }
  EXPECT_EQ(pack.u8(entry(1) + 5), fmt::kRoleCoverIcon);
  EXPECT_EQ(pack.u8(s + pack.u32(entry(1) + 8)), 249);  // 8 × 0xFF
  EXPECT_EQ(pack.length(fmt::kTagImages), expectedOffset);
}

TEST(WritePack, NoImagesAndNoTextLeaveTheirSectionsOut) {
  Edition edition = smallEdition();
  edition.images.clear();
  edition.coverIcon.reset();
  // The cover pages go along with the image they draw. The chapter start can stay at 1, since two
  // pages remain in each layout.
  for (auto& layout : edition.layouts) layout.pages.erase(layout.pages.begin());
  PackView pack(written(edition));
  EXPECT_EQ(pack.tags.size(), 13u);
  EXPECT_FALSE(pack.has(fmt::kTagImages));
  edition.text.clear();
  pack = PackView(written(edition));
  EXPECT_EQ(pack.tags.size(), 12u);
  EXPECT_FALSE(pack.has(fmt::kTagText));
  EXPECT_EQ(pack.u16(fmt::header::kFlags), 0);
}

TEST(WritePack, TextChunks) {
  const PackView pack(written(smallEdition()));
  const auto chunks = chunksOf(pack);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].key, 0u);
  // A newline ends each block and one inside a block turns into a space, so a newline in a chunk
  // marks the end of a block. Both blocks fit in one chunk and belong to the same document.
  EXPECT_EQ(chunks[0].text, "Hi\nL\u00e0 bas\n");
  EXPECT_EQ(chunks[0].lines, 2u);
  EXPECT_EQ(chunks[1].key, makeTextPosition(1, 0, 0));  // a new document, a new chunk
  EXPECT_EQ(chunks[1].text, "Note\n");
}

TEST(WritePack, LongBlocksSplitAtCharacterBoundaries) {
  Edition edition = smallEdition();
  std::string text = "a";
  for (int i = 0; i < 1100; ++i) text += "\u00e9";
  edition.text = {{text, makeTextPosition(0, 3, 0)}, {"next", makeTextPosition(0, 4, 0)}};
  const auto chunks = chunksOf(PackView(written(edition)));
  ASSERT_EQ(chunks.size(), 2u);
  // Byte 2048 would split an "é": the first chunk stops one byte short.
  EXPECT_EQ(chunks[0].text.size(), 2047u);
  EXPECT_EQ(chunks[0].key, makeTextPosition(0, 3, 0));
  // The cut adds no newline, yet the unfinished block counts as a line here, and its remainder
  // counts again in the next chunk.
  EXPECT_EQ(chunks[0].lines, 1u);
  // The 2047 bytes are one "a" and 1023 two-byte characters, so 1024 characters were taken.
  EXPECT_EQ(chunks[1].key, makeTextPosition(0, 3, 1024));  // advanced by the characters taken
  EXPECT_EQ(chunks[1].text.size(), 2202u - 2047 + 5);
  EXPECT_EQ(chunks[1].lines, 2u);
  EXPECT_EQ(chunks[0].text + chunks[1].text, text + "\nnext\n");
}

TEST(WritePack, AFullChunkStartsTheNextBlockAfresh) {
  Edition edition = smallEdition();
  // With its newline this block is exactly 2048 bytes. The chunk closes without an empty one after
  // it, and the next block keeps its own key.
  edition.text = {{std::string(2047, 'x'), 0}, {"tail", makeTextPosition(0, 1, 0)}};
  const auto chunks = chunksOf(PackView(written(edition)));
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].text.size(), 2048u);
  EXPECT_EQ(chunks[1].key, makeTextPosition(0, 1, 0));
  EXPECT_EQ(chunks[1].text, "tail\n");
}

TEST(WritePack, LayoutSections) {
  const PackView pack(written(smallEdition()));
  const std::size_t p = pack.offset(fmt::pagesTag(2));
  EXPECT_EQ(pack.u8(p + 1), 3);
  EXPECT_EQ(pack.u8(p + 2), 29);
  EXPECT_EQ(pack.u16(p + 4), 38);
  EXPECT_EQ(pack.u16(p + 6), 1);
  EXPECT_EQ(pack.u32(p + 8), 3u);
  EXPECT_EQ(pack.u32(p + 12), 32u);
  EXPECT_EQ(pack.u32(p + 16), 36u);
  // A 32-byte header, one 4-byte chapter start and three 16-byte page entries put the records at
  // 84.
  EXPECT_EQ(pack.u32(p + 20), 36u + 3 * 16);
  EXPECT_EQ(pack.u32(p + 32), 1u);  // chapter 0 starts on page 1
  const std::size_t table = p + 36;
  const std::size_t records = p + pack.u32(p + 20);
  // Records must lie back to back in page order: each offset is the sum of the lengths before it,
  // and the final sum is the length stored at 24.
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pack.u32(table + 16 * i), next);
    next += pack.u16(table + 16 * i + 4);
  }
  EXPECT_EQ(next, pack.u32(p + 24));
  EXPECT_EQ(pack.length(fmt::pagesTag(2)), pack.u32(p + 20) + next);
  EXPECT_EQ(pack.u16(records), 6);  // the cover page's flags

  const std::size_t n = pack.offset(fmt::notesTag(0));
  EXPECT_EQ(pack.u16(n), 1);
  EXPECT_EQ(pack.u32(n + 4), 1u);
  // A 24-byte header, one 8-byte group entry and one 16-byte page entry give the offsets 24, 32
  // and 48. A group entry holds its first page, then its page count.
  EXPECT_EQ(pack.u32(n + 8), 24u);
  EXPECT_EQ(pack.u32(n + 12), 32u);
  EXPECT_EQ(pack.u32(n + 16), 48u);
  EXPECT_EQ(pack.u32(n + 24), 0u);  // group 0 starts at page 0
  EXPECT_EQ(pack.u16(n + 28), 1);
  EXPECT_EQ(pack.u64(n + 32 + 8), makeTextPosition(1, 0, 0));
}

TEST(WritePack, AnchorsAreSortedByPositionThenPage) {
  Edition edition = smallEdition();
  for (auto& layout : edition.layouts) {
    // Two pages now share a start, so the page number has to break the tie and put page 0 before
    // page 2.
    layout.pages[0].start = makeTextPosition(0, 1, 0);  // the cover shares page 2's start
    layout.pages[1].start = 0;
  }
  const PackView pack(written(edition));
  const std::size_t a = pack.offset(fmt::anchorsTag(1));
  // Counts the three body pages; the layout's note page adds no anchor.
  EXPECT_EQ(pack.u32(a), 3u);
  const std::pair<TextPosition, std::uint32_t> expected[] = {
      {0, 1}, {makeTextPosition(0, 1, 0), 0}, {makeTextPosition(0, 1, 0), 2}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pack.u64(a + 4 + 12 * i), expected[i].first) << i;
    EXPECT_EQ(pack.u32(a + 4 + 12 * i + 8), expected[i].second) << i;
  }
}

TEST(WritePack, AnEditionHasThreeLayouts) {
  Edition edition = smallEdition();
  edition.layouts.pop_back();
  EXPECT_EQ(errorOf(edition), "an edition has three layouts, not 2");
  edition.layouts.clear();
  EXPECT_EQ(errorOf(edition), "an edition has three layouts, not 0");
  edition = smallEdition();
  edition.layouts.push_back(edition.layouts[0]);
  EXPECT_EQ(errorOf(edition), "an edition has three layouts, not 4");
}

TEST(WritePack, FirstBadPageInBodyThenNotesOrder) {
  Edition edition = smallEdition();
  // This fault is in layout 1 and the next one in the notes of layout 0, which is reported first.
  // So a layout's notes are encoded before the next layout's body, and the second fault surfaces
  // only once the first is gone.
  edition.layouts[1].pages[2].paragraphs.resize(256);
  edition.layouts[0].noteGroups[0][0].items = {TextItem{0, 0, 0, 0, 0, std::string(300, 'n'), {}}};
  EXPECT_EQ(errorOf(edition), "a text run is too long (300 bytes)");
  edition.layouts[0].noteGroups[0][0].items.clear();
  EXPECT_EQ(errorOf(edition), "a page has more than 255 links or paragraphs");
}

TEST(WritePack, BrokenModelInvariantsAreInternalFaults) {
  // A model that contradicts itself throws instead of returning a PackError. The edition is
  // rebuilt for each case so that one fault is present at a time: an image a byte short, two
  // starts for one chapter, then two notes against one group.
  Edition edition = smallEdition();
  edition.images[0].bits.pop_back();
  EXPECT_THROW(writePack(edition), InternalFault);
  edition = smallEdition();
  edition.layouts[2].chapterStarts.push_back(0);
  EXPECT_THROW(writePack(edition), InternalFault);
  edition = smallEdition();
  edition.noteCount = 2;
  EXPECT_THROW(writePack(edition), InternalFault);
  edition = smallEdition();
  edition.contents.resize(65536);  // the count would wrap to 0
  EXPECT_THROW(writePack(edition), InternalFault);
}

// ---- Page records -------------------------------------------------------------------------

Bytes record(const Page& page) {
  auto result = encodePage(page);
  if (auto* error = std::get_if<PackError>(&result)) ADD_FAILURE() << error->message;
  return std::holds_alternative<Bytes>(result) ? std::get<Bytes>(result) : Bytes{};
}

std::string pageError(const Page& page) {
  auto result = encodePage(page);
  return std::holds_alternative<PackError>(result) ? std::get<PackError>(result).message : "(written)";
}

TEST(EncodePage, GoldenRecord) {
  Page page;
  page.flags = 1;
  page.chapter = 2;
  page.start = 0x0001000002000003u;
  page.end = 0x0001000004000000u;
  // The last two numbers are stored in the opposite order: 3 comes before 5 in the record.
  page.links = {{10, 20, 30, 40, 5, 3}};
  page.paragraphs = {{page.start, page.end, 50, 60}};
  // Negative coordinates and values above 255 exercise the signed, two-byte little-endian fields:
  // -2 becomes FE FF and 300 becomes 2C 01.
  page.items = {TextItem{-2, 300, 57, 6, 2, "a b", {{2, -1}}}, RuleItem{1, 2, 400, 3}, ImageItem{0, -1, 7}};
  const Bytes expected = {
      0x01, 0x00, 0x02, 0x00,                          // flags, chapter
      0x03, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00,  // start
      0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00,  // end
      0x01, 0x01, 0x1F, 0x00,                          // 1 link, 1 paragraph, list of 31 bytes
      0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28, 0x00, 0x03, 0x00, 0x05, 0x00,  // link area
      0x32, 0x00, 0x3C, 0x00,                                                  // paragraph y, height
      0x03, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00,
      0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00,
      0x01, 0xFE, 0xFF, 0x2C, 0x01, 0x39, 0x06, 0x02, 0x03, 'a', ' ', 'b', 0x01, 0x02, 0xFF,  // text run
      0x02, 0x01, 0x00, 0x02, 0x00, 0x90, 0x01, 0x03,  // rule
      0x03, 0x00, 0x00, 0xFF, 0xFF, 0x07, 0x00,        // image
      0x00,                                            // end
  };
  EXPECT_EQ(record(page), expected);
}

TEST(EncodePage, CountLimits) {
  Page page;
  page.links.resize(255);
  page.paragraphs.resize(1);
  EXPECT_EQ(pageError(page), "(written)");
  // With 256 links the record would take only 24 + 3072 + 20 + 1 = 3117 bytes, so the count limit
  // refuses it, not the size limit.
  page.links.resize(256);
  EXPECT_EQ(pageError(page), "a page has more than 255 links or paragraphs");
  // 256 paragraphs fail even though the record would be short enough without them.
  Page paragraphs;
  // At 20 bytes each, the entries would also break the 4096-byte limit, so this message shows that
  // the counts are checked first.
  paragraphs.paragraphs.resize(256);
  EXPECT_EQ(pageError(paragraphs), "a page has more than 255 links or paragraphs");
}

TEST(EncodePage, TextRunLimits) {
  Page page;
  page.items = {TextItem{0, 0, 0, 0, 0, std::string(255, 'a'), std::vector<KerningPair>(255)}};
  EXPECT_EQ(pageError(page), "(written)");
  page.items = {TextItem{0, 0, 0, 0, 0, std::string(256, 'a'), {}}};
  EXPECT_EQ(pageError(page), "a text run is too long (256 bytes)");
  // Too many kerning pairs give the same error, and the number in it is still the length of the
  // text, not the count of pairs.
  page.items = {TextItem{0, 0, 0, 0, 0, "ten bytes!", std::vector<KerningPair>(256)}};
  EXPECT_EQ(pageError(page), "a text run is too long (10 bytes)");
}

TEST(EncodePage, RecordSizeLimit) {
  // 24 header + 15 runs of 265 bytes + one of 10 + n bytes + 1 end byte.
  const auto pageOf = [](std::size_t lastRun) {
    Page page;
    // Runs of 255 bytes approach the size limit without breaking the run limit: 24 + 15 × 265 + 10
    // + 86 + 1 = 4096.
    for (int i = 0; i < 15; ++i) page.items.push_back(TextItem{0, 0, 0, 0, 0, std::string(255, 'r'), {}});
    page.items.push_back(TextItem{0, 0, 0, 0, 0, std::string(lastRun, 'r'), {}});
    return page;
  };
  EXPECT_EQ(record(pageOf(86)).size(), 4096u);
  EXPECT_EQ(pageError(pageOf(87)), "a page is 4097 bytes, more than 4096");
}

TEST(EncodePages, TableEntriesPointIntoTheRecords) {
  const Page pages[] = {coverPage(), textPage(5, 9)};
  auto result = encodePages(pages);
  ASSERT_TRUE(std::holds_alternative<EncodedPages>(result));
  const auto& encoded = std::get<EncodedPages>(result);
  ASSERT_EQ(encoded.table.size(), 32u);
  // A table entry holds the record's offset at 0, its length at 4 and the page's start at 8; the
  // second entry begins at byte 16.
  const std::uint16_t firstLength = loadLE16(&encoded.table[4]);
  EXPECT_EQ(loadLE32(&encoded.table[16]), firstLength);
  EXPECT_EQ(loadLE64(&encoded.table[24]), 5u);
  EXPECT_EQ(encoded.records.size(), firstLength + loadLE16(&encoded.table[20]));
}

}  // namespace
}  // namespace vesk::engine
