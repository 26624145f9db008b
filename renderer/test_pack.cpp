/*
 * Writes a whole pack file into memory from a short description, so that tests can feed a reader
 * known bytes. DisplayList appends drawing operations one after another, record wraps a page's
 * list with its header and link areas, and pageTables strings such records together behind a table
 * of offsets. buildPack makes the sections first, then lays down a fixed block of 1024 bytes for
 * header, directory and catalog, appends the sections while noting their places, and fills in size
 * and checksum last. Numbers are stored with the lowest byte first.
 */
#include "renderer/test_pack.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/pack/pack_format.h"
#include "base/crc32.h"

namespace vesk::testing {
namespace {

// Keeps the low 8 bits, which the wider writers build on: put16 of 0x1234 gives 0x34, 0x12.
void put8(std::vector<std::uint8_t>& b, std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v)); }
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put8(b, v);
  put8(b, v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v);
  put16(b, v >> 16);
}
void put64(std::vector<std::uint8_t>& b, std::uint64_t v) {
  put32(b, static_cast<std::uint32_t>(v));
  put32(b, static_cast<std::uint32_t>(v >> 32));
}
void set16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  set16(b, at, v);
  set16(b, at + 2, v >> 16);
}
// Cuts the text to width - 1 bytes and writes no terminator: the field's last byte stays zero
// because the file block starts zeroed. The 16 characters of the edition id just fit its width of
// 17.
void putText(std::vector<std::uint8_t>& b, std::size_t at, const std::string& s, std::size_t width) {
  std::memcpy(b.data() + at, s.data(), std::min(s.size(), width - 1));
}

// A header of 24 bytes, 12 per link area, 20 zero bytes per paragraph, then the display list. One
// link, two paragraphs and a list of 10 bytes make 24 + 12 + 40 + 10 = 86. The table stores this
// length in 16 bits, so a record must stay below 65536 bytes.
std::vector<std::uint8_t> record(const TestPage& page) {
  std::vector<std::uint8_t> r;
  put16(r, page.flags);
  put16(r, page.chapter);
  put64(r, page.start);
  put64(r, page.end);
  put8(r, static_cast<std::uint32_t>(page.links.size()));
  put8(r, page.paragraphs);
  put16(r, static_cast<std::uint32_t>(page.displayList.size()));
  for (const TestLinkArea& a : page.links) {
    put16(r, a.x);
    put16(r, a.y);
    put16(r, a.width);
    put16(r, a.height);
    put8(r, a.kind);
    put8(r, 0);
    put16(r, a.link);
  }
  r.resize(r.size() + 20 * page.paragraphs);
  r.insert(r.end(), page.displayList.begin(), page.displayList.end());
  return r;
}

// The page table and record data of a page sequence.
void pageTables(const std::vector<TestPage>& pages, std::vector<std::uint8_t>& table, std::vector<std::uint8_t>& data) {
  for (const TestPage& page : pages) {
    const auto r = record(page);
    // The offset counts from the start of the record data and is taken before the record is
    // appended. A table row is 16 bytes.
    put32(table, static_cast<std::uint32_t>(data.size()));
    put16(table, static_cast<std::uint32_t>(r.size()));
    put16(table, page.chapter);
    put64(table, page.start);
    data.insert(data.end(), r.begin(), r.end());
  }
}

struct Section {
  std::uint32_t tag;
  std::vector<std::uint8_t> bytes;
};

}  // namespace

// Opcode 1, position, slot, spacing, then text and kerns, each behind a count of one byte, so
// neither may exceed 255 entries. "ab" without kerns takes 9 + 2 + 1 = 12 bytes.
DisplayList& DisplayList::text(std::int16_t x, std::int16_t y, std::uint8_t slot, const std::string& text,
                               std::uint8_t spaceAdvance, std::uint8_t wideSpaces, std::vector<Kern> kerning) {
  put8(bytes_, 1);
  put16(bytes_, static_cast<std::uint16_t>(x));
  put16(bytes_, static_cast<std::uint16_t>(y));
  put8(bytes_, slot);
  put8(bytes_, spaceAdvance);
  put8(bytes_, wideSpaces);
  put8(bytes_, static_cast<std::uint32_t>(text.size()));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  put8(bytes_, static_cast<std::uint32_t>(kerning.size()));
  for (const Kern& k : kerning) {
    put8(bytes_, k.offset);
    // Stored as two's complement: -3 becomes 0xFD.
    put8(bytes_, static_cast<std::uint8_t>(k.adjustment));
  }
  return *this;
}

