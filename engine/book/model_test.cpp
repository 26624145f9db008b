/*
 * Checks the model's functions on small blocks, diagnostics and books built by hand. The text
 * helper makes the runs that the block and book tests put together. Emptiness is checked as a
 * table of cases, whose names are printed on failure.
 */
#include "engine/book/block.h"
#include "engine/book/diagnostics.h"
#include "engine/book/parsed_book.h"

#include <gtest/gtest.h>

namespace vesk::book {
namespace {

run::Text text(std::string s, std::uint8_t style = 0) { return run::Text{std::move(s), {}, {}, Style{style}}; }

TEST(BlockModel, PlainTextJoinsRunsWithASpaceForABreakAndU_FFFCForAPicture) {
    Block block;
    // The spaces around the picture stay, since plainText merges nothing, and the picture's 3
    // leaves no trace in the result.
    block.runs = {text("one"), run::LineBreak{}, text("two "), run::Image{3}, text(" three")};
    EXPECT_EQ(plainText(block), "one two \xEF\xBF\xBC three");
}

TEST(BlockModel, BlockIsEmptyLooksForSomethingToSet) {
    struct Case {
        const char* name;
        Block block;
        bool empty;
    };
    Block blank;
    // No-break space, tab and em space must all count as white space.
    blank.runs = {text(" \xC2\xA0\t"), run::LineBreak{}, text("\xE2\x80\x83")};
    Block word;
    word.runs = {run::LineBreak{}, text(" x ")};
    Block picture;
    picture.runs = {run::Image{0}};
    Block sceneBreak;
    sceneBreak.kind = kind::SceneBreak{};
    Block imageBlock;
    imageBlock.kind = kind::Image{0};
    const Case cases[] = {{"white space and breaks", blank, true},
                          {"a word", word, false},
                          {"an inline picture", picture, false},
                          {"a scene break", sceneBreak, false},
                          {"an image block", imageBlock, false},
                          {"no runs", Block{}, true}};
    for (const Case& c : cases) EXPECT_EQ(blockIsEmpty(c.block), c.empty) << c.name;
}

TEST(Diagnostics, KeepsOneOfEqualWarningsAndNoZeroCounters) {
    Diagnostics d;
    d.warn("missing", "A document of the book is missing (a.xhtml).");
    // Same code, other message: this one is kept, while the third call repeats both and is
    // dropped.
    d.warn("missing", "A document of the book is missing (b.xhtml).");
    d.warn("missing", "A document of the book is missing (a.xhtml).");
    ASSERT_EQ(d.warnings.size(), 2u);
    EXPECT_EQ(d.warnings[1].message, "A document of the book is missing (b.xhtml).");

    // The zero must leave no key, as the map is compared whole.
    d.count("dashes", 0);
    d.count("ellipses", 2);
    d.count("ellipses", 3);
    EXPECT_EQ(d.normalized, (std::map<std::string, std::uint32_t>{{"ellipses", 5}}));
}

TEST(ParsedBookModel, BookIdIsTheDigestsFirstEightBytes) {
    ParsedBook book;
    // The ninth byte, 9A, must not show, and the first two check that leading zeros are kept.
    book.sourceSha256 = {0x00, 0x0F, 0xA0, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A};
    EXPECT_EQ(bookId(book), "000fa0ff12345678");
}

TEST(ParsedBookModel, CountCharsCountsScalarsAndSkipsFootnotes) {
    ParsedBook book;
    Block body;
    // Five scalars in six bytes, then one each for the break and the picture: 5 + 1 + 1 = 7.
    body.runs = {text("h\xC3\xA9llo"), run::LineBreak{}, run::Image{0}};
    Block footnote;
    footnote.footnote = true;
    footnote.runs = {text("not counted")};
    book.documents.push_back(Document{"a.xhtml", {body, footnote}, {}});
    EXPECT_EQ(countChars(book), 7u);
}

}  // namespace
}  // namespace vesk::book
