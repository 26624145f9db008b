/*
 * Feeds small files built in memory to readBook and readCover and checks the refusal, the
 * recognised format or the completed book. Tables pair a file name with its bytes, since both
 * steer recognition. EPUB input comes from EpubBuilder, whose default metadata some expectations
 * rely on. The sort keys, which readBook uses to complete a book, are also tested directly.
 */
#include "engine/book/read_book.h"

#include "engine/book/sort_keys.h"

#include "tests/support/epub/epub_builder.h"
#include "tests/support/epub/zip_writer.h"

#include <gtest/gtest.h>

namespace vesk::book {
namespace {

using vesk::test::bytesOf;

// The messages are written out again here, so a change of wording in read_book.cpp fails these
// tests until both agree.
const char* const kPdf = "This is a PDF, which vesk does not set. Try an EPUB of the same book.";
const char* const kKindle = "This is a Kindle book. vesk sets EPUB, Markdown and HTML.";
const char* const kText = "Plain text files are not set by vesk: convert it to Markdown (add a # title) and try again.";
const char* const kUnknown = "vesk sets EPUB, Markdown and HTML files, and could not tell what this file is.";

std::vector<std::uint8_t> smallEpub() {
    return vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", "<h1>One</h1><p>Text.</p>").build();
}

TEST(ReadBook, RefusesWhatItCannotSetWithItsCodeAndMessage) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* code;
        const char* message;
    };
    // Puts the marker at byte 600, past the 512 bytes that are searched. The name "README" has no
    // known ending either, so the file stays unrecognised.
    std::string late(600, ' ');
    late += "<!DOCTYPE HTML>";
    // Rows that look alike separate the rules: "scan.PDF" is refused by name although it holds
    // markup, and "Book.EPUB" isn't accepted by name without the zip signature. In "page.html" the
    // byte 0xE9 would need continuation bytes after it, and 0xFF in "story.md" can't occur in
    // UTF-8 at all. "breaks.html" shows that breaks and a no-break space don't count as text.
    const Case cases[] = {
        {"book.epub", bytesOf("%PDF-1.7 ..."), "unsupported-format", kPdf},
        {"scan.PDF", bytesOf("<html>but named pdf</html>"), "unsupported-format", kPdf},
        {"novel.azw3", bytesOf("BOOKMOBI"), "unsupported-format", kKindle},
        {"NOVEL.AZW", bytesOf("BOOKMOBI"), "unsupported-format", kKindle},
        {"x.kfx", bytesOf("data"), "unsupported-format", kKindle},
        {"notes.txt", bytesOf("Just some text."), "unsupported-format", kText},
        {"Book.EPUB", bytesOf("not a zip"), "unsupported-format", kUnknown},
        {"README", bytesOf(late), "unsupported-format", kUnknown},
        {"page.html", {'<', 'p', '>', 0xE9, 't', 0xE9, '<', '/', 'p', '>'}, "encoding", "This file is not UTF-8 text."},
        {"story.md", {0xEF, 0xBB, 0xBF, 0xFF}, "encoding", "This file is not UTF-8 text."},
        {"blank.md", bytesOf("   \n\n  \n"), "empty", "This book has no text that vesk can set."},
        {"breaks.html", bytesOf("<p> <br> \xC2\xA0<br></p>"), "empty", "This book has no text that vesk can set."},
        {"broken.epub", bytesOf("PK\x03\x04 and then nothing"), "not-epub",
         "This file is damaged: it is not a readable EPUB archive."},
    };
    for (const Case& c : cases) {
        const auto read = readBook(c.bytes, c.name);
        // Stops the test here if a book was read, since the next lines ask for its refusal.
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.refusal().code, c.code) << c.name;
        EXPECT_EQ(read.refusal().message, c.message) << c.name;
    }
}

TEST(ReadBook, RecognisesTheFormatByBytesFirstThenByName) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        SourceFormat format;
    };
    // In the first row the bytes beat the name. The next two have no ending that settles it, so
    // the markup decides, in either letter case. The last has no "<html" or doctype, so its name
    // alone makes it HTML, and its byte order mark does no harm.
    const Case cases[] = {
        {"notes.md", smallEpub(), SourceFormat::Epub},
        {"README", bytesOf("<!DOCTYPE HTML><p>Hello</p>"), SourceFormat::Html},
        {"story.txt", bytesOf("<html><p>Hello</p></html>"), SourceFormat::Html},
        {".md", bytesOf("# Hi\n\nText"), SourceFormat::Markdown},
        {"a.XHTML", bytesOf("\xEF\xBB\xBF<p>x</p>"), SourceFormat::Html},
    };
    for (const Case& c : cases) {
        const auto read = readBook(c.bytes, c.name);
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.refusal().message;
        EXPECT_EQ(read->format, c.format) << c.name;
    }
}