DisplayList& DisplayList::rule(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint8_t height) {
  put8(bytes_, 2);
  put16(bytes_, static_cast<std::uint16_t>(x));
  put16(bytes_, static_cast<std::uint16_t>(y));
  put16(bytes_, width);
  put8(bytes_, height);
  return *this;
}

DisplayList& DisplayList::image(std::int16_t x, std::int16_t y, std::uint16_t index) {
  put8(bytes_, 3);
  put16(bytes_, static_cast<std::uint16_t>(x));
  put16(bytes_, static_cast<std::uint16_t>(y));
  put16(bytes_, index);
  return *this;
}

// Works on a copy, so the list itself stays open and can take more operations.
std::vector<std::uint8_t> DisplayList::end() const {
  auto out = bytes_;
  out.push_back(0);
  return out;
}

// Codes runs of equal bytes as a count and one byte, and other stretches as a count and the bytes
// themselves: AA AA AA 01 02 becomes FE AA 01 01 02.
std::vector<std::uint8_t> packBits(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t run = 1;
    while (i + run < raw.size() && run < 128 && raw[i + run] == raw[i]) ++run;
    if (run >= 2) {
      // A run of 2 gives 255 and one of 128 gives 129; literal counts stay at 127 or below, so the
      // two kinds cannot be confused.
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(raw[i]);
      i += run;
      continue;
    }
    std::size_t literal = 1;
    // The stretch stops before two equal bytes, which the next round then codes as a run. Its
    // first byte needs no test, since a run of 1 shows that it differs from the next or is the
    // last.
    while (i + literal < raw.size() && literal < 128 &&
           !(i + literal + 1 < raw.size() && raw[i + literal] == raw[i + literal + 1])) {
      ++literal;
    }
    out.push_back(static_cast<std::uint8_t>(literal - 1));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(i), raw.begin() + static_cast<std::ptrdiff_t>(i + literal));
    i += literal;
  }
  return out;
}

