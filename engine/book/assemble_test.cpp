/*
 * Checks path resolution, chapter splitting and the assembly of whole books. Most assembly tests
 * parse small HTML snippets with the real reader through source(), pass the result to assembleBook
 * and compare the numbered book and its exact list of warnings. Images come from png(), either
 * through a loader backed by a map or written into the HTML with base64(). Since assembleBook
 * takes its diagnostics by value, the warnings are read from the book and not from the local
 * variable.
 */
#include "engine/book/assemble.h"

#include "engine/book/html_reader.h"

#include <gtest/gtest.h>

namespace vesk::book::assemble {
namespace {

// With `whole` the file becomes one document covering all its blocks; otherwise splitChapters cuts
// it. The parts are worked out before `parsed` is moved into the result, because both ways read
// its blocks.
SourceDocument source(std::string path, std::string_view html, Diagnostics& d, bool whole = true) {
    ParsedDocument parsed = html::readDocument(html, false, d, Limits{}, {});
    auto parts = whole ? std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, static_cast<std::uint32_t>(parsed.blocks.size())}}
                       : splitChapters(parsed);
    return SourceDocument{std::move(path), std::move(parsed), std::move(parts)};
}

// Makes just the start of a PNG: 16 fixed bytes up to the IHDR name, then width and height, 24
// bytes in all. That is enough for the type to be recognised and the size to be read, so huge
// pictures cost nothing to test.
std::string png(std::uint32_t width, std::uint32_t height) {
    // The length 16 is given explicitly because the literal contains zero bytes, at which a plain
    // C string would end.
    std::string bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    for (std::uint32_t v : {width, height}) {
        // PNG stores numbers with the highest byte first, so a width of 3 is written as 0, 0, 0,
        // 3.
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
    }
    return bytes;
}

TEST(ResolvePath, FollowsTheBaseFolderAndDecodesEscapes) {
    EXPECT_EQ(resolvePath("OEBPS/Text/a.xhtml", "../Text/ch%201.xhtml"), "OEBPS/Text/ch 1.xhtml");
    EXPECT_EQ(resolvePath("OEBPS/content.opf", "../Text/ch%201.xhtml"), "Text/ch 1.xhtml");
    EXPECT_EQ(resolvePath("a/b/c.xhtml", "/images/a.png"), "images/a.png");
    EXPECT_EQ(resolvePath("c.xhtml", "./x/../y.png"), "y.png");
    // More ".." than there are folders stops at the root of the book.
    EXPECT_EQ(resolvePath("a.xhtml", "../../../etc/passwd"), "etc/passwd");
    // Neither escape is complete: the first lacks hex digits and the second is one digit short, so
    // both stay as text.
    EXPECT_EQ(percentDecode("%zz%4"), "%zz%4");
    EXPECT_EQ(percentDecode("%FF"), "\xEF\xBF\xBD");
    EXPECT_TRUE(isExternal("HTTPS://x"));
    EXPECT_TRUE(isExternal("mailto:a@b"));
    EXPECT_FALSE(isExternal("a.xhtml#x"));
}

