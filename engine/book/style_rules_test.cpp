/*
 * Checks the reading of sheets against a table of small examples, then the merging and matching of
 * the rules they give. Each row holds a sheet and the exact lists expected from it, so an extra or
 * reordered rule fails as well as a lost one.
 */
#include "engine/book/style_rules.h"

#include <gtest/gtest.h>

namespace vesk::book::html {
namespace {

TEST(StyleRules, KeepsEmphasisAndAlignmentOfSimpleClassSelectors) {
    struct Case {
        const char* sheet;
        std::vector<ClassSet> emphasis;
        std::vector<std::pair<ClassSet, std::uint8_t>> alignments;
    };
    // Rows with two empty lists matter as much as the others: they pin what must be ignored, such
    // as greys, rules inside "@media" and a block left open.
    const Case cases[] = {
        {".sc { font-variant: small-caps }", {}, {}},
        {".red { color: #c00 }", {{"red"}}, {}},
        {".grey { color: #777 } .ink { color: black } .dark { color: darkgray }", {}, {}},
        {".x { color: rgb(0, 128, 0) } .y { color: rgb(50%, 0%, 0%) }", {{"x"}}, {}},
        {".m { color: Maroon } .h { color: hsl(0, 50%, 50%) }", {{"m"}}, {}},
        {".strong, p.loud { font-weight: 700 } .light { font-weight: 300 }", {{"strong"}, {"loud"}}, {}},
        {"@media print { .x { font-weight: bold } }", {}, {}},
        {"p.center, .centre { text-align: center; } .j { text-align: justify }", {}, {{{"center"}, 2}, {{"centre"}, 2}}},
        {".a { color: red } /* .b { font-weight: bold } */", {{"a"}}, {}},
        {".a { color: red } /* .b { font-weight: bold }", {{"a"}}, {}},
        {".A.b { font-weight: bolder !important }", {{"a", "b"}}, {}},
        {"div > .note, .note:first-letter, #main, p, a[href] { font-weight: bold }", {}, {}},
        {".r { TEXT-ALIGN: Right; font-weight: 900 }", {{"r"}}, {{{"r"}, 3}}},
        {".open { color: red", {}, {}},
    };
    for (const Case& c : cases) {
        const StyleRules rules = readStylesheet(c.sheet);
        // The sheet is printed on failure, since the rows have no names.
        EXPECT_EQ(rules.emphasis, c.emphasis) << c.sheet;
        EXPECT_EQ(rules.alignments, c.alignments) << c.sheet;
    }
}

TEST(StyleRules, LaterSheetsWinAfterMerging) {
    StyleRules rules = readStylesheet(".x { text-align: right }");
    mergeRules(rules, readStylesheet(".x { text-align: left }"));
    // Merging doesn't replace the earlier rule for the same class: both stay, and the later
    // sheet's is last.
    ASSERT_EQ(rules.alignments.size(), 2u);
    EXPECT_EQ(rules.alignments.back().second, 1);
    // No sets at all match nothing, even against an empty class list.
    EXPECT_TRUE(classesMatch(rules.emphasis, {}) == false);
    EXPECT_TRUE(classesMatch(std::vector<ClassSet>{{"a", "b"}}, {"b", "c", "a"}));
    EXPECT_FALSE(classesMatch(std::vector<ClassSet>{{"a", "b"}}, {"a"}));
}

}  // namespace
}  // namespace vesk::book::html
