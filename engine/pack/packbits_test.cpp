/*
 * Compares the PackBits coder with codes worked out by hand, then sends random rows through it and
 * back through a small decoder kept here. The round trip catches lost or changed bytes but not
 * needlessly long output, which the exact codes do catch. A last test checks that the string pool
 * reuses equal strings.
 */
#include "engine/pack/packbits.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/pack/string_pool.h"

namespace vesk::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The reader's side of the format, header 128 included.
Bytes unpack(const Bytes& in) {
  Bytes out;
  for (std::size_t i = 0; i < in.size();) {
    const std::uint8_t h = in[i++];
    if (h < 128) {
      out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(i + h + 1));
      i += h + 1u;
    } else if (h > 128) {
      out.insert(out.end(), 257u - h, in[i++]);
    }
  }
  return out;
}

TEST(PackBits, RunsAndLiterals) {
  const struct {
    Bytes in;
    Bytes out;
  } cases[] = {
      {{}, {}},
      {Bytes(10, 0x55), {247, 0x55}},
      {{1, 2, 2}, {2, 1, 2, 2}},
      {{7, 7, 7}, {254, 7}},
      {{7, 7, 7, 1}, {254, 7, 0, 1}},
      {{1, 7, 7, 7}, {0, 1, 254, 7}},
      {{5, 5, 7, 7, 7}, {1, 5, 5, 254, 7}},
      {Bytes(128, 9), {129, 9}},
  };
  for (const auto& c : cases) EXPECT_EQ(packbits(c.in), c.out);

  Bytes thirty(130, 0xEE);
  // Header 129 covers the first 128 bytes; the two left over are too few for a run, so header 1
  // copies them as literals.
  EXPECT_EQ(packbits(thirty), (Bytes{129, 0xEE, 1, 0xEE, 0xEE}));
}

TEST(PackBits, LiteralsStopAt128) {
  Bytes distinct(129);
  for (std::size_t i = 0; i < distinct.size(); ++i) distinct[i] = static_cast<std::uint8_t>(i);
  const Bytes coded = packbits(distinct);
  ASSERT_EQ(coded.size(), 131u);
  EXPECT_EQ(coded[0], 127);
  // The 129th byte no longer fits, so it gets a literal header of its own.
  EXPECT_EQ(coded[129], 0);
  EXPECT_EQ(coded[130], 128);
}

TEST(PackBits, RoundTripsRandomRows) {
  // The fixed seed gives the same rows in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    Bytes in(random() % 700);
    // Few distinct values make runs of every length.
    for (auto& b : in) b = static_cast<std::uint8_t>(random() % 3 == 0 ? random() : 0xFF);
    EXPECT_EQ(unpack(packbits(in)), in);
  }
}

TEST(StringPool, StoresEachStringOnceWithAZeroByte) {
  StringPool pool;
  EXPECT_EQ(pool.intern("Part"), 0u);
  EXPECT_EQ(pool.intern(""), 5u);
  EXPECT_EQ(pool.intern("Part"), 0u);
  EXPECT_EQ(pool.intern("art"), 6u);  // suffixes are not shared
  EXPECT_EQ(pool.intern(""), 5u);
  EXPECT_EQ(pool.bytes(), (Bytes{'P', 'a', 'r', 't', 0, 0, 'a', 'r', 't', 0}));
}

}  // namespace
}  // namespace vesk::engine