TEST(SplitChapters, CutsAtTheHighestRepeatedHeadingLevel) {
    struct Case {
        const char* html;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> parts;
    };
    // The ranges count blocks. Text before the first heading forms a part of its own, as {0, 1} in
    // the second case. When no level repeats, the file stays whole. In the footnote case, the
    // heading N is block 1 but does not cut, so the first part runs on to B at block 2.
    const Case cases[] = {
        {"<h1>A</h1><p>a</p><h1>B</h1><p>b</p>", {{0, 2}, {2, 4}}},
        {"<p>pre</p><h1>A</h1><h1>B</h1>", {{0, 1}, {1, 2}, {2, 3}}},
        {"<h1>T</h1><h2>a</h2><h2>b</h2><h2>c</h2>", {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        {"<h1>a</h1><h2>b</h2><h3>c</h3>", {{0, 3}}},
        {"<h1>A</h1><aside epub:type=footnote><h1>N</h1></aside><h1>B</h1>", {{0, 2}, {2, 3}}},
        {"", {{0, 0}}},
    };
    for (const Case& c : cases) {
        Diagnostics d;
        EXPECT_EQ(splitChapters(html::readDocument(c.html, false, d, Limits{}, {})), c.parts) << c.html;
    }
}

// The second file links back to r1, the id of the note reference in the first. The link must
// vanish although its target exists, which leaves five links from the first file and none from the
// second.
TEST(AssembleBook, ResolvesLinksNotesAndBackLinks) {
    Diagnostics d;
    std::vector<SourceDocument> sources;
    sources.push_back(source("t/a.xhtml",
                             "<p>See<a epub:type=noteref id=r1 href=n.xhtml#fn>[3]</a>, "
                             "<a href=n.xhtml#nowhere>n</a>, <a href=missing.xhtml>1</a> <a href=missing.xhtml#x>2</a> "
                             "<a href='http://x'>web</a></p>",
                             d));
    sources.push_back(source("t/n.xhtml",
                             "<aside epub:type=footnote id=fn><p>Note <a href=a.xhtml#r1>back</a></p></aside>"
                             "<aside epub:type=footnote id=other><p>Unreferenced</p></aside>",
                             d));
    auto read = assembleBook(std::move(sources), {}, Metadata{}, SourceFormat::Epub, d, {}, Limits{});
    ASSERT_TRUE(read.ok());
    const ParsedBook& book = *read;
    ASSERT_EQ(book.notes.size(), 2u);
    // The label comes from the reference text "[3]" without its brackets.
    EXPECT_EQ(book.notes[0].label, "3");
    // No reference names this note, so it gets its place in the book: index 1 plus 1.
    EXPECT_EQ(book.notes[1].label, "2");
    EXPECT_EQ(book.notes[0].anchor, (Position{0, 0, 1}));
    ASSERT_EQ(book.links.size(), 5u);
    EXPECT_EQ(book.links[0], LinkTarget(link::Note{0}));
    // The id "nowhere" does not exist, so the link falls back to the start of n.xhtml, which is
    // document 1.
    EXPECT_EQ(book.links[1], LinkTarget(link::Internal{Position{0, 0, 1}}));
    EXPECT_EQ(book.links[2], LinkTarget(link::Broken{"missing.xhtml"}));
    EXPECT_EQ(book.links[4], LinkTarget(link::External{"http://x"}));
    // The note's return link is dropped: its text is plain.
    const auto& noteRuns = book.documents[1].blocks[0].runs;
    ASSERT_EQ(noteRuns.size(), 2u);
    EXPECT_EQ(std::get<run::Text>(noteRuns[1]).text, "back");
    EXPECT_EQ(std::get<run::Text>(noteRuns[1]).link, std::nullopt);
    // Both links to missing.xhtml are counted, with and without a fragment, in one summary.
    // Neither is a note reference, so no separate warning appears for them.
    EXPECT_EQ(book.diagnostics.warnings,
              (std::vector<Warning>{{"broken-links", "2 links point to nothing in the book and are set as plain text."}}));
    // There is no navigation and no heading, so neither source of contents yields an entry.
    EXPECT_EQ(book.contents.size(), 0u);
}

// Each picture but ok.png stands for one outcome: too wide, too many pixels, just within the
// limits, missing, SVG, unreadable, or on the web.
TEST(AssembleBook, LoadsEachImageOnceAndLeavesOutWhatCannotBeSet) {
    Diagnostics d;
    std::vector<SourceDocument> sources;
    sources.push_back(source("a.xhtml",
                             "<p><img src=ok.png></p><p>x<img src=ok.png>y</p><p><img src=wide.png></p>"
                             "<p><img src=square.png></p><p><img src=edge.png></p><p><img src=gone.png></p>"
                             "<p><img src=pic.svg></p><p><img src=bad.png></p><p><img src='http://x/y.png'></p>",
                             d));
    // 12,001 is one more than the longest side that passes here. The square one has sides that
    // pass but 64,000,000 pixels, while edge.png at 12000 by 5000 has 60,000,000 and is accepted.
    std::map<std::string, std::string> files = {{"ok.png", png(3, 4)},        {"wide.png", png(12001, 10)},
                                                {"square.png", png(8000, 8000)}, {"edge.png", png(12000, 5000)},
                                                {"pic.svg", "<svg/>"},           {"bad.png", "garbage"}};
    int loads = 0;
    const ResourceLoader loader = [&](const std::string& path) -> std::optional<Resource> {
        ++loads;
        const auto found = files.find(path);
        if (found == files.end()) return std::nullopt;
        // The declared type is left empty, so the "image/png" expected below can come only from
        // the bytes.
        return Resource{std::vector<std::uint8_t>(found->second.begin(), found->second.end()), ""};
    };
    auto read = assembleBook(std::move(sources), {}, Metadata{}, SourceFormat::Epub, d, loader, Limits{});
    ASSERT_TRUE(read.ok());
    const ParsedBook& book = *read;
    ASSERT_EQ(book.images.size(), 2u);
    EXPECT_EQ(book.images[0].mediaType, "image/png");
    EXPECT_EQ(book.images[0].width, 3u);
    EXPECT_EQ(book.images[1].path, "edge.png");
    // Of the eight distinct sources, the one on the web never reaches the loader. That leaves
    // seven calls, with ok.png loaded once for its two uses.
    EXPECT_EQ(loads, 7);
    const auto& blocks = book.documents[0].blocks;
    EXPECT_EQ(blocks[0].kind, BlockKind(kind::Image{0}));
    // The picture between x and y stays a run of its paragraph and shares image 0 with the first
    // block.
    EXPECT_EQ(std::get<run::Image>(blocks[1].runs[1]).image, 0u);
    // The picture that was too wide leaves an empty paragraph in its place, so the blocks after it
    // keep their numbers.
    EXPECT_EQ(blocks[2].kind, BlockKind(kind::Paragraph{}));
    EXPECT_TRUE(blocks[2].runs.empty());
    // Warnings follow the order in which the pictures first appear in the document.
    const std::vector<Warning> expected = {
        {"image-too-large", "An image is too large to set (12001 \xC3\x97 10): left out."},
        {"image-too-large", "An image is too large to set (8000 \xC3\x97 8000): left out."},
        {"missing-image", "An image is missing from the book (gone.png)."},
        {"svg", "SVG images are not set yet: they are left out."},
        {"bad-image", "An image could not be read (bad.png): left out."},
        {"external-image", "Images on the web are not fetched: vesk sets only what is in the book."}};
    EXPECT_EQ(book.diagnostics.warnings, expected);
}

// Packs three bytes into 24 bits and writes them as four digits of 6 bits each. Missing bytes
// count as zero in the last group.
std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 2]);
        // Digit k needs i + k <= size. With one byte left, k = 0 and 1 give digits and the other
        // two become "="; with two bytes left, only the last one does.
        for (std::size_t k = 0; k < 4; ++k) out += i + k <= bytes.size() ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
        // The condition first holds at i = 27, which is after ten groups or 40 digits, and then
        // once every 30 bytes.
        if (i % 30 == 27) out += "\n ";  // wrapped, as long payloads are in books
    }
    return out;
}

