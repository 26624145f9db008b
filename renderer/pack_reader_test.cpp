/*
 * Builds small packs in memory with buildPack, opens them through MemorySource and PackReader, and
 * checks what the reader hands back. Damage is made by overwriting bytes of a finished pack, at
 * offsets found through its section directory. Two kinds of refusal are kept apart: faults in the
 * header, directory and section heads must fail open with a given status, while faults in a single
 * page record must let open succeed and fail only bodyPage. The other tests query an opened reader
 * at, just inside and just past its limits.
 */
#include "renderer/pack_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "renderer/test_pack.h"
#include "base/little_endian.h"

namespace vesk {
namespace {

using testing::buildPack;
using testing::DisplayList;
using testing::TestEdition;
using testing::TestPage;

// Writes the low 16 bits of v, low byte first, and drops the rest without complaint. Both bytes
// must already exist, since the vector is indexed and not grown.
void set16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Relies on set16 dropping the upper half: 0x7FFFFFFF is written as 0xFFFF and then 0x7FFF.
void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  set16(b, at, v);
  set16(b, at + 2, v >> 16);
}

// The byte offset of a section's directory entry.
std::size_t entryOf(const std::vector<std::uint8_t>& pack, const char* tag) {
  // The directory starts at byte 64 with 12 bytes an entry: the tag, then the section's offset at
  // +4 and its length at +8. The entry count is read from the 16 bits at 52, so a test that
  // overwrites that count must look up its entries first.
  for (std::size_t at = 64; at < 64 + 12u * loadLE16(pack.data() + 52); at += 12) {
    if (std::memcmp(pack.data() + at, tag, 4) == 0) return at;
  }
  // ADD_FAILURE marks the test as failed but does not stop it, so a value still has to be
  // returned.
  ADD_FAILURE() << "no section " << tag;
  return 0;
}

// Source and reader live only for this call, so nothing but the status leaves it. The default
// family 0 asks for no particular one.
PackStatus openWith(std::vector<std::uint8_t>& bytes, std::uint16_t revision = 16, std::uint16_t family = 0) {
  MemorySource source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  PackReader reader;
  return reader.open(&source, revision, family);
}

TEST(PackReader, OpensAPackAndCopiesItsCatalog) {
  TestEdition e;
  // Longer than the catalog keeps: 200 characters go in and 127 must come out, still terminated.
  e.title = std::string(200, 'x');
  e.chapters = {{"One", 0}, {"Two", 1}};
  e.footerStyle = 1;
  // The field holds the image index plus one, so 0 means no thumbnail and must be read back as
  // kNoImage rather than as image 0.
  e.coverThumbnailPlusOne = 0;
  auto bytes = buildPack(e);
  MemorySource source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  PackReader reader;
  ASSERT_EQ(reader.open(&source, 16, 2), kPackOpen);
  const PackCatalog& c = reader.catalog();
  EXPECT_STREQ(c.editionId, "a0a1a2a3a4a5a6a7");
  EXPECT_EQ(std::strlen(c.title), 127u);
  EXPECT_STREQ(c.authors, "A. Writer");
  EXPECT_EQ(c.chapterCount, 2);
  EXPECT_EQ(c.footerStyle, 1);
  EXPECT_EQ(c.coverIcon, kNoImage);
  EXPECT_EQ(c.coverThumbnail, kNoImage);
  EXPECT_EQ(c.screenFamily, 2);
  EXPECT_EQ(reader.layoutCount(), 3u);
  // With three layouts the valid indexes are 0 to 2. Both the first index past them and a negative
  // one must give null.
  EXPECT_EQ(reader.layout(3), nullptr);
  EXPECT_EQ(reader.layout(-1), nullptr);
}

// The layout count allowed depends on the version: six are fine here, while the damage table below
// expects a version 4 pack claiming six to be refused.
TEST(PackReader, ReadsVersionThreeWithSixLayouts) {
  TestEdition e;
  e.version = 3;
  e.layouts.resize(6);
  auto bytes = buildPack(e);
  MemorySource source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  PackReader reader;
  ASSERT_EQ(reader.open(&source, 16, 0), kPackOpen);
  EXPECT_EQ(reader.layoutCount(), 6u);
  PageView view;
  // Layout 5 is the last of the six, so this shows that the page sections of the added layouts are
  // reachable too.
  EXPECT_TRUE(reader.bodyPage(5, 0, view));
}

// A reader whose open failed must still answer queries, with false, instead of reaching for a
// source it does not have.
TEST(PackReader, WithoutASourceNothingIsOpen) {
  PackReader reader;
  EXPECT_EQ(reader.open(nullptr, 16, 0), kPackNothingOpen);
  PageView view;
  EXPECT_FALSE(reader.bodyPage(0, 0, view));
}

// Each case changes one thing of a valid pack and names the status it must give.
TEST(PackReader, RefusesDamagedPacksWithTheirStatus) {
  using Bytes = std::vector<std::uint8_t>;
  // A case can act at two moments: edition changes the input before the pack is built, bytes
  // changes the finished pack. Either may be left empty. Because status comes last, each row has
  // to spell out revision and family even where they equal the defaults.
  struct Case {
    const char* name;
    std::function<void(TestEdition&)> edition;
    std::function<void(Bytes&)> bytes;
    std::uint16_t revision = 16;
    std::uint16_t family = 0;
    PackStatus status;
  };
  // Rows that damage a section's head follow two steps: the directory entry's +4 field gives the
  // section's offset, and the write lands relative to that. Rows that damage the directory write
  // into the entry itself. "Sections sharing a byte" moves the start of LINK back by 4, and the
  // two "missing" rows rename a tag while leaving the section's data where it is.
  const Case cases[] = {
      {"1023 bytes", {}, [](Bytes& b) { b.resize(1023); }, 16, 0, kPackNotAPack},
      {"wrong magic", {}, [](Bytes& b) { b[0] = 'W'; }, 16, 0, kPackNotAPack},
      {"version 5", {}, [](Bytes& b) { set16(b, 4, 5); }, 16, 0, kPackBadVersion},
      {"version 4 saying 6 layouts", {}, [](Bytes& b) { set16(b, 54, 6); }, 16, 0, kPackDamaged},
      {"newer font set", [](TestEdition& e) { e.fontSetRevision = 17; }, {}, 16, 0, kPackNewerFontSet},
      {"other family", {}, {}, 16, 1, kPackOtherFamily},
      {"one byte appended", {}, [](Bytes& b) { b.push_back(0); }, 16, 0, kPackDamaged},
      {"no directory", {}, [](Bytes& b) { set16(b, 52, 0); }, 16, 0, kPackDamaged},
      {"38 directory entries", {}, [](Bytes& b) { set16(b, 52, 38); }, 16, 0, kPackDamaged},
      {"sections sharing a byte", {},
       [](Bytes& b) { set32(b, entryOf(b, "LINK") + 4, loadLE32(b.data() + entryOf(b, "LINK") + 4) - 4); }, 16, 0,
       kPackDamaged},
      {"CATL named second", {},
       [](Bytes& b) {
         // Exchanges the first two 12-byte entries whole. Each tag keeps its own offset and
         // length, so the order of the entries is the only thing wrong.
         std::swap_ranges(b.begin() + 64, b.begin() + 76, b.begin() + 76);
       },
       16, 0, kPackDamaged},
      {"section past the end", {}, [](Bytes& b) { set32(b, entryOf(b, "ANC2") + 8, 0x7FFFFFFF); }, 16, 0,
       kPackDamaged},
      {"section inside the header", {}, [](Bytes& b) { set32(b, entryOf(b, "NAVI") + 4, 100); }, 16, 0,
       kPackDamaged},
      {"missing LINK", {}, [](Bytes& b) { std::memcpy(b.data() + entryOf(b, "LINK"), "XXXX", 4); }, 16, 0,
       kPackDamaged},
      {"missing NOT1", {}, [](Bytes& b) { std::memcpy(b.data() + entryOf(b, "NOT1"), "NOT7", 4); }, 16, 0,
       kPackDamaged},
      {"cover icon without images", [](TestEdition& e) { e.coverIcon = 0; }, {}, 16, 0, kPackDamaged},
      {"chapter count differs in NAVI", {},
       [](Bytes& b) { set16(b, loadLE32(b.data() + entryOf(b, "NAVI") + 4) + 2, 9); }, 16, 0, kPackDamaged},
      {"page count differs from the catalog", {},
       [](Bytes& b) { set32(b, loadLE32(b.data() + entryOf(b, "PAG0") + 4) + 8, 2); }, 16, 0, kPackDamaged},
      {"page table past its section", {},
       [](Bytes& b) { set32(b, loadLE32(b.data() + entryOf(b, "PAG1") + 4) + 16, 0xFFFFFFF0); }, 16, 0,
       kPackDamaged},
      {"note groups differ from the catalog", {},
       [](Bytes& b) { set16(b, loadLE32(b.data() + entryOf(b, "NOT0") + 4), 3); }, 16, 0, kPackDamaged},
      {"anchors past their section", {},
       [](Bytes& b) { set32(b, loadLE32(b.data() + entryOf(b, "ANC0") + 4), 1000); }, 16, 0, kPackDamaged},
      {"link count past the pool", {},
       [](Bytes& b) { set32(b, loadLE32(b.data() + entryOf(b, "LINK") + 4), 0x10000000); }, 16, 0, kPackDamaged},
  };
  for (const Case& c : cases) {
    TestEdition e;
    // Calling an empty std::function throws, hence the test before each call. The edition change
    // must precede buildPack and the byte change must follow it.
    if (c.edition) c.edition(e);
    auto bytes = buildPack(e);
    if (c.bytes) c.bytes(bytes);
    EXPECT_EQ(openWith(bytes, c.revision, c.family), c.status) << c.name;
  }
}

// Family 0 accepts the pack and so does 2, the family this default edition is made for. The damage
// table covers the refusal, asking the same edition for family 1.
TEST(PackReader, AcceptsAnImagelessPackWithoutCoverIconAndAnyFamilyWhenAskedForNone) {
  auto bytes = buildPack(TestEdition{});
  EXPECT_EQ(openWith(bytes, 16, 0), kPackOpen);
  EXPECT_EQ(openWith(bytes, 16, 2), kPackOpen);
}

// Reads good records first, then damages one field at a time in copies of the same pack.
TEST(PackReader, ReadsBodyAndNotePagesAndRefusesBadRecords) {
  TestEdition e;
  e.linkCount = 1;
  TestPage page;
  page.flags = 6;
  page.start = 10;
  page.end = 20;
  page.links = {{1, 2, 3, 4, 1, 0}};
  page.paragraphs = 1;
  page.displayList = DisplayList().rule(0, 0, 5, 1).end();
  TestPage note;
  note.displayList = DisplayList().text(0, 20, 0, "note").end();
  for (auto& l : e.layouts) {
    l.pages = {page};
    // Group 0 is empty and group 1 has two pages, so group 1 starts at note page 0: an empty group
    // takes up no index.
    l.noteGroups = {{}, {note, note}};
  }
  auto bytes = buildPack(e);
  MemorySource source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  PackReader reader;
  ASSERT_EQ(reader.open(&source, 16, 0), kPackOpen);

  PageView view;
  ASSERT_TRUE(reader.bodyPage(0, 0, view));
  EXPECT_EQ(view.flags, 6);
  EXPECT_EQ(view.start, 10u);
  EXPECT_EQ(view.end, 20u);
  // A rule operation takes 8 bytes and the end byte one more, which makes 9. The first byte, 2, is
  // the rule's opcode.
  EXPECT_EQ(view.displayListLength, 9);
  EXPECT_EQ(view.displayList[0], 2);
  LinkArea area;
  ASSERT_TRUE(PackReader::linkArea(view, 0, area));
  EXPECT_EQ(area.height, 4);
  EXPECT_FALSE(PackReader::linkArea(view, 1, area));
  EXPECT_FALSE(reader.bodyPage(0, 1, view));

  // Starting from 9, a value none of the answers has, shows that noteGroup really writes its
  // results.
  std::uint32_t first = 9, count = 9;
  ASSERT_TRUE(reader.noteGroup(0, 1, first, count));
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(count, 2u);
  ASSERT_TRUE(reader.noteGroup(0, 0, first, count));
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(reader.noteGroup(0, 2, first, count));
  // notePage counts through all note pages of the layout, not within a group. The two pages of
  // group 1 are 0 and 1, and 2 is the first past the end.
  EXPECT_TRUE(reader.notePage(2, 1, view));
  EXPECT_FALSE(reader.notePage(2, 2, view));

  // Record faults: the page table entry's length, a last byte other than 0, a link past the count.
  const std::size_t pag = loadLE32(bytes.data() + entryOf(bytes, "PAG0") + 4);
  // The section's head holds the offsets of its page table at +16 and of its page data at +20,
  // both counted from the section's start.
  const std::size_t table = pag + loadLE32(bytes.data() + pag + 16);
  const std::size_t data = pag + loadLE32(bytes.data() + pag + 20);
  // A table entry holds the record's offset in its first four bytes and its length in the next
  // two. This is the entry of page 0.
  const std::uint32_t length = loadLE16(bytes.data() + table + 4);
  struct Fault {
    std::size_t at;
    std::uint32_t value;
    bool wide;
  };
  // In the record, link areas begin at byte 24, so a length of 23 is one byte too short even for
  // the part before them. The last fault sets the link number of the first area to 1, where
  // linkCount is 1 and 0 is the only valid number.
  for (const Fault f : {Fault{table + 4, 23, true}, Fault{table + 4, length + 1, true},
                        Fault{table, 0xFFFFFFFF, false}, Fault{data + length - 1, 7, false},
                        Fault{data + 22, 3, true}, Fault{data + 24 + 10, 1, true}}) {
    // Each fault starts from a fresh copy, so a refusal can't come from the fault before it.
    auto damaged = bytes;
    // The write must have the field's width. Small values such as 23 need the wide flag, or only
    // the low byte of a 16-bit field would change; 0xFFFFFFFF goes out as 32 bits and 7 as one
    // byte.
    if (f.wide) set16(damaged, f.at, f.value);
    else if (f.value > 0xFF) set32(damaged, f.at, f.value);
    else damaged[f.at] = static_cast<std::uint8_t>(f.value);
    MemorySource s(damaged.data(), static_cast<std::uint32_t>(damaged.size()));
    PackReader r;
    // Opening must still succeed: page records are checked when a page is asked for, so one bad
    // record doesn't cost the whole pack.
    ASSERT_EQ(r.open(&s, 16, 0), kPackOpen);
    EXPECT_FALSE(r.bodyPage(0, 0, view)) << "fault at " << f.at;
  }
}

// The nine pages start at 100, 110 and so on up to 180. The page found is the last one starting at
// or before the position: 155 lies between 150 and 160 and gives page 5. A position before the
// first page gives 0, one beyond the last start gives page 8, and a layout that does not exist
// gives 0.
TEST(PackReader, FindsThePageOfAPosition) {
  TestEdition e;
  for (auto& l : e.layouts) {
    l.pages.clear();
    for (std::uint64_t p = 0; p < 9; ++p) {
      TestPage page;
      page.start = 100 + 10 * p;
      l.pages.push_back(page);
    }
  }
  auto bytes = buildPack(e);
  MemorySource source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  PackReader reader;
  ASSERT_EQ(reader.open(&source, 16, 0), kPackOpen);
  EXPECT_EQ(reader.findPage(0, 99), 0u);
  EXPECT_EQ(reader.findPage(0, 150), 5u);
  EXPECT_EQ(reader.findPage(0, 155), 5u);
  EXPECT_EQ(reader.findPage(0, 1000), 8u);
  EXPECT_EQ(reader.findPage(7, 150), 0u);
}

TEST(PackReader, AnswersChaptersAndCutsTitlesAtCharacterBoundaries) {
  TestEdition e;
  e.chapters = {{"Prologue", 0}, {"\xC3\xA9t\xC3\xA9", 5}, {"Last", 9}};  // "été"
  for (auto& l : e.layouts) {
    l.pages.assign(10, TestPage{});
    // Each layout has 10 pages, so 99 can't be a page and is read as 0. That also affects the
    // lengths: chapter 1 runs from 4 to a next start of 0 and counts as one page, and chapter 2,
    // being last, runs from 0 to the end and gets 10.
    l.chapterStarts = {0, 4, 99};
  }
  auto bytes = buildPack(e);
  MemorySource source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  PackReader reader;
  ASSERT_EQ(reader.open(&source, 16, 0), kPackOpen);
  EXPECT_EQ(reader.chapterStart(0, 1), 4u);
  EXPECT_EQ(reader.chapterStart(0, 2), 0u);  // past the pages
  EXPECT_EQ(reader.chapterPages(0, 0), 4u);
  EXPECT_EQ(reader.chapterPages(0, 1), 1u);  // the next start is not after it
  EXPECT_EQ(reader.chapterPages(0, 2), 10u);

  std::uint64_t start = 0;
  std::uint32_t title = 0;
  // The title value is not text but the reference that chapterTitle takes to find it.
  ASSERT_TRUE(reader.chapterEntry(1, start, title));
  EXPECT_EQ(start, 5u);
  EXPECT_FALSE(reader.chapterEntry(3, start, title));
  char buffer[64];
  ASSERT_TRUE(reader.chapterTitle(title, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "\xC3\xA9t\xC3\xA9");
  struct Cut {
    std::uint32_t size;
    const char* text;
  };
  // The title is 5 bytes and the size includes the terminator. Size 5 leaves room for 4 bytes,
  // which would split the last two-byte letter, so the cut falls back to 3. Size 2 leaves one
  // byte, half of the first letter, and so gives an empty string.
  for (const Cut cut : {Cut{5, "\xC3\xA9t"}, Cut{4, "\xC3\xA9t"}, Cut{2, ""}, Cut{3, "\xC3\xA9"}, Cut{1, ""}}) {
    ASSERT_TRUE(reader.chapterTitle(title, buffer, cut.size));
    EXPECT_STREQ(buffer, cut.text) << cut.size;
  }
  EXPECT_FALSE(reader.chapterTitle(10000, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
}

TEST(PackReader, ChecksImageEntries) {
  TestEdition e;
  // At 8 pixels a row takes one byte: image 0 needs 2 bytes and has them, image 1 needs 3 and has
  // 1. Image 2 is PackBits, whose unpacked length can't be told from its data length, so the entry
  // alone passes.
  e.images = {{8, 2, 0, 1, {0xFF, 0x81}}, {8, 3, 0, 1, {0xFF}}, {16, 2, 1, 1, {0x83, 0xAA}}, {8, 1, 2, 1, {0}}};
  e.coverIcon = 0;
  auto bytes = buildPack(e);
  MemorySource source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  PackReader reader;
  ASSERT_EQ(reader.open(&source, 16, 0), kPackOpen);
  ImageEntry entry;
  ASSERT_TRUE(reader.imageEntry(0, entry));
  EXPECT_EQ(entry.width, 8);
  EXPECT_EQ(entry.dataLength, 2u);
  // dataOffset counts from the start of the pack, not of the image section, so it can index the
  // bytes directly.
  EXPECT_EQ(bytes[entry.dataOffset], 0xFF);
  EXPECT_FALSE(reader.imageEntry(1, entry));  // raw data of the wrong length
  EXPECT_TRUE(reader.imageEntry(2, entry));   // PackBits is checked while drawing
  EXPECT_FALSE(reader.imageEntry(3, entry));  // unknown encoding
  EXPECT_FALSE(reader.imageEntry(4, entry));
}

}  // namespace
}  // namespace vesk
