/*
 * Checks the cutting of long blocks with a limit of 3 characters, small enough to trace by hand,
 * and that a block within the default limit comes through unchanged and without a warning.
 */
#include "engine/book/block_split.h"

#include <gtest/gtest.h>

namespace vesk::book {
namespace {

TEST(BlockSplit, CutsABlockLongerThanAPositionCanAddress) {
    Block block;
    block.kind = kind::ListItem{"1.", 1};
    // Eight characters in all: four, the break, then three, so the pieces hold 3, 3 and 2. The
    // literal is split before "d" because d is a hex digit and would be read into the \xA9 escape.
    block.runs = {run::Text{"ab\xC3\xA9" "d", {}, {}, Style{Style::Bold}}, run::LineBreak{}, run::Text{"xyz", {}, {}, {}}};
    std::vector<Block> blocks;
    Diagnostics d;
    appendSplitting(blocks, block, 100, d, 3);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(plainText(blocks[0]), "ab\xC3\xA9");
    EXPECT_EQ(plainText(blocks[1]), "d x");
    EXPECT_EQ(plainText(blocks[2]), "yz");
    EXPECT_EQ(blocks[0].kind, BlockKind(kind::ListItem{"1.", 1}));
    EXPECT_EQ(blocks[1].kind, BlockKind(kind::Paragraph{}));
    EXPECT_TRUE(std::get<run::Text>(blocks[1].runs[0]).style.has(Style::Bold));
    ASSERT_EQ(d.warnings.size(), 1u);
    EXPECT_EQ(d.warnings[0].code, "long-paragraph");

    // With room for two blocks the third piece, "yz", is dropped.
    std::vector<Block> capped;
    appendSplitting(capped, block, 2, d, 3);
    EXPECT_EQ(capped.size(), 2u);
}

TEST(BlockSplit, LeavesBlocksWithinTheLimitAlone) {
    Block block;
    block.runs = {run::Text{std::string(100, 'a'), {}, {}, {}}};
    std::vector<Block> blocks;
    Diagnostics d;
    appendSplitting(blocks, block, 100, d);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], block);
    EXPECT_TRUE(d.warnings.empty());
    EXPECT_EQ(kMaxBlockChars, 16'777'215u);
}

}  // namespace
}  // namespace vesk::book