// Pictures inside the document must be decoded without the loader, so the loader here fails the
// test if it is called at all.
TEST(AssembleBook, SetsPicturesWrittenIntoTheDocumentAndWarnsTrulyAboutTheRest) {
    const std::string picture = "data:image/png;base64," + base64(png(30, 40));
    Diagnostics d;
    std::vector<SourceDocument> sources;
    sources.push_back(source("a.xhtml",
                             "<p><img src='" + picture + "'></p><p><img src=' " + picture + "'></p>"
                             "<p><img src='data:image/svg+xml,%3Csvg/%3E'></p>"
                             "<p><img src='data:image/tiff;base64,SUkqAA=='></p>"
                             "<p><img src='DATA:image/png;base64,*not*base64*'></p>",
                             d));
    const ResourceLoader loader = [](const std::string& path) -> std::optional<Resource> {
        ADD_FAILURE() << "loaded " << path;
        return std::nullopt;
    };
    auto read = assembleBook(std::move(sources), {}, Metadata{}, SourceFormat::Epub, d, loader, Limits{});
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->images.size(), 2u);  // the second copy differs by a leading space only
    // The stored name ends after the media type; the payload is not repeated in it.
    EXPECT_EQ(read->images[0].path, "data:image/png");
    EXPECT_EQ(read->images[0].mediaType, "image/png");
    EXPECT_EQ(read->images[0].width, 30u);
    EXPECT_EQ(read->images[0].bytes.size(), png(30, 40).size());
    EXPECT_EQ(read->documents[0].blocks[0].kind, BlockKind(kind::Image{0}));
    // The TIFF data decodes, so its warning can name the type, but no size can be read from it.
    // The last picture does not decode at all, which leaves no type to name.
    const std::vector<Warning> expected = {
        {"svg", "SVG images are not set yet: they are left out."},
        {"bad-image", "An image could not be read (data:image/tiff): left out."},
        {"bad-image", "An image could not be read (data:\xE2\x80\xA6): left out."}};
    EXPECT_EQ(read->diagnostics.warnings, expected);
}

