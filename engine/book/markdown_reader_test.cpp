#include "engine/book/markdown_reader.h"

#include "engine/book/read_book.h"
#include "engine/book/stop_check.h"
#include "tests/support/epub/zip_writer.h"

#include <gtest/gtest.h>

namespace vesk::book::text {
namespace {

ParsedBook readOk(std::string_view markdown, std::string_view name = "story.md") {
    auto read = readBook(vesk::test::bytesOf(markdown), name);
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.refusal().message);
    return read.ok() ? std::move(read).value() : ParsedBook{};
}

TEST(Markdown, TitleIsTheFirstLevelOneHeadingElseTheFileName) {
    EXPECT_EQ(readOk("## Intro\n\ntext\n\n# The Real Title\n\nmore").title, "The Real Title");
    const ParsedBook untitled = readOk("Just *text*.", "notes/My.Story.md");
    EXPECT_EQ(untitled.title, "My.Story");
    EXPECT_TRUE(untitled.authors.empty());
    EXPECT_EQ(untitled.language, "en");
    EXPECT_EQ(untitled.diagnostics.warnings.back().code, "language");
    EXPECT_EQ(untitled.format, SourceFormat::Markdown);
}

TEST(Markdown, FootnotesBecomeNotesWithTheirNumbers) {
    const ParsedBook book = readOk("# T\n\nA claim[^src] and another[^2].\n\n[^src]: The *source*.\n\n[^2]: Second.\n");
    ASSERT_EQ(book.notes.size(), 2u);
    EXPECT_EQ(book.notes[0].label, "1");
    EXPECT_EQ(book.notes[1].label, "2");
    ASSERT_EQ(book.links.size(), 2u);
    EXPECT_EQ(book.links[0], LinkTarget(link::Note{0}));
    const Document& doc = book.documents[0];
    // The body starts with its number, as the definition's label stands first in it.
    EXPECT_EQ(plainText(doc.blocks.at(book.notes[0].bodyFirst)), "1");
    const Block& body = doc.blocks.at(book.notes[0].bodyFirst + 1);
    EXPECT_EQ(plainText(body), "The source.");
    EXPECT_EQ(book.notes[0].bodyEnd, book.notes[0].bodyFirst + 2);
    EXPECT_EQ(body.note, 0u);
    EXPECT_TRUE(body.footnote == false);
    const auto& reference = std::get<run::Text>(doc.blocks[1].runs[1]);
    EXPECT_EQ(reference.text, "1");
    EXPECT_TRUE(reference.style.has(Style::Superscript));
}

TEST(Markdown, TablesStrikethroughAndSmartPunctuation) {
    const ParsedBook book = readOk("# T\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n\"Quoted\" -- ~~gone~~ ...\n");
    const auto& blocks = book.documents[0].blocks;
    ASSERT_GE(blocks.size(), 4u);
    EXPECT_EQ(blocks[1].kind, BlockKind(kind::TableRow{1}));
    EXPECT_EQ(blocks[2].kind, BlockKind(kind::TableRow{0}));
    EXPECT_EQ(plainText(blocks[3]), "\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x93 gone \xE2\x80\xA6");
    EXPECT_FALSE(book.diagnostics.normalized.contains("smart quotes"));
}

TEST(Markdown, CodeSpansAndCodeBlocksKeepTheirCharacters) {
    const ParsedBook book = readOk("# T\n\nBuild with `--coverage 'x' \"y\"...` -- \"now\".\n\n"
                                   "```\nrun --fast \"a\" 'b' ...\n```\n\n    indented -- \"c\"\n");
    const auto& blocks = book.documents[0].blocks;
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(plainText(blocks[1]),
              "Build with --coverage 'x' \"y\"... \xE2\x80\x93 \xE2\x80\x9Cnow\xE2\x80\x9D.");
    EXPECT_EQ(plainText(blocks[2]), "run --fast \"a\" 'b' ...");
    EXPECT_EQ(plainText(blocks[3]), "indented -- \"c\"");
}

// Items parted by a blank line come as paragraphs in their items: each keeps its marker as an
// item of a tight list does.
TEST(Markdown, LooseListItemsKeepTheirMarkers) {
    struct Case {
        const char* markdown;
        std::vector<std::string> items;  // marker and text of each list item
    };
    const Case cases[] = {
        {"3. tight one\n4. tight two\n", {"3. tight one", "4. tight two"}},
        {"3. loose one\n\n4. loose two\n\n   more\n", {"3. loose one", "4. loose two"}},
        {"- loose one\n\n- loose two\n", {"\xE2\x80\xA2 loose one", "\xE2\x80\xA2 loose two"}},
        {"1. - inner\n\n   - next\n", {"1.\xC2\xA0\xE2\x80\xA2 inner", "\xE2\x80\xA2 next"}},
    };
    for (const Case& c : cases) {
        const ParsedBook book = readOk(std::string("# T\n\n") + c.markdown);
        std::vector<std::string> items;
        for (const Block& block : book.documents.at(0).blocks) {
            if (const auto* item = std::get_if<kind::ListItem>(&block.kind)) items.push_back(item->marker + " " + plainText(block));
        }
        EXPECT_EQ(items, c.items) << c.markdown;
    }
}

// An item opening with a fence, a picture or a heading: the block carries the item's marker
// beside its own text, which stays as written (a heading's is the book's title).
TEST(Markdown, ItemsOpeningWithCodePicturesOrHeadingsCarryTheirMarkersApart) {
    struct Case {
        const char* markdown;
        std::size_t kind;  // the variant index of the first block's kind
        const char* marker;
        const char* text;
    };
    const Case cases[] = {
        {"2. ```\n   def fence_first():\n       return 1\n   ```\n", 8, "2.",
         "def fence_first(): \xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0return 1"},
        {"2. ![a picture](data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAAAAABX3VL4AAAAC0lEQVR4nGNgAAEAAAYAAf6MZ8g"
         "AAAAASUVORK5CYII=)\n",
         5, "2.", ""},
        {"2. # Heading\n", 0, "2.", "Heading"},
        // A fence's first line of only the item's indent is a blank line of the code.
        {"2. ```\n   \n   code\n   ```\n", 8, "2.", " code"},
        {"- 1. ```\n     code\n     ```\n", 8, "\xE2\x80\xA2\xC2\xA0" "1.", "code"},
    };
    for (const Case& c : cases) {
        const ParsedBook book = readOk(c.markdown);
        const Block& first = book.documents.at(0).blocks.at(0);
        EXPECT_EQ(first.kind.index(), c.kind) << c.markdown;
        ASSERT_TRUE(first.item) << c.markdown;
        EXPECT_EQ(first.item->marker, c.marker) << c.markdown;
        EXPECT_EQ(plainText(first), c.text) << c.markdown;
    }
    EXPECT_EQ(readOk("2. # Heading\n").title, "Heading");
}

// A loose item's later paragraphs, its code and the text after its inner list stand in the
// item; what follows the list stands outside it.
TEST(Markdown, EveryBlockOfAnItemStandsInItsList) {
    const ParsedBook book = readOk(
        "# Steps\n\n1. Step one.\n\n   Why it matters.\n\n   ```\n   fence()\n   ```\n\n"
        "2. Step two.\n   - inner\n\n     deeper\n\n   tail\n\nAfter.\n");
    std::vector<std::string> blocks;
    for (const Block& block : book.documents.at(0).blocks) {
        blocks.push_back(std::to_string(block.listDepth) + ": " + plainText(block));
    }
    EXPECT_EQ(blocks, (std::vector<std::string>{"0: Steps", "1: Step one.", "1: Why it matters.", "1: fence()",
                                                "1: Step two.", "2: inner", "2: deeper", "1: tail", "0: After."}));
}

TEST(Markdown, RendersFootnotesInTheShapeTheHtmlReaderKnows) {
    const std::string html = renderMarkdown("x[^note]\n\n[^note]: y\n");
    EXPECT_NE(html.find("<sup class=\"footnote-reference\"><a href=\"#note\">1</a></sup>"), std::string::npos) << html;
    EXPECT_NE(html.find("<div class=\"footnote-definition\" id=\"note\"><sup class=\"footnote-definition-label\">1</sup>"),
              std::string::npos)
        << html;
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html><head></head><body>\n"));
}

// A large book takes seconds to parse and write out: a stop is heard between the pieces the
// parser is fed, inside its one call that parses the inlines of the whole book, and inside the
// one that writes it out; the memory of a parse left there is freed whole.
TEST(Markdown, AStopIsHeardAllThroughALargeBooksParse) {
    std::string text = "# A Large Book\n\n";
    for (int i = 0; text.size() < (1u << 20); ++i) {
        text += "Paragraph " + std::to_string(i) + " has *emphasis*, a [link](#x), `code` and \"quotes\"";
        text += i % 50 == 0 ? "[^n" + std::to_string(i) + "].\n\n[^n" + std::to_string(i) + "]: A note.\n\n" : ".\n\n";
        if (i % 500 == 0) text += "| a | b |\n|---|---|\n| 1 | ~~2~~ |\n\n";
    }
    const std::string whole = renderMarkdown(text);
    int asks = 0;
    {
        const StopCheck counted([&] {
            ++asks;
            return true;
        });
        EXPECT_EQ(renderMarkdown(text), whole);
    }
    EXPECT_GT(asks, 100) << "heard inside the parser's calls, not only between the pieces fed";

    for (const int stopAt : {1, 5, asks / 2, asks - 1, asks}) {
        SCOPED_TRACE(stopAt);
        int asked = 0;
        const StopCheck stopping([&] { return ++asked < stopAt; });
        EXPECT_THROW(renderMarkdown(text), StopAsked);
        EXPECT_EQ(asked, stopAt) << "left at the ask that stopped it";
    }
    EXPECT_EQ(renderMarkdown(text), whole);
}

}  // namespace
}  // namespace vesk::book::text