TEST(ReadBook, SizeLimitCountsEveryByte) {
    Limits limits;
    limits.maxInput = 1'048'576;
    std::vector<std::uint8_t> bytes = bytesOf("<p>x</p>");
    // Trailing spaces bring the file to exactly the limit without adding text. The limit is
    // inclusive: 1,048,576 bytes pass and one more is refused.
    bytes.resize(limits.maxInput, ' ');
    EXPECT_TRUE(readBook(bytes, "a.html", limits).ok());
    bytes.push_back(' ');
    const auto read = readBook(bytes, "a.html", limits);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.refusal().code, "too-large");
    EXPECT_EQ(read.refusal().message, "This file is larger than 1 MB, which vesk does not set.");
    // A small PDF must get its own refusal, not the one about size.
    EXPECT_EQ(readBook(bytesOf("%PDF"), "x", Limits{}).refusal().message.find("larger"), std::string::npos);
    Limits defaults;
    // The refusal prints the limit divided the same way, so with the defaults it would say 256 MB.
    EXPECT_EQ(defaults.maxInput / 1'048'576, 256u);
}

TEST(ReadBook, CompletesTitleSortKeysLanguageAndDigest) {
    // A lone "<p>" isn't one of the markers searched for, so without a helpful name the file is
    // refused.
    const auto untitled = readBook(bytesOf("<p>Only text.</p>"), "x");
    ASSERT_FALSE(untitled.ok());  // no marker, no name rule

    // The empty file name leaves the "<html" marker as the only clue. The source gives no title,
    // heading or language, so all the fallbacks are used.
    const auto read = readBook(bytesOf("<html><body><p>Only text.</p></body></html>"), "");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->title, "Untitled");
    EXPECT_EQ(read->sortTitle, "Untitled");
    EXPECT_EQ(read->language, "en");
    // Guards the call to back() below, which needs at least one warning.
    ASSERT_FALSE(read->diagnostics.warnings.empty());
    EXPECT_EQ(read->diagnostics.warnings.back(),
              (Warning{"language", "The book does not say what language it is in: English hyphenation is used."}));
    EXPECT_EQ(bookId(*read).size(), 16u);
    // The digest starts as zeros in ParsedBook, so sixteen zeros here would mean that it was not
    // copied in.
    EXPECT_NE(bookId(*read), "0000000000000000");

    const auto epub = readBook(smallEpub(), "a.epub");
    ASSERT_TRUE(epub.ok());
    EXPECT_EQ(epub->title, "A Test Book");
    // The leading article moves behind the title, and the author below is turned to surname first.
    // The language "en-GB" stays as the package has it, with no fallback.
    EXPECT_EQ(epub->sortTitle, "Test Book, A");
    EXPECT_EQ(epub->authors, std::vector<std::string>{"Jane Austen"});
    EXPECT_EQ(epub->sortAuthor, "Austen, Jane");
    EXPECT_EQ(epub->language, "en-GB");
    EXPECT_EQ(epub->identifier, "urn:uuid:0000-test");
}

TEST(ReadBook, TakesTheFirstDocumentTitleWhenTheSourceHasNone) {
    // The metadata gives a language but no title, and chapter a has no heading. The title
    // therefore comes from the second document, where an h2 is enough.
    const auto bytes = vesk::test::EpubBuilder()
                           .metadata("<dc:language>en</dc:language>")
                           .chapter("a", "a.xhtml", "<p>No heading.</p>")
                           .chapter("b", "b.xhtml", "<h2>Second</h2><p>Text.</p>")
                           .build();
    const auto read = readBook(bytes, "x.epub");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->title, "Second");
}

TEST(ReadBook, AnImageOrASceneBreakIsSomethingToSet) {
    // A rule with no text around it keeps the book from being refused as empty.
    EXPECT_TRUE(readBook(bytesOf("<hr>"), "a.html").ok());
    EXPECT_EQ(readBook(bytesOf("<img src=a.png>"), "a.html").refusal().code, "empty")
        << "an HTML book carries no image files, so its only picture is left out";
}

TEST(ReadBook, ABookWhoseEveryDocumentIsLeftOutSaysWhichKindWas) {
    // Both spine items are of kinds that can't be set, so no document remains. The refusal is the
    // fixed sentence followed by their two warnings in spine order, within the limit of three.
    vesk::test::EpubBuilder builder;
    builder.item({"p1", "p1.svg", "image/svg+xml", "", "<svg/>", true, "", true});
    builder.item({"d", "d.json", "application/json", "", "{}", true, "", true});
    const auto read = readBook(builder.build(), "x.epub");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.refusal().code, "empty");
    EXPECT_EQ(read.refusal().message,
              "This book has no text that vesk can set. A spine document is not (X)HTML (image/svg+xml): left out. "
              "A spine document is not (X)HTML (application/json): left out.");
}