std::vector<std::uint8_t> buildPack(const TestEdition& e) {
  std::vector<Section> sections;
  const auto chapterCount = static_cast<std::uint32_t>(e.chapters.size());
  const auto noteCount = static_cast<std::uint32_t>(e.layouts.empty() ? 0 : e.layouts[0].noteGroups.size());

  {  // NAVI: zero contents entries, chapters, pool of titles
    std::vector<std::uint8_t> pool, entries;
    // The zeroed contents entries take 16 bytes each and come before the chapters, which take 12.
    // Two contents entries and three chapters make 68 bytes, so the pool starts at 12 + 68 = 80.
    // Title offsets count from the pool's start.
    entries.resize(16 * e.contentsCount);
    for (const TestChapter& c : e.chapters) {
      put64(entries, c.start);
      put32(entries, static_cast<std::uint32_t>(pool.size()));
      pool.insert(pool.end(), c.title.begin(), c.title.end());
      pool.push_back(0);
    }
    std::vector<std::uint8_t> s;
    put16(s, e.contentsCount);
    put16(s, chapterCount);
    put32(s, static_cast<std::uint32_t>(12 + entries.size()));
    put32(s, static_cast<std::uint32_t>(pool.size()));
    s.insert(s.end(), entries.begin(), entries.end());
    s.insert(s.end(), pool.begin(), pool.end());
    sections.push_back({pack::kTagNavigation, s});
  }
  {  // LINK: places at position 0
    std::vector<std::uint8_t> s;
    put32(s, e.linkCount);
    // The pool would follow the 16-byte links and is empty, so its length is 0.
    put32(s, 12 + 16 * e.linkCount);
    put32(s, 0);
    for (std::uint32_t i = 0; i < e.linkCount; ++i) {
      put8(s, 1);
      s.resize(s.size() + 15);
    }
    sections.push_back({pack::kTagLinks, s});
  }
  if (!e.images.empty()) {
    std::vector<std::uint8_t> s;
    put16(s, static_cast<std::uint32_t>(e.images.size()));
    put16(s, 0);
    std::vector<std::uint8_t> data;
    // Offsets count from the section's start. With two images the data starts at 4 + 32 = 36; if
    // the first has 5 bytes, three zeros follow and the second starts at 44. Sections start at
    // multiples of 4 in the file, so images do too.
    std::size_t dataStart = 4 + 16 * e.images.size();
    for (const TestImage& image : e.images) {
      while ((dataStart + data.size()) % 4 != 0) data.push_back(0);
      put16(s, image.width);
      put16(s, image.height);
      put8(s, image.encoding);
      put8(s, image.role);
      put16(s, 0);
      put32(s, static_cast<std::uint32_t>(dataStart + data.size()));
      put32(s, static_cast<std::uint32_t>(image.data.size()));
      data.insert(data.end(), image.data.begin(), image.data.end());
    }
    s.insert(s.end(), data.begin(), data.end());
    sections.push_back({pack::kTagImages, s});
  }
  if (!e.text.empty()) {
    std::vector<std::uint8_t> s, data;
    put32(s, static_cast<std::uint32_t>(e.text.size()));
    for (const TestText& chunk : e.text) {
      // Sized by LZ4's own upper bound, so the compressed chunk is sure to fit.
      std::vector<char> compressed(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(chunk.text.size()))));
      const int n = LZ4_compress_default(chunk.text.data(), compressed.data(), static_cast<int>(chunk.text.size()),
                                         static_cast<int>(compressed.size()));
      put64(s, chunk.key);
      put32(s, static_cast<std::uint32_t>(4 + 24 * e.text.size() + data.size()));
      put32(s, static_cast<std::uint32_t>(n));
      put32(s, static_cast<std::uint32_t>(chunk.text.size()));
      // A last line without a line feed counts as well: "a\nb" has 2 lines, "a\n" has 1, and an
      // empty chunk has 1.
      const auto lines = static_cast<std::uint32_t>(std::count(chunk.text.begin(), chunk.text.end(), '\n'));
      put32(s, lines + (chunk.text.empty() || chunk.text.back() != '\n' ? 1 : 0));
      data.insert(data.end(), compressed.begin(), compressed.begin() + n);
    }
    s.insert(s.end(), data.begin(), data.end());
    sections.push_back({pack::kTagText, s});
  }
  for (std::uint32_t n = 0; n < e.layouts.size(); ++n) {
    const TestLayout& l = e.layouts[n];
    {
      std::vector<std::uint8_t> table, data, s;
      pageTables(l.pages, table, data);
      // The chapter starts follow the 32-byte header, 4 bytes each, and the page table follows
      // them. With 3 chapters it begins at 44, and 5 pages of 16 bytes put the record data at 124.
      const std::uint32_t pageTable = 32 + 4 * chapterCount;
      put8(s, l.fontFamily);
      put8(s, l.sizeStep);
      put8(s, l.bodySize);
      put8(s, 0);
      put16(s, (13 * l.bodySize + 5) / 10);
      put16(s, chapterCount);
      put32(s, static_cast<std::uint32_t>(l.pages.size()));
      put32(s, 32);
      put32(s, pageTable);
      put32(s, static_cast<std::uint32_t>(pageTable + table.size()));
      put32(s, static_cast<std::uint32_t>(data.size()));
      put32(s, 0);
      // Missing starts are written as 0, so the list keeps chapterCount entries and the page table
      // stays at the offset given above.
      for (std::uint32_t c = 0; c < chapterCount; ++c) put32(s, c < l.chapterStarts.size() ? l.chapterStarts[c] : 0);
      s.insert(s.end(), table.begin(), table.end());
      s.insert(s.end(), data.begin(), data.end());
      sections.push_back({pack::pagesTag(n), s});
    }
    {
      // The groups' pages go into one sequence, and a group stores its first index, read before
      // its pages are added, and its page count. Groups of 2 and 1 pages start at 0 and 2; their
      // two 8-byte entries put the page table at 24 + 16 = 40.
      std::vector<TestPage> all;
      std::vector<std::uint8_t> groups, table, data, s;
      for (const auto& group : l.noteGroups) {
        put32(groups, static_cast<std::uint32_t>(all.size()));
        put16(groups, static_cast<std::uint32_t>(group.size()));
        put16(groups, 0);
        all.insert(all.end(), group.begin(), group.end());
      }
      pageTables(all, table, data);
      const auto pageTable = static_cast<std::uint32_t>(24 + groups.size());
      put16(s, static_cast<std::uint32_t>(l.noteGroups.size()));
      put16(s, 0);
      put32(s, static_cast<std::uint32_t>(all.size()));
      put32(s, 24);
      put32(s, pageTable);
      put32(s, static_cast<std::uint32_t>(pageTable + table.size()));
      put32(s, static_cast<std::uint32_t>(data.size()));
      s.insert(s.end(), groups.begin(), groups.end());
      s.insert(s.end(), table.begin(), table.end());
      s.insert(s.end(), data.begin(), data.end());
      sections.push_back({pack::notesTag(n), s});
    }
    {
      std::vector<std::pair<std::uint64_t, std::uint32_t>> anchors;
      for (std::uint32_t p = 0; p < l.pages.size(); ++p) anchors.emplace_back(l.pages[p].start, p);
      // Stable, so pages that share a start position keep their page order.
      std::stable_sort(anchors.begin(), anchors.end(), [](auto& a, auto& b) { return a.first < b.first; });
      std::vector<std::uint8_t> s;
      put32(s, static_cast<std::uint32_t>(anchors.size()));
      for (auto& [position, page] : anchors) {
        put64(s, position);
        put32(s, page);
      }
      sections.push_back({pack::anchorsTag(n), s});
    }
  }

  std::vector<std::uint8_t> file(1024, 0);
  std::memcpy(file.data(), pack::kMagic, 4);
  set16(file, pack::header::kVersion, e.version);
  // The flag follows the same test as the text section, so the two agree.
  set16(file, pack::header::kFlags, e.text.empty() ? 0 : pack::kFlagHasText);
  set16(file, pack::header::kScreenFamily, e.screenFamily);
  set16(file, pack::header::kScreenWidth, e.screenWidth);
  set16(file, pack::header::kScreenHeight, e.screenHeight);
  set16(file, pack::header::kFontSetRevision, e.fontSetRevision);
  set32(file, pack::header::kEngineVersion, 0x200);
  for (std::size_t i = 0; i < 32; ++i) file[pack::header::kSourceHash + i] = static_cast<std::uint8_t>(0xA0 + i);
  // One more than the list holds, for the catalog, which is written straight into the first block.
  set16(file, pack::header::kSectionCount, static_cast<std::uint32_t>(sections.size() + 1));
  set16(file, pack::header::kLayoutCount, static_cast<std::uint32_t>(e.layouts.size()));

  const std::size_t c = pack::kFirstSectionOffset;
  putText(file, c + pack::catalog::kEditionId, "a0a1a2a3a4a5a6a7", 17);
  putText(file, c + pack::catalog::kTitle, e.title, pack::catalog::kTitleSize);
  putText(file, c + pack::catalog::kSortTitle, e.title, pack::catalog::kSortTitleSize);
  putText(file, c + pack::catalog::kAuthors, e.authors, pack::catalog::kAuthorsSize);
  putText(file, c + pack::catalog::kSortAuthor, e.authors, pack::catalog::kSortAuthorSize);
  putText(file, c + pack::catalog::kLanguage, "en", pack::catalog::kLanguageSize);
  set16(file, c + pack::catalog::kCoverIcon, e.coverIcon);
  set16(file, c + pack::catalog::kContentsCount, e.contentsCount);
  set16(file, c + pack::catalog::kChapterCount, chapterCount);
  set16(file, c + pack::catalog::kNoteCount, noteCount);
  for (std::size_t n = 0; n < e.layouts.size(); ++n) {
    // Layout records are 8 bytes: three single bytes, one left zero, and the page count at 4.
    const std::size_t r = c + pack::catalog::kLayoutRecords + 8 * n;
    file[r] = e.layouts[n].fontFamily;
    file[r + 1] = e.layouts[n].sizeStep;
    file[r + 2] = e.layouts[n].bodySize;
    set32(file, r + 4, static_cast<std::uint32_t>(e.layouts[n].pages.size()));
  }
  set32(file, c + pack::catalog::kCharacterCount, 1000);
  file[c + pack::catalog::kFooterStyle] = e.footerStyle;
  std::memcpy(file.data() + c + pack::catalog::kMargins, e.margins, 4);
  set16(file, c + pack::catalog::kCoverThumbnail, e.coverThumbnailPlusOne);

  auto entry = [&](std::size_t i, std::uint32_t tag, std::size_t offset, std::size_t length) {
    const std::size_t at = pack::kDirectoryOffset + pack::kDirectoryEntrySize * i;
    set32(file, at, tag);
    set32(file, at + 4, static_cast<std::uint32_t>(offset));
    set32(file, at + 8, static_cast<std::uint32_t>(length));
  };
  entry(0, pack::kTagCatalog, 512, 512);
  // Entry 0 is the catalog's, so sections go in from 1. The offset is the file's size before the
  // section is appended, and the length leaves out the padding, which brings the next section to a
  // multiple of 4.
  for (std::size_t i = 0; i < sections.size(); ++i) {
    entry(i + 1, sections[i].tag, file.size(), sections[i].bytes.size());
    file.insert(file.end(), sections[i].bytes.begin(), sections[i].bytes.end());
    while (file.size() % 4 != 0) file.push_back(0);
  }
  set32(file, pack::header::kFileSize, static_cast<std::uint32_t>(file.size()));
  // Comes last, since the checksum runs from kCrcStart to the file's end and a later change there
  // would make it stale.
  set32(file, pack::header::kCrc, crc32(std::span(file).subspan(pack::kCrcStart)));
  return file;
}

}  // namespace vesk::testing
