/*
 * Checks that a list item's marker survives when the block that opened the item sets nothing.
 * Three of the tests write small HTML, EPUB or Markdown books and read them whole through
 * readBook, so the reader, the assembly and the handover are tried together. The last builds
 * blocks by hand and calls handOnMarkers directly, which tries its stopping rules apart from what
 * a reader produces. Both ways end in markedBlocks, which flattens a book into "marker|text"
 * strings, so one comparison covers the order of the blocks, where each marker went and what text
 * it leads.
 */
#include "engine/book/marker_handover.h"

#include "engine/book/read_book.h"

#include "tests/support/epub/epub_builder.h"
#include "tests/support/epub/zip_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::book {
namespace {

using vesk::test::bytesOf;

// What the pages set of each block, in order: its marker, a bar, its text; blocks with nothing
// to set left out.
std::vector<std::string> markedBlocks(const ParsedBook& book) {
    std::vector<std::string> out;
    for (const Document& document : book.documents) {
        for (const Block& block : document.blocks) {
            // A carrier whose marker has been handed on drops out here, while a list item with no
            // text still counts. That difference lets the tables tell a marker that moved on from
            // one that stayed alone, such as "1.|".
            if (blockIsEmpty(block)) continue;
            std::string marker;
            if (const auto* item = std::get_if<kind::ListItem>(&block.kind)) marker = item->marker;
            // A marker sits in the kind when the block is itself a list item, and in `item` when a
            // heading, code or picture carries it. Both places have to be read, and `item` wins if
            // both are filled.
            if (block.item) marker = block.item->marker;
            // The bar is written even without a marker or text: "|Steps" is a heading outside any
            // list, "1.|" a number standing alone, and "|" a scene break.
            out.push_back(marker + "|" + plainText(block));
        }
    }
    return out;
}

std::vector<std::string> markedBlocksOf(const std::vector<std::uint8_t>& bytes, const char* name) {
    const auto read = readBook(bytes, name);
    // A refusal comes back as an ordinary entry, so the comparison fails with the reason printed
    // and the empty result is not dereferenced.
    if (!read.ok()) return {"refused: " + read.refusal().message};
    return markedBlocks(*read);
}

// An EPUB whose one chapter holds `body`, with an SVG picture, a PNG that is no PNG and a
// picture the manifest names but the archive doesn't hold.
std::vector<std::uint8_t> epubWith(const std::string& body) {
    // The picture table below refers to these files by name. A misspelt name there would quietly
    // turn the SVG or corrupt PNG case into one of a missing picture, with the same expected
    // result.
    return vesk::test::EpubBuilder()
        .metadata("<dc:language>en</dc:language>")
        .chapter("c1", "c1.xhtml", body)
        .item({"svg", "icon.svg", "image/svg+xml", "", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", false, "", true})
        .item({"bad", "bad.png", "image/png", "", "not a picture", false, "", true})
        .item({"gone", "gone.png", "image/png", "", "", false, "", false})
        .build();
}

std::vector<std::uint8_t> htmlWith(const std::string& body) {
    return bytesOf("<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body>" + body + "</body></html>");
}

// However an item's picture can't be set, and wherever it stands in what opens the item, the
// item's number goes to the text after it; an item that held only the picture keeps its number
// alone; the next item keeps its own.
TEST(MarkerHandover, AnItemOpeningWithAPictureThatIsNotSetKeepsItsNumber) {
    struct Picture {
        const char* name;
        const char* src;
        bool epub;  // only an EPUB has files; an HTML book's pictures are never set
    };
    const Picture pictures[] = {
        {"a picture of an HTML book", "step1.png", false},
        {"a picture on the web", "https://example.com/icon.png", false},
        {"no source", "", false},
        {"a bad data URI", "data:image/png;base64,@@@@", false},
        {"an SVG picture", "icon.svg", true},
        {"a corrupt PNG", "bad.png", true},
        {"a picture missing from the EPUB", "gone.png", true},
        {"a picture on the web, in an EPUB", "https://example.com/icon.png", true},
    };
    struct Shape {
        const char* name;
        const char* item;  // IMG stands for the picture
        std::vector<std::string> expected;
    };
    // Where the number stays alone before a scene break, it is because standsInItemOf refuses such
    // a block. In the footnote case the number passes over the note to "Open the lid", since
    // handOnMarkers walks the footnotes in a pass of their own.
    const Shape shapes[] = {
        {"opening the item", "IMG Open the lid", {"1.|Open the lid", "2.|Wait"}},
        {"alone in it", "IMG", {"1.|", "2.|Wait"}},
        {"in a link", "<a href=\"#x\">IMG</a> Open the lid", {"1.|Open the lid", "2.|Wait"}},
        {"in a span", "<span>IMG</span> Open the lid", {"1.|Open the lid", "2.|Wait"}},
        {"in a paragraph", "<p>IMG</p><p>Open the lid</p>", {"1.|Open the lid", "2.|Wait"}},
        {"in a figure", "<figure>IMG</figure>Open the lid", {"1.|Open the lid", "2.|Wait"}},
        {"before a line break", "IMG<br/>Open the lid", {"1.|Open the lid", "2.|Wait"}},
        {"two of them", "IMG IMG Open the lid", {"1.|Open the lid", "2.|Wait"}},
        {"opening an inner item", "<ul><li>IMG Open the lid</li></ul>", {"1.\u00A0\u2022|Open the lid", "2.|Wait"}},
        {"alone in an inner item", "Lid<ul><li>IMG</li><li>Open</li></ul>", {"1.|Lid", "\u2022|", "\u2022|Open", "2.|Wait"}},
        {"opening code", "IMG<pre>make</pre>", {"1.|make", "2.|Wait"}},
        {"before a scene break", "IMG<hr/>", {"1.|", "|", "2.|Wait"}},
        {"before a footnote", "IMG<aside epub:type=\"footnote\" id=\"n\"><p>A note.</p></aside>Open the lid",
         {"|A note.", "1.|Open the lid", "2.|Wait"}},
    };
    // Each of the 8 pictures is tried in each of the 13 shapes, against the same expected blocks:
    // the reason a picture is not set must make no difference to where the number goes.
    for (const Picture& picture : pictures) {
        for (const Shape& shape : shapes) {
            std::string item = shape.item;
            const std::string img = std::string("<img src=\"") + picture.src + "\" alt=\"\"/>";
            // The search resumes where the tag was just put in. It ends because the tag is lower
            // case and no source holds "IMG"; a source that did would be replaced again and again.
            for (std::size_t at = item.find("IMG"); at != std::string::npos; at = item.find("IMG", at)) {
                item.replace(at, 3, img);
            }
            // The second item shows that a number handed on does not disturb the one after it. The
            // shapes close their empty elements, as in <br/>, so the same body serves as XHTML in
            // the EPUB and as plain HTML.
            const std::string body = "<ol><li>" + item + "</li><li>Wait</li></ol>";
            const auto got = picture.epub ? markedBlocksOf(epubWith(body), "book.epub")
                                          : markedBlocksOf(htmlWith(body), "book.html");
            EXPECT_EQ(got, shape.expected) << picture.name << ", " << shape.name;
        }
    }
}

// A README's steps, each opening with an icon on the web.
TEST(MarkerHandover, MarkdownStepsOpeningWithIconsKeepTheirNumbers) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> expected;
    };
    // The pictures have alternative text here, and none of it appears in the expected blocks: a
    // picture left out is not replaced by its description.
    const Case cases[] = {
        {"icons opening steps",
         "# Steps\n\n1. ![icon](https://example.com/icon.png) Install the tool\n"
         "2. ![icon](https://example.com/icon.png) Configure it\n3. Run it\n",
         {"|Steps", "1.|Install the tool", "2.|Configure it", "3.|Run it"}},
        {"a step that is only a picture", "# Steps\n\n1. ![shot](shot.png)\n2. Run it\n",
         {"|Steps", "1.|", "2.|Run it"}},
        {"a badge opening a bullet", "# Badges\n\n- ![build](https://example.com/b.svg) passing\n- done\n",
         {"|Badges", "\u2022|passing", "\u2022|done"}},
    };
    for (const Case& c : cases) EXPECT_EQ(markedBlocksOf(bytesOf(c.text), "README.md"), c.expected) << c.name;
}

// An item with nothing to set keeps its number on a line of its own, before the scene breaks it
// holds, as a browser draws it; the items around it keep theirs.
TEST(MarkerHandover, AnItemWithNothingToSetKeepsItsNumber) {
    struct Case {
        // Each case fills either `item` or `markdown` and leaves the other null.
        const char* name;
        const char* item;  // the second item's, in HTML; Markdown's is in `markdown`
        const char* markdown;
        std::vector<std::string> expected;
    };
    // A break followed by text differs from a break alone: the item then has something to set, so
    // "2." leads "Two" after the break and does not stand on a line before it.
    const Case cases[] = {
        {"only a scene break", "<li><hr/></li>", nullptr, {"1.|One", "2.|", "|", "3.|Three"}},
        {"two scene breaks", "<li><hr/><hr/></li>", nullptr, {"1.|One", "2.|", "|", "|", "3.|Three"}},
        {"a scene break, then text", "<li><hr/>Two</li>", nullptr, {"1.|One", "|", "2.|Two", "3.|Three"}},
        {"only blank code", "<li><pre>&#160;</pre></li>", nullptr, {"1.|One", "2.|", "3.|Three"}},
        {"nothing", "<li></li>", nullptr, {"1.|One", "2.|", "3.|Three"}},
        {"only a blank paragraph", "<li><p> </p></li>", nullptr, {"1.|One", "2.|", "3.|Three"}},
        {"an inner item of only a scene break", "<li><ul><li><hr/></li></ul></li>", nullptr,
         {"1.|One", "2.\u00A0\u2022|", "|", "3.|Three"}},
        {"Markdown, nothing after the number", nullptr, "1. One\n2.\n3. Three\n", {"1.|One", "2.|", "3.|Three"}},
        {"Markdown, only a thematic break", nullptr, "1. One\n2. ***\n3. Three\n",
         {"1.|One", "2.|", "|", "3.|Three"}},
        {"Markdown, only blank code", nullptr, "1. One\n2. ```\n   \n   ```\n3. Three\n",
         {"1.|One", "2.|", "3.|Three"}},
    };
    for (const Case& c : cases) {
        // This string is built for Markdown cases too, where `item` is null; appending a null
        // pointer to a string is undefined, hence the empty string.
        const std::string html = std::string("<ol><li>One</li>") + (c.item ? c.item : "") + "<li>Three</li></ol>";
        const auto got = c.markdown != nullptr ? markedBlocksOf(bytesOf(c.markdown), "steps.md")
                                               : markedBlocksOf(htmlWith(html), "book.html");
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Blocks as assembly leaves them: a marker whose block sets nothing goes no further than its
// item, and into no note.
TEST(MarkerHandover, AMarkerGoesNoFurtherThanItsItem) {
    const auto block = [](BlockKind kind, std::string words, std::uint8_t depth) {
        Block b;
        b.kind = std::move(kind);
        // Empty words add no run at all, and it is a paragraph without runs that handOnMarkers
        // takes as setting nothing.
        if (!words.empty()) {
            run::Text text;
            text.text = std::move(words);
            b.runs.emplace_back(std::move(text));
        }
        b.listDepth = depth;
        return b;
    };
    const auto leftOut = [&](std::string marker, std::uint8_t depth) {
        Block b = block(kind::Paragraph{}, "", depth);
        b.item = kind::ListItem{std::move(marker), depth};
        return b;
    };
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::vector<std::string> expected;
    };
    // The note's block has the same depth as the item, so only its note index keeps the marker
    // out. Index 0 is a real note, distinct from a block in no note.
    Block inNote = block(kind::Paragraph{}, "note", 1);
    inNote.note = 0;
    Block heading = block(kind::Heading{2}, "Heading", 1);
    const Case cases[] = {
        {"to the paragraph after it", {leftOut("1.", 1), block(kind::Paragraph{}, "text", 1)}, {"1.|text"}},
        {"to a heading, before it", {leftOut("1.", 1), heading}, {"1.|Heading"}},
        {"not past its list", {leftOut("1.", 1), block(kind::Paragraph{}, "after", 0)}, {"1.|", "|after"}},
        {"not to the next item", {leftOut("1.", 1), block(kind::ListItem{"2.", 1}, "next", 1)}, {"1.|", "2.|next"}},
        {"before an inner item's", {leftOut("1.", 1), block(kind::ListItem{"\u2022", 2}, "inner", 2)},
         {"1.\u00A0\u2022|inner"}},
        {"not to the next item opening with a list",
         {leftOut("1.", 1), block(kind::ListItem{"2.\u00A0\u2022", 2}, "inner", 2)},
         {"1.|", "2.\u00A0\u2022|inner"}},
        {"not to the next item opening with a list whose picture is left out",
         {leftOut("1.", 1), leftOut("2.\u00A0\u2022", 2), block(kind::Paragraph{}, "inner", 2)},
         {"1.|", "2.\u00A0\u2022|inner"}},
        {"not into a note", {leftOut("1.", 1), inNote}, {"1.|", "|note"}},
        {"with the next left out, a chain", {leftOut("1.", 1), leftOut("a.", 2), block(kind::Paragraph{}, "x", 2)},
         {"1.\u00A0a.|x"}},
        {"at the end of the document", {block(kind::Paragraph{}, "before", 0), leftOut("1.", 1)}, {"|before", "1.|"}},
    };
    for (const Case& c : cases) {
        // handOnMarkers changes the blocks in place, and the cases are const, so it works on a
        // copy.
        std::vector<Block> blocks = c.blocks;
        handOnMarkers(blocks);
        ParsedBook book;
        book.documents.push_back(Document{"c.xhtml", std::move(blocks), std::nullopt});
        EXPECT_EQ(markedBlocks(book), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vesk::book