TEST(ReadBook, ADocumentTheParserGivesUpOnIsLeftOutOrTheBookRefused) {
    // Markup that makes the HTML parser give up on the whole document, including any text before
    // it.
    const std::string hostile = "<table><svg><title><![CDATA[x]]>'";
    const auto epub = readBook(vesk::test::EpubBuilder()
                                   .chapter("a", "a.xhtml", "<h1>One</h1><p>Kept.</p>")
                                   .chapter("b", "b.xhtml", "<p>Lost.</p>" + hostile)
                                   .build(),
                               "x.epub");
    ASSERT_TRUE(epub.ok());
    const auto& warnings = epub->diagnostics.warnings;
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        Warning{"unreadable", "A document of the book is too damaged to read: left out."}),
              warnings.end());
    // The same book without chapter b. Equal character counts show that not even the paragraph
    // "Lost." got through from the damaged chapter.
    const auto kept = readBook(vesk::test::EpubBuilder().chapter("a", "a.xhtml", "<h1>One</h1><p>Kept.</p>").build(),
                               "x.epub");
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(countChars(*epub), countChars(*kept));

    // These sources have one document each. Once it is left out nothing remains to set, so the
    // book is refused as empty, while the EPUB above goes on with its other chapter.
    for (const auto& [name, text] : {std::pair{"a.html", "<p>Lost.</p>" + hostile},
                                     std::pair{"a.md", "# One\n\nLost.\n\n" + hostile + "\n"}}) {
        const auto read = readBook(bytesOf(text), name);
        ASSERT_FALSE(read.ok()) << name;
        EXPECT_EQ(read.refusal().code, "empty") << name;
    }
}

TEST(SortKeys, ArticlesMoveToTheEndAndNamesTurnAround) {
    // An article moves only when it is capitalised and something follows it: "the Old Man", "The "
    // and "An" come back unchanged.
    const std::pair<const char*, const char*> titles[] = {
        {"The Old Man and the Sea", "Old Man and the Sea, The"}, {"the Old Man", "the Old Man"},
        {"A Tale", "Tale, A"}, {"An Owl", "Owl, An"}, {"The ", "The "}, {"An", "An"}, {"The", "The"}};
    for (const auto& [title, sorted] : titles) EXPECT_EQ(text::sortTitle(title), sorted) << title;
    // The last word is taken as the surname, which turns "Ursula K. Le Guin" into "Guin, Ursula K.
    // Le". A name that already has a comma is only trimmed, and a single word stays.
    const std::pair<const char*, const char*> names[] = {{"Jane Austen", "Austen, Jane"},
                                                         {"Ursula K. Le Guin", "Guin, Ursula K. Le"},
                                                         {" Austen, Jane ", "Austen, Jane"},
                                                         {"Homer", "Homer"}};
    for (const auto& [name, sorted] : names) EXPECT_EQ(text::sortAuthor(name), sorted) << name;
}

TEST(ReadCover, FindsTheCoverImageOfAnEpubOnly) {
    // The length 24 is needed because the bytes contain zeros, at which a plain C string would
    // end. They are the PNG signature and the start of a header for a picture 2 wide and 3 high.
    const std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x02\0\0\0\x03", 24);
    auto builder = vesk::test::EpubBuilder().chapter("c", "c.xhtml", "<p>x</p>");
    builder.item({"img", "cover.png", "image/png", "cover-image", png, false, "", true});
    const auto cover = readCover(builder.build());
    ASSERT_TRUE(cover.has_value());
    EXPECT_EQ(cover->mediaType, "image/png");
    EXPECT_EQ(cover->bytes, bytesOf(png));
    EXPECT_FALSE(readCover(bytesOf("<html>")).has_value());

    auto xhtmlCover = vesk::test::EpubBuilder()
                          .metadata("<dc:title>t</dc:title><meta name=\"cover\" content=\"jpg\"/>")
                          .chapter("c", "c.xhtml", "<p>x</p>");
    // The item marked as cover image is a page and not a picture, while the meta element names a
    // JPEG. No cover is expected for this pair.
    xhtmlCover.item({"page", "cover.xhtml", "application/xhtml+xml", "cover-image", "<p/>", false, "", true});
    xhtmlCover.item({"jpg", "c.jpg", "image/jpeg", "", "\xFF\xD8\xFF", false, "", true});
    EXPECT_FALSE(readCover(xhtmlCover.build()).has_value());
}

}  // namespace
}  // namespace vesk::book
