// Structural damage to a valid pack must end in a status or a render result, never in a
// crash or a read outside the pack's bytes (the sanitized build checks the latter: each
// pack lives in a buffer of exactly its length).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "renderer/test_pack.h"
#include "renderer/vesk_pack.h"
#include "base/little_endian.h"

namespace vesk {
namespace {

using testing::buildPack;
using testing::DisplayList;
using testing::TestEdition;
using testing::TestImage;
using testing::TestLinkArea;
using testing::TestPage;

using Bytes = std::vector<std::uint8_t>;

// A pack that uses every part of the format: chapters, links, notes, raw and PackBits images,
// text, a cover page, runs with kerning, rules.
Bytes richPack() {
  TestEdition e;
  e.chapters = {{"Opening", 0}, {"\xC3\x89pilogue", 1ull << 48}};
  e.contentsCount = 2;
  e.linkCount = 2;
  e.footerStyle = 0;
  Bytes raw(4 * 30);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 37);
  e.images = {TestImage{480, 4, 0, 1, Bytes(60 * 4, 0xF0)}, TestImage{30, 30, 1, 8, testing::packBits(raw)},
              TestImage{32, 30, 0, 8, raw}};
  e.coverIcon = 2;
  e.coverThumbnailPlusOne = 3;
  e.text = {{0, "Opening words.\n"}, {1ull << 48, "\xC3\x89pilogue.\n"}};
  for (auto& l : e.layouts) {
    TestPage cover;
    cover.flags = 6;
    cover.displayList = DisplayList().image(0, 0, 0).end();
    TestPage text;
    text.start = 1;
    text.links = {TestLinkArea{28, 40, 50, 20, 1, 1}};
    text.paragraphs = 2;
    text.displayList = DisplayList()
                           .text(28, 60, 0, "Opening words, kerned", 5, 2, {{1, -1}, {4, 1}})
                           .text(28, 90, 2, "bold \xE2\x80\x9Cquote\xE2\x80\x9D")
                           .rule(28, 100, 200, 1)
                           .image(100, 120, 1)
                           .end();
    TestPage later = text;
    later.chapter = 1;
    later.start = 1ull << 48;
    TestPage note;
    note.displayList = DisplayList().text(28, 60, 0, "A note.").end();
    l.pages = {cover, text, later};
    l.chapterStarts = {0, 2};
    l.noteGroups = {{note}, {note, note}};
  }
  return buildPack(e);
}

struct Outcome {
  int opened = 0;
  int rendered = 0;
};

// Opens and draws everything the pack claims to hold, checking every result is one of the
// documented ones.
void exercise(const Bytes& mutated, const std::string& what, Outcome& outcome) {
  // An exact-size heap copy, so that any read past the end is caught.
  const std::size_t n = mutated.size();
  std::unique_ptr<std::uint8_t[]> pack(new std::uint8_t[n == 0 ? 1 : n]);
  std::copy(mutated.begin(), mutated.end(), pack.get());
  const auto length = static_cast<std::uint32_t>(n);
  vesk_pack_reset();
  const std::int32_t status = vesk_pack_open(pack.get(), length, nullptr, nullptr);
  ASSERT_TRUE(status == 0 || (status >= 2 && status <= 6)) << what << ": status " << status;
  if (status == 0) ++outcome.opened;
  static std::vector<std::uint8_t> picture(66 * 800);
  char text[16384];
  for (std::int32_t layout = -1; layout <= 3; ++layout) {
    for (std::int32_t notes = 0; notes <= 1; ++notes) {
      const std::uint32_t pages = vesk_pack_page_count(pack.get(), length, layout, notes);
      for (std::uint32_t page = 0; page <= std::min<std::uint32_t>(pages, 64); ++page) {
        const std::int32_t result = vesk_pack_render_page(pack.get(), length, layout, static_cast<std::int32_t>(page),
                                                          notes, 1, picture.data(),
                                                          static_cast<std::uint32_t>(picture.size()));
        ASSERT_TRUE(result <= 0 && result >= -5) << what << ": render " << result;
        if (result == 0) ++outcome.rendered;
        const std::int32_t p = static_cast<std::int32_t>(page);
        EXPECT_GE(vesk_pack_page_text(pack.get(), length, layout, p, text, sizeof text), -1) << what;
        vesk_pack_page_weight(pack.get(), length, layout, p);
        vesk_pack_page_flags(pack.get(), length, layout, p);
        vesk_pack_page_position(pack.get(), length, layout, p);
      }
      vesk_pack_page_for_position(pack.get(), length, layout, 1ull << 48);
    }
  }
  vesk_pack_reset();
}

// A region of the pack that a family of mutations works on.
struct Region {
  std::string name;
  std::size_t begin;
  std::size_t end;
};

std::size_t sectionOffset(const Bytes& pack, const char* tag) {
  for (std::size_t at = 64; at < 64 + 12u * loadLE16(pack.data() + 52); at += 12) {
    if (std::memcmp(pack.data() + at, tag, 4) == 0) return loadLE32(pack.data() + at + 4);
  }
  return 0;
}

std::vector<Region> regions(const Bytes& pack) {
  std::vector<Region> out = {{"header and directory", 0, 64 + 12u * loadLE16(pack.data() + 52)},
                             {"catalog counts and layout records", 512 + 360, 512 + 460}};
  for (const char* tag : {"NAVI", "LINK", "IMGS", "TEXT", "PAG0", "NOT0", "ANC0", "PAG2", "NOT2"}) {
    const std::size_t at = sectionOffset(pack, tag);
    out.push_back({std::string(tag) + " header and tables", at, std::min(at + 96, pack.size())});
  }
  // The record data of PAG1: every byte of its page records.
  const std::size_t pag1 = sectionOffset(pack, "PAG1");
  const std::size_t records = pag1 + loadLE32(pack.data() + pag1 + 20);
  out.push_back({"PAG1 records", records, records + loadLE32(pack.data() + pag1 + 24)});
  const std::size_t imgs = sectionOffset(pack, "IMGS");
  out.push_back({"image data", imgs + 4 + 16 * 3, imgs + 4 + 16 * 3 + 64});
  return out;
}

TEST(PackMutation, DamagedPacksGiveStatusesAndResultsNeverFaults) {
  const Bytes valid = richPack();
  Outcome outcome;
  exercise(valid, "valid", outcome);
  ASSERT_EQ(outcome.opened, 1);
  ASSERT_EQ(outcome.rendered, 3 * 3 + 3 * 3);  // every body page and note page of every layout

  // Each byte of a region is set to these values in turn; 32-bit fields get their extremes
  // when the byte is the low byte of an aligned word.
  const std::vector<std::function<void(Bytes&, std::size_t)>> mutations = {
      [](Bytes& b, std::size_t i) { b[i] = 0; },
      [](Bytes& b, std::size_t i) { b[i] = 0xFF; },
      [](Bytes& b, std::size_t i) { b[i] ^= 0x01; },
      [](Bytes& b, std::size_t i) { b[i] ^= 0x80; },
      [](Bytes& b, std::size_t i) {
        if (i + 4 <= b.size()) std::fill(b.begin() + static_cast<std::ptrdiff_t>(i), b.begin() + static_cast<std::ptrdiff_t>(i + 4), 0xFF);
      },
      [](Bytes& b, std::size_t i) {
        if (i + 4 > b.size()) return;
        const std::uint32_t v = loadLE32(b.data() + i) + 0x7FF0u;
        for (int k = 0; k < 4; ++k) b[i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
      },
  };
  Outcome damaged;
  for (const Region& region : regions(valid)) {
    for (std::size_t i = region.begin; i < region.end; ++i) {
      for (std::size_t m = 0; m < mutations.size(); ++m) {
        Bytes b = valid;
        mutations[m](b, i);
        exercise(b, region.name + " byte " + std::to_string(i) + " mutation " + std::to_string(m), damaged);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }

  // Truncated and extended packs, with and without the size field following the length.
  for (std::size_t length : {std::size_t{0}, std::size_t{63}, std::size_t{1023}, std::size_t{1024}, valid.size() / 2,
                             valid.size() - 4, valid.size() - 1, valid.size() + 4}) {
    Bytes b = valid;
    b.resize(length, 0);
    exercise(b, "length " + std::to_string(length), damaged);
    if (b.size() >= 64) {
      for (int k = 0; k < 4; ++k) b[56 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(length >> (8 * k));
      exercise(b, "length in the header " + std::to_string(length), damaged);
    }
  }
  // Most damage must be caught: the sweep is not a no-op.
  EXPECT_GT(damaged.opened, 0);
}

}  // namespace
}  // namespace vesk
