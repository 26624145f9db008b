/*
 * Pins the fixed numbers of the pack layout: the static_asserts stop the build when catalog fields
 * no longer join up, and the test checks how tags are formed.
 */
#include "engine/pack/pack_format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vesk::pack {
namespace {

// The layout's arithmetic, checked once where a slip would shift every later field.
static_assert(kDirectoryOffset + kMaxSections * kDirectoryEntrySize <= kFirstSectionOffset);
static_assert(catalog::kTitle == catalog::kEditionId + catalog::kEditionIdSize);
static_assert(catalog::kSortTitle == catalog::kTitle + catalog::kTitleSize);
static_assert(catalog::kAuthors == catalog::kSortTitle + catalog::kSortTitleSize);
static_assert(catalog::kSortAuthor == catalog::kAuthors + catalog::kAuthorsSize);
static_assert(catalog::kLanguage == catalog::kSortAuthor + catalog::kSortAuthorSize);
static_assert(catalog::kCoverIcon == catalog::kLanguage + catalog::kLanguageSize);
// Six records of 8 bytes from 368 end at 416, where the character count starts.
static_assert(catalog::kCharacterCount == catalog::kLayoutRecords + kMaxLayoutRecords * catalog::kLayoutRecordSize);
static_assert(catalog::kReserved + 53 == catalog::kSize);

TEST(PackFormat, TagsAreTheirAsciiBytesAsStored) {
  const unsigned char bytes[4] = {'P', 'A', 'G', '2'};
  std::uint32_t stored = 0;
  // Folding from the last byte down leaves 'P' in the lowest eight bits, little-endian on
  // whichever machine runs the test.
  for (int i = 3; i >= 0; --i) stored = (stored << 8) | bytes[i];
  EXPECT_EQ(pagesTag(2), stored);
  EXPECT_EQ(kTagCatalog, 0x4C544143u);  // "CATL"
  EXPECT_EQ(anchorsTag(5), makeTag('A', 'N', 'C', '5'));
  EXPECT_EQ(std::memcmp(kMagic, "VESK", 4), 0);
}

}  // namespace
}  // namespace vesk::pack
