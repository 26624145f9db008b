/*
 * Checks the in-place clean-up of runs by flattening the result to a short string and comparing it
 * with the expected one. Most cases sit in tables. The loops over run lists copy a case's runs
 * before the call, because the call rewrites its argument, and pass a fresh Diagnostics so that
 * counts can't carry over from one case to the next. Separate tests look at the counts, at runs of
 * code and at the indents that open a line.
 */
#include "engine/book/normalize.h"

#include <gtest/gtest.h>

namespace vesk::book::text {
namespace {

run::Text t(std::string s) { return run::Text{std::move(s), {}, {}, {}}; }

// Brackets mark where each text run starts and ends, so a space that lands in the wrong run shows:
// "[a ][b]" differs from "[a][ b]". A text run left behind empty would show as "[]".
std::string joined(const std::vector<vesk::book::Run>& runs) {
    std::string out;
    for (const vesk::book::Run& r : runs) {
        if (const auto* text = std::get_if<run::Text>(&r)) {
            out += "[" + text->text + "]";
        } else if (std::holds_alternative<run::LineBreak>(r)) {
            out += "|";
        } else {
            out += "#";
        }
    }
    return out;
}

// For input of one text run. With no Diagnostics given, the counts go to a local one and are
// dropped. A block whose run was removed gives an empty string; otherwise the first run must be
// text, or std::get throws.
std::string normalized(std::string text, Diagnostics* d = nullptr) {
    Diagnostics own;
    std::vector<vesk::book::Run> runs{t(std::move(text))};
    normalizeBlock(runs, d ? *d : own);
    return runs.empty() ? "" : std::get<run::Text>(runs[0]).text;
}

TEST(NormalizeBlock, CollapsesWhiteSpaceAcrossRunsAndBreaks) {
    struct Case {
        std::vector<vesk::book::Run> runs;
        const char* expected;
    };
    // White space collapses across run borders: "a ", " " and " b" keep one space, here in the
    // first run, and the middle run, left empty, goes. A picture is content, so the space after it
    // stays, while spaces beside a line break go. No-break spaces inside a line don't collapse.
    const Case cases[] = {
        {{t("  word   word  ")}, "[word word]"},
        {{t("a "), run::LineBreak{}, t("  b")}, "[a]|[b]"},
        {{run::LineBreak{}, run::LineBreak{}}, ""},
        {{run::LineBreak{}, t(" a"), run::LineBreak{}}, "[a]"},
        {{t("a "), t(" "), t(" b")}, "[a ][b]"},
        {{t("x"), run::Image{0}, t("  y")}, "[x]#[ y]"},
        {{t("a\xC2\xA0\xC2\xA0" "b")}, "[a\xC2\xA0\xC2\xA0" "b]"},
    };
    for (const Case& c : cases) {
        std::vector<vesk::book::Run> runs = c.runs;
        Diagnostics d;
        normalizeBlock(runs, d);
        EXPECT_EQ(joined(runs), c.expected);
    }
}

// Digits on both sides of "--" make an en dash; the words take an em dash. Three hyphens make one
// em dash and a fourth stays a hyphen, just as "wait...." becomes an ellipsis and one dot.
TEST(NormalizeBlock, SetsTypography) {
    // Many expected strings are split in two because a hex escape takes in every hex digit after
    // it: "\x93" followed directly by "1918" would be read as one oversized escape. The pairs "Mr.
    // Smith" and "Mr. smith", or "5 km" and "5 kms", show the edge of a rule: a capital must
    // follow the title, and the unit must be a whole word.
    const std::pair<const char*, const char*> cases[] = {
        {"1914--1918", "1914\xE2\x80\x93" "1918"},
        {"word--word", "word\xE2\x80\x94word"},
        {"--start", "\xE2\x80\x94start"},
        {"a---b", "a\xE2\x80\x94" "b"},
        {"a----b", "a\xE2\x80\x94-b"},
        {"wait....", "wait\xE2\x80\xA6."},
        {"so . . . then", "so \xE2\x80\xA6 then"},
        {"say \"hi\" now", "say \xE2\x80\x9Chi\xE2\x80\x9D now"},
        {"\"Hi", "\xE2\x80\x9CHi"},
        {"(\"x\")", "(\xE2\x80\x9Cx\xE2\x80\x9D)"},
        {"it's", "it\xE2\x80\x99s"},
        {"'tis", "\xE2\x80\x99tis"},
        {"rock 'n' roll", "rock \xE2\x80\x99n\xE2\x80\x99 roll"},
        {"the '90s", "the \xE2\x80\x99" "90s"},
        {"'quoted'", "\xE2\x80\x98quoted\xE2\x80\x99"},
        {"Mr. Smith", "Mr.\xC2\xA0Smith"},
        {"No. 5", "No.\xC2\xA0" "5"},
        {"Mr. smith", "Mr. smith"},
        {"5 km away", "5\xC2\xA0km away"},
        {"50 %", "50\xC2\xA0%"},
        {"5 kms", "5 kms"},
        {"J. R. Tolkien", "J.\xC2\xA0R.\xC2\xA0Tolkien"},
        {"e\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"Mr. D\xE2\xB8\xBA" "\"", "Mr.\xC2\xA0" "D\xE2\x80\x94\xE2\x80\x94\xE2\x80\x9D"},
        {"\xE2\xB8\xBB \"It", "\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94 \xE2\x80\x9CIt"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalized(in), out) << in;
}

TEST(NormalizeBlock, CountsOnlyWhatChanged) {
    Diagnostics d;
    normalized("plain text", &d);
    EXPECT_TRUE(d.normalized.empty());
    // The first call added nothing, so the shared Diagnostics now holds this call's counts alone:
    // one dash, one ellipsis, the space after "Dr." and the two quotes around c.
    normalized("a--b... \"c\" Dr. Who", &d);
    EXPECT_EQ(d.normalized, (std::map<std::string, std::uint32_t>{
                                {"dashes", 1}, {"ellipses", 1}, {"non-breaking spaces", 1}, {"smart quotes", 2}}));
}

TEST(NormalizeBlock, LongDashesBecomeEmDashesCountedAsDashes) {
    // The runs grow by the added dashes; the quote after them still lands in the right run.
    std::vector<vesk::book::Run> runs{t("a\xE2\xB8\xBA"), t("'b' c\xE2\xB8\xBB")};
    Diagnostics d;
    normalizeBlock(runs, d);
    EXPECT_EQ(joined(runs), "[a\xE2\x80\x94\xE2\x80\x94][\xE2\x80\x98" "b\xE2\x80\x99 c\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94]");
    // The count is per character replaced, not per em dash written: the two long dashes become
    // five em dashes and count as 2.
    EXPECT_EQ(d.normalized.at("dashes"), 2u);
}

// No run here holds a full "--" or "..." by itself, so the characters stay although they would
// match if the runs were joined.
TEST(NormalizeBlock, DashesAndEllipsesStayInsideOneRun) {
    std::vector<vesk::book::Run> runs{t("a-"), t("-b"), t(".."), t(".")};
    Diagnostics d;
    normalizeBlock(runs, d);
    EXPECT_EQ(joined(runs), "[a-][-b][..][.]");
}

TEST(NormalizeBlock, CodeKeepsItsCharactersAsWritten) {
    // The text holds a candidate for each kind of change: a double hyphen, both sorts of quotes,
    // three dots and a number with its unit.
    run::Text code = t("gcc --coverage 'a' \"b\"... 5 km");
    code.style.set(Style::Monospaced, true);
    // Prose around the code is set as before; the code is context for its quotes, never changed.
    std::vector<vesk::book::Run> runs{t("Run \""), code, t("\" -- it's \"done\"...")};
    Diagnostics d;
    normalizeBlock(runs, d);
    EXPECT_EQ(joined(runs), "[Run \xE2\x80\x9C][gcc --coverage 'a' \"b\"... 5 km]"
                            "[\xE2\x80\x9D \xE2\x80\x94 it\xE2\x80\x99s \xE2\x80\x9C" "done\xE2\x80\x9D\xE2\x80\xA6]");
    // The five quotes are the pair around the code, the apostrophe in "it's" and the pair around
    // "done". Nothing from the code run is counted.
    EXPECT_EQ(d.normalized, (std::map<std::string, std::uint32_t>{{"dashes", 1}, {"ellipses", 1}, {"smart quotes", 5}}));

    // Every run of a preformatted block is code, whatever its style.
    std::vector<vesk::book::Run> pre{t("x = \"--\" ... Mr. Smith")};
    Diagnostics none;
    normalizeBlock(pre, none, true);
    EXPECT_EQ(joined(pre), "[x = \"--\" ... Mr. Smith]");
    EXPECT_TRUE(none.normalized.empty());
}

// The no-break and fixed-width spaces that open a line before its text are its indent: after a
// forced break, and on the first line of verse or of a block its breaks set as lines. The
// white space that collapses between them becomes no-break space, so that the indent never
// breaks; a first line of prose, which has the paragraph's own indent, loses them, and a line
// they alone fill stays as it was. The indents went with the glue at the line's start.
TEST(NormalizeBlock, KeepsTheSpacesThatIndentALine) {
    const run::LineBreak br;
    struct Case {
        const char* name;
        std::vector<vesk::book::Run> runs;
        bool verse;
        const char* expected;  // ~ a no-break space, E an em space, I an ideographic space
    };
    // In the third case the space, newline and tab between two no-break spaces collapse to one
    // space, which turns into a no-break space: three in all. Split over two runs, such a stretch
    // still leaves one, here in the second run. Past the first character of text, em and
    // ideographic spaces collapse like ordinary ones.
    const Case cases[] = {
        {"no-break spaces after a break", {t("a"), br, t("\u00A0\u00A0\u00A0\u00A0" "b")}, false, "[a]|[~~~~b]"},
        {"spaces between them", {t("a"), br, t("\u00A0 \u00A0 b")}, false, "[a]|[~~~~b]"},
        {"a run of white space between them", {t("a"), br, t("\u00A0 \n\t\u00A0b")}, false, "[a]|[~~~b]"},
        {"across runs", {t("a"), br, t("\u00A0 "), t(" \u00A0"), t("b")}, false, "[a]|[~][~~][b]"},
        {"white space before them", {t("a"), br, t("  \u00A0" "b")}, false, "[a]|[~b]"},
        {"figure and narrow no-break spaces", {t("a"), br, t("\u2007\u202F" "b")}, false, "[a]|[\u2007\u202F" "b]"},
        {"em spaces", {t("a"), br, t("\u2003\u2003" "b")}, false, "[a]|[EEb]"},
        {"an em space and spaces", {t("a"), br, t("\u2003 \u00A0 b")}, false, "[a]|[E~~~b]"},
        {"ideographic spaces", {t("a"), br, t("\u3000\u3000" "b")}, false, "[a]|[IIb]"},
        {"an ideographic space inside a line", {t("a\u3000" "b"), br, t("\u3000")}, false, "[a b]"},
        {"after a picture", {t("a"), br, run::Image{0}, t("\u00A0\u00A0" "b")}, false, "[a]|#[~~b]"},
        {"a first line of verse", {t("\u00A0\u2003" "a")}, true, "[~Ea]"},
        {"a first line of lines", {t("\u00A0\u00A0" "a"), br, t("b")}, false, "[~~a]|[b]"},
        {"a first line of prose", {t("\u00A0 \u2003" "a b")}, false, "[a b]"},
        {"prose in runs", {t("\u00A0"), t(" "), t("\u00A0" "a")}, false, "[a]"},
        {"ordinary spaces after a break", {t("a"), br, t("   b  c")}, false, "[a]|[b c]"},
        {"an em space inside a line", {t("a\u2003" "b"), br, t("c \u2003 d")}, false, "[a b]|[c d]"},
        {"a hair space after a line's first mark", {t("a"), br, t("\u201C\u200A\u2018" "b")}, false,
         "[a]|[\u201C \u2018" "b]"},
        {"a line of spaces alone", {t("a"), br, t("\u00A0\u2003"), br, t("b")}, false, "[a]|[~]|[b]"},
        {"a block of a no-break space alone", {t("\u00A0")}, false, "[~]"},
        {"a block of an em space alone", {t("\u2003")}, false, ""},
    };
    for (const Case& c : cases) {
        std::vector<vesk::book::Run> runs = c.runs;
        Diagnostics d;
        normalizeBlock(runs, d, false, c.verse);
        std::string shown = joined(runs);
        // Each pass removes one match and the replacement holds none, so the loop ends. The
        // lengths 2, 3 and 3 are the bytes of these characters in UTF-8. Figure and narrow
        // no-break spaces have no letter, so their case spells them out.
        for (std::size_t at; (at = shown.find("\u00A0")) != std::string::npos;) shown.replace(at, 2, "~");
        for (std::size_t at; (at = shown.find("\u2003")) != std::string::npos;) shown.replace(at, 3, "E");
        for (std::size_t at; (at = shown.find("\u3000")) != std::string::npos;) shown.replace(at, 3, "I");
        EXPECT_EQ(shown, c.expected) << c.name;
    }
}

// An em space counts as collapsible here, so a string of nothing else comes back empty. A no-break
// space doesn't, and the ordinary space after it stays as well.
TEST(CollapseWhitespace, OneSpaceBetweenWordsNoneAround) {
    EXPECT_EQ(collapseWhitespace("\n  word  second \t"), "word second");
    EXPECT_EQ(collapseWhitespace("a\xC2\xA0 b"), "a\xC2\xA0 b");
    EXPECT_EQ(collapseWhitespace(" \xE2\x80\x83 "), "");
}

}  // namespace
}  // namespace vesk::book::text