// One navigation entry is external and the other points to a file that is not in the book. Both
// are skipped, which leaves the contents empty and brings in the headings.
TEST(AssembleBook, MakesContentsFromHeadingsWhenTheNavigationLeadsNowhere) {
    Diagnostics d;
    std::vector<SourceDocument> sources;
    // The h1 occurs twice, so the file is cut before "Two": blocks 0 to 3 become document 0, and
    // block 4 becomes block 0 of document 1.
    sources.push_back(source("b.html", "<h1>One</h1><p>a</p><h2>Sub</h2><h3>Deep</h3><h1>Two</h1>", d, false));
    std::vector<ContentsSource> contents{{"nav.xhtml", {{"Web", 0, "http://x"}, {"Gone", 0, "gone.xhtml"}}}};
    auto read = assembleBook(std::move(sources), std::move(contents), Metadata{}, SourceFormat::Html, d, {}, Limits{});
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->documents.size(), 2u);
    EXPECT_EQ(read->documents[1].title, "Two");
    // "Sub" is block 2 of the first document and has depth 1. "Deep" is an h3 and is therefore
    // left out.
    const std::vector<ContentsEntry> expected = {
        {"One", {0, 0, 0}, 0}, {"Sub", {2, 0, 0}, 1}, {"Two", {0, 0, 1}, 0}};
    EXPECT_EQ(read->contents, expected);
}

// Tests both sides of the limit: 65,535 documents pass and one more is refused.
TEST(AssembleBook, RefusesMoreDocumentsThanAPackHolds) {
    const auto documents = [](std::uint32_t count) {
        SourceDocument s;
        s.path = "a.html";
        // Empty ranges are enough, since the limit counts parts and not blocks; one source without
        // any content can thus stand for the whole book.
        for (std::uint32_t i = 0; i < count; ++i) s.parts.emplace_back(0, 0);
        std::vector<SourceDocument> sources;
        sources.push_back(std::move(s));
        return sources;
    };
    EXPECT_TRUE(assembleBook(documents(65'535), {}, Metadata{}, SourceFormat::Html, {}, {}, Limits{}).ok());
    const auto refused = assembleBook(documents(65'536), {}, Metadata{}, SourceFormat::Html, {}, {}, Limits{});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.refusal(), (Refusal{"too-large", "This book has more documents than vesk can set."}));
}

}  // namespace
}  // namespace vesk::book::assemble
