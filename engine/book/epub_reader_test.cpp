#include "engine/book/epub_reader.h"

#include "engine/book/read_book.h"

#include "tests/support/epub/epub_builder.h"
#include "tests/support/epub/zip_writer.h"

#include <gtest/gtest.h>

namespace vesk::book::epub {
namespace {

using vesk::test::bytesOf;
using vesk::test::EpubBuilder;
using vesk::test::ZipEntry;

const Refusal kDrm{"drm",
                   "This book is DRM-protected, so vesk cannot read it. Books bought from shops that use DRM need to "
                   "be DRM-free to be set."};
const Refusal kFixed{"fixed-layout",
                     "This is a fixed-layout book (pages drawn as pictures, like a comic), which vesk does not set."};

std::string encryption(std::string_view algorithm, std::string_view uri) {
    return "<encryption xmlns='urn:oasis:names:tc:opendocument:xmlns:container' "
           "xmlns:enc='http://www.w3.org/2001/04/xmlenc#'><enc:EncryptedData><enc:EncryptionMethod Algorithm='" +
           std::string(algorithm) + "'/><enc:CipherData><enc:CipherReference URI='" + std::string(uri) +
           "'/></enc:CipherData></enc:EncryptedData></encryption>";
}

EpubBuilder book() { return EpubBuilder().chapter("c1", "c1.xhtml", "<h1>One</h1><p>Text.</p>"); }

Read<ParsedBook> readWith(EpubBuilder builder, const Limits& limits = {}) { return readEpub(builder.build(), limits); }

TEST(EpubPackage, RefusesBrokenAndProtectedBooksInStepOrder) {
    const std::string idpf = "http://www.idpf.org/2008/embedding";
    const std::string unparsable = "<encryption><EncryptedData>";
    struct Case {
        const char* name;
        EpubBuilder builder;
        Refusal refusal;
    };
    const Case cases[] = {
        {"licence file", book().file("META-INF/license.lcpl", "{}"), kDrm},
        {"sinf", book().file("META-INF/sinf.xml", "<x/>"), kDrm},
        {"encrypted image", book().file("META-INF/encryption.xml", encryption(idpf, "images/cover.jpg")), kDrm},
        {"other algorithm", book().file("META-INF/encryption.xml", encryption("http://www.w3.org/2001/04/xmlenc#aes256-cbc", "fonts/a.otf")), kDrm},
        {"unparsable encryption", book().file("META-INF/encryption.xml", unparsable), kDrm},
        {"encryption file ZIP-encrypted",
         book().file(ZipEntry{"META-INF/encryption.xml", bytesOf(encryption(idpf, "a.otf")), true, true, {}, false}), kDrm},
        {"encryption file corrupt",
         book().file(ZipEntry{"META-INF/encryption.xml", bytesOf(encryption(idpf, "a.otf")), true, false, {}, true}), kDrm},
        {"DRM sign beats a broken container", book().withoutContainer().file("META-INF/sinf.xml", "<x/>"), kDrm},
        {"no container", book().withoutContainer(),
         {"not-epub", "This file is not an EPUB: it has no META-INF/container.xml."}},
        {"container without full-path",
         book().containerText("<container><rootfiles><rootfile/><rootfile full-path='OEBPS/content.opf'/></rootfiles></container>"),
         {"not-epub", "This EPUB does not say where its package is."}},
        {"broken container", book().containerText("<container"), {"not-epub", "This EPUB does not say where its package is."}},
        {"missing package", book().containerText("<container><rootfile full-path='nope.opf'/></container>"),
         {"not-epub", "This EPUB's package file is missing."}},
        {"broken package", book().packageText("<package><metadata>"), {"not-epub", "This EPUB's package file is damaged."}},
        {"fixed by meta",
         book().metadata("<dc:title>x</dc:title><meta property='rendition:layout'> pre-paginated </meta>"), kFixed},
    };
    for (const Case& c : cases) {
        const auto read = readEpub(c.builder.build(), Limits{});
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.refusal(), c.refusal) << c.name;
    }
}

TEST(EpubPackage, ToleratesObfuscatedFontsWithAWarningFirst) {
    const std::string idpf = "http://www.idpf.org/2008/embedding";
    const std::string adobe = "http://ns.adobe.com/pdf/enc#RC";
    for (const auto& [algorithm, uri] : std::vector<std::pair<std::string, std::string>>{
             {idpf, "fonts/a.otf"}, {adobe, "Fonts/Regular.OTF"}, {idpf, "assets/font-data.bin"}}) {
        const auto read = readWith(book().file("META-INF/encryption.xml", encryption(algorithm, uri)));
        ASSERT_TRUE(read.ok()) << uri;
        EXPECT_EQ(read->diagnostics.warnings.front().code, "obfuscated-fonts");
    }
    const auto empty = readWith(book().file("META-INF/encryption.xml", "<encryption/>"));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->diagnostics.warnings.front().code, "obfuscated-fonts");
}

TEST(EpubPackage, ReadsTitlesCreatorsLanguageAndIdentifier) {
    const auto read = readWith(book().metadata(
        "<dc:title id='s'>Subtitle</dc:title><meta refines='#s' property='title-type'>subtitle</meta>"
        "<dc:title>First</dc:title><dc:title id='m'>Main</dc:title>"
        "<meta refines='##m' property='title-type'>main</meta><meta refines='#m' property='file-as'>Main, The</meta>"
        "<dc:creator opf:role='edt' xmlns:opf='http://www.idpf.org/2007/opf'>Editor</dc:creator>"
        "<dc:creator id='ill'>Illustrator</dc:creator><meta refines='#ill' property='role'>ill</meta>"
        "<dc:creator id='a1'>Jane   Doe</dc:creator><meta refines='#a1' property='role'>aut</meta>"
        "<dc:creator>No Role</dc:creator><meta refines='#a1' property='file-as'>Doe, Jane</meta>"
        "<dc:language></dc:language><dc:language>fr</dc:language>"
        "<dc:identifier></dc:identifier><dc:identifier>id-1</dc:identifier><dc:identifier>id-2</dc:identifier>"
        "<title>not Dublin Core</title>"));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->title, "Main");
    EXPECT_EQ(read->sortTitle, "Main, The");
    EXPECT_EQ(read->authors, (std::vector<std::string>{"Jane Doe", "No Role"}));
    EXPECT_EQ(read->sortAuthor, "Doe, Jane");
    EXPECT_EQ(read->language, "fr");
    EXPECT_EQ(read->identifier, "id-1");
}

TEST(EpubPackage, ReadsTheSpineWithWarningsForWhatItCannotUse) {
    auto builder = book().packagePath("OEBPS/content.opf");
    builder.item({"html", "h.html", "text/html", "", "<p>Plain <b>html</b></p>", true, "", true});
    builder.item({"svg", "p.svg", "image/svg+xml", "", "<svg/>", true, "", true});
    builder.item({"gone", "gone.xhtml", "application/xhtml+xml", "", "", true, "", false});
    builder.item({"xml", "x.xml", "application/octet-stream", "", "<p>as xml<div/>after</p>", true, "", true});
    builder.item({"c1again", "c1.xhtml", "application/xhtml+xml", "", "", true, "", false});
    std::string package;
    const auto read = readWith(builder);
    ASSERT_TRUE(read.ok());
    std::vector<std::string> paths;
    for (const Document& d : read->documents) paths.push_back(d.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"OEBPS/c1.xhtml", "OEBPS/h.html", "OEBPS/x.xml", "OEBPS/c1.xhtml"}));
    const std::vector<Warning> warnings = {
        {"spine", "A spine document is not (X)HTML (image/svg+xml): left out."},
        {"missing", "A document of the book is missing (OEBPS/gone.xhtml)."},
        {"contents", "The book has no table of contents: vesk made one from its headings."}};
    EXPECT_EQ(read->diagnostics.warnings, warnings);
}

TEST(EpubArchive, AnEntryCompressedOtherThanStoredOrDeflatedIsToldAsSuch) {
    // A well-formed bzip2 stream of this very text: an archive library may well read it.
    const std::string text = "<html><body><p>Packed.</p></body></html>";
    ZipEntry entry{"OEBPS/packed.xhtml", bytesOf(text), true, false, {}, false};
    entry.precompressed = ZipEntry::Precompressed{
        12, bytesOf(std::string_view(
                "\x42\x5A\x68\x39\x31\x41\x59\x26\x53\x59\x45\x52\xB4\x9F\x00\x00\x04\x1B\x80\x00\x01\x80\x05\x40"
                "\x00\x3E\x4E\xC4\x20\x20\x00\x21\xA2\x62\x34\x06\x21\x4D\x32\x31\x31\x31\x1D\x09\x42\x19\x45\x78"
                "\x1D\x91\xDF\x19\xE4\x88\x56\xF4\x8A\x12\x15\xA8\x50\xF8\xBB\x92\x29\xC2\x84\x82\x2A\x95\xA4\xF8",
                72))};
    auto builder = book().packagePath("OEBPS/content.opf");
    builder.item({"packed", "packed.xhtml", "application/xhtml+xml", "", "", true, "", false});
    builder.file(std::move(entry));
    builder.item({"lzma", "lzma.xhtml", "application/xhtml+xml", "", EpubBuilder::xhtml("<p>x</p>"), true, "", true});
    builder.compressedWith("OEBPS/lzma.xhtml", 14);
    const auto read = readWith(builder);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->documents.size(), 1u);
    const std::vector<Warning> warnings = {
        {"compression",
         "A document of the book is compressed with a method vesk does not support (OEBPS/packed.xhtml): left out."},
        {"compression",
         "A document of the book is compressed with a method vesk does not support (OEBPS/lzma.xhtml): left out."}};
    EXPECT_EQ(std::vector<Warning>(read->diagnostics.warnings.begin(), read->diagnostics.warnings.begin() + 2), warnings);

    // The container and the package can't be done without: the book is refused, saying why.
    for (const std::string name : {"META-INF/container.xml", "OEBPS/content.opf"}) {
        for (const std::uint16_t method : {12, 14}) {
            EXPECT_EQ(readWith(book().packagePath("OEBPS/content.opf").compressedWith(name, method)).refusal(),
                      (Refusal{"compression", "This EPUB is compressed with a method vesk does not support (" + name + ")."}))
                << name << " " << method;
        }
    }
    // A file that is really absent is still missing.
    EXPECT_EQ(readWith(book().withoutContainer()).refusal(),
              (Refusal{"not-epub", "This file is not an EPUB: it has no META-INF/container.xml."}));
}

// Pictures, contents, style sheets and the cover are no documents, but what the reader can't
// undo is no more missing for them: each says its compression is what vesk doesn't read.
TEST(EpubArchive, OtherFilesCompressedOtherThanStoredOrDeflatedAreToldAsSuch) {
    const std::string ncx =
        "<ncx><navMap><navPoint><navLabel><text>One</text></navLabel><content src='c1.xhtml'/></navPoint>"
        "</navMap></ncx>";
    const auto compressedBook = [&](bool ncxToo) {
        EpubBuilder builder;
        builder
            .chapter("c1", "c1.xhtml", "<h1>One</h1><p><img src='pic.png' alt='a'/>Text.</p>",
                     "<link rel='stylesheet' href='style.css'/>")
            .nav("nav.xhtml", "<nav epub:type='toc'><ol><li><a href='c1.xhtml'>One</a></li></ol></nav>")
            .item({"ncx", "toc.ncx", "application/x-dtbncx+xml", "", ncx, false, "", true})
            .item({"css", "style.css", "text/css", "", "p { font-style: italic; }", false, "", true})
            .item({"pic", "pic.png", "image/png", "", "not read", false, "", true})
            .item({"cover", "cover.png", "image/png", "cover-image", "not read", false, "", true})
            .spineAttributes("toc=\"ncx\"");
        for (const std::string name : {"OEBPS/nav.xhtml", "OEBPS/style.css", "OEBPS/pic.png",
                                       "OEBPS/cover.png"}) {
            builder.compressedWith(name, 12);
        }
        if (ncxToo) builder.compressedWith("OEBPS/toc.ncx", 14);
        return builder;
    };
    const std::string unsupported = " is compressed with a method vesk does not support (OEBPS/";
    const Warning sheet{"compression",
                        "A style sheet of the book" + unsupported + "style.css): its styles are left out."};
    const Warning picture{"compression", "An image of the book" + unsupported + "pic.png): left out."};
    const Warning cover{"compression", "An image of the book" + unsupported + "cover.png): left out."};

    const auto both = readWith(compressedBook(true));
    ASSERT_TRUE(both.ok());
    const Warning contents{"compression", "The book's table of contents" + unsupported +
                                              "nav.xhtml): vesk made one from its headings."};
    EXPECT_EQ(both->diagnostics.warnings, (std::vector<Warning>{sheet, contents, picture, cover}));
    EXPECT_FALSE(both->cover);
    ASSERT_EQ(both->contents.size(), 1u);  // from the heading

    // The NCX read, the contents are the book's own and nothing is said of the navigation document.
    const auto ncxRead = readWith(compressedBook(false));
    ASSERT_TRUE(ncxRead.ok());
    EXPECT_EQ(ncxRead->diagnostics.warnings, (std::vector<Warning>{sheet, picture, cover}));
}

TEST(EpubPackage, ResolvesManifestHrefsAgainstThePackageFolder) {
    auto builder = EpubBuilder().packagePath("OEBPS/content.opf");
    builder.item({"c", "../Text/ch%201.xhtml", "application/xhtml+xml", "", "", true, "", false});
    builder.file("Text/ch 1.xhtml", EpubBuilder::xhtml("<p>Found.</p>"));
    const auto read = readWith(builder);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->documents.at(0).path, "Text/ch 1.xhtml");
}

TEST(EpubPackage, ReadsDocumentsNamedInAnyScript) {
    // Japanese names stored as UTF-8 bytes, declared so by the ZIP's flag or not, found through a
    // manifest href written as it is or percent-encoded.
    const std::string cover = "\xE8\xA1\xA8\xE7\xB4\x99";  // 表紙
    for (const bool flagged : {false, true}) {
        for (const std::string& href : {"xhtml/" + cover + ".xhtml", std::string("xhtml/%E8%A1%A8%E7%B4%99.xhtml")}) {
            SCOPED_TRACE(href + (flagged ? " flagged" : ""));
            auto builder = EpubBuilder().packagePath("EPUB/package.opf");
            builder.item({"c", href, "application/xhtml+xml", "", "", true, "", false});
            builder.file(ZipEntry{"EPUB/xhtml/" + cover + ".xhtml", bytesOf(EpubBuilder::xhtml("<p>" + cover + "</p>")),
                                  true, false, {}, false, std::nullopt, flagged});
            const auto read = readWith(builder);
            ASSERT_TRUE(read.ok()) << read.refusal().message;
            EXPECT_EQ(read->documents.at(0).path, "EPUB/xhtml/" + cover + ".xhtml");
            EXPECT_EQ(plainText(read->documents.at(0).blocks.at(0)), cover);
        }
    }
}

TEST(EpubPackage, RefusesOnlyWhenEveryItemrefIsPrePaginated) {
    auto both = EpubBuilder();
    both.item({"a", "a.xhtml", "application/xhtml+xml", "", EpubBuilder::xhtml("<p>a</p>"), true, "rendition:layout-pre-paginated", true});
    both.item({"b", "b.xhtml", "application/xhtml+xml", "", EpubBuilder::xhtml("<p>b</p>"), true, "rendition:layout-pre-paginated", true});
    EXPECT_EQ(readWith(both).refusal(), kFixed);
    auto one = EpubBuilder();
    one.item({"a", "a.xhtml", "application/xhtml+xml", "", EpubBuilder::xhtml("<p>a</p>"), true, "rendition:layout-pre-paginated", true});
    one.item({"b", "b.xhtml", "application/xhtml+xml", "", EpubBuilder::xhtml("<p>b</p>"), true, "", true});
    EXPECT_TRUE(readWith(one).ok());
}

TEST(EpubContents, NavHidesTheNcxAndTheNcxStandsInForAMissingNav) {
    const std::string ncx =
        "<ncx><navMap><navPoint><navLabel><text>From NCX</text></navLabel><content src='c1.xhtml'/>"
        "<navPoint><navLabel><text>Child</text></navLabel><content src='c1.xhtml#p'/></navPoint></navPoint>"
        "</navMap></ncx>";
    const auto withNcx = [&](EpubBuilder b) {
        b.item({"ncx", "toc.ncx", "application/x-dtbncx+xml", "", ncx, false, "", true});
        return b;
    };
    const auto both = readWith(withNcx(book().nav("nav.xhtml",
                                                  "<nav epub:type='landmarks'><ol><li><a href='c1.xhtml'>Land</a></li></ol></nav>"
                                                  "<nav epub:type='toc'><ol><li><a href='c1.xhtml'>From <i>nav</i></a></li></ol></nav>")));
    ASSERT_TRUE(both.ok());
    ASSERT_EQ(both->contents.size(), 1u);
    EXPECT_EQ(both->contents[0].title, "From nav");

    auto missingNav = withNcx(book());
    missingNav.item({"nav", "nav.xhtml", "application/xhtml+xml", "nav", "", false, "", false});
    const auto ncxOnly = readWith(missingNav);
    ASSERT_TRUE(ncxOnly.ok());
    ASSERT_EQ(ncxOnly->contents.size(), 2u);
    EXPECT_EQ(ncxOnly->contents[1].depth, 1);
    EXPECT_EQ(ncxOnly->contents[0].title, "From NCX");
}

TEST(EpubContents, ReadsNavListsAndNcxPoints) {
    const auto nav = readNav(
        "<nav><ol><li><a href='a'>A</a><ol><li><span>S</span><ol><li><a href='c'>C</a></li></ol></li></ol></li>"
        "<li><a>no href</a></li></ol><div><ol><li><a href='x'>hidden in div</a></li></ol></div></nav>");
    EXPECT_EQ(nav, (std::vector<NavEntry>{{"A", 0, "a"}, {"C", 2, "c"}}));
    EXPECT_TRUE(readNav("<nav><div><ol><li><a href='x'>x</a></li></ol></div></nav>").empty());
    const auto ncx = readNcx(
        "<ncx><navMap><navPoint><navLabel><text>No src</text></navLabel><content/>"
        "<navPoint><navLabel><text>Kid</text></navLabel><content src='k.xhtml'/></navPoint></navPoint></navMap></ncx>");
    EXPECT_EQ(ncx, (std::vector<NavEntry>{{"Kid", 1, "k.xhtml"}}));
    EXPECT_TRUE(readNcx("<ncx><navMap>").empty());
}

TEST(EpubContents, ALinkHoldingOnlyAPictureIsNamedByItsAltOrTitle) {
    const auto nav = readNav(
        "<nav><ol><li><a href='a'><img src='a.png' alt='Chapter One'/></a></li>"
        "<li><a href='b'> <img src='b.png' alt=' ' title='Chapter Two'/> </a></li>"
        "<li><a href='c'><img src='c.png' alt='ignored'/>Three</a></li>"
        "<li><a href='d'><img src='d.png'/></a></li></ol></nav>");
    EXPECT_EQ(nav, (std::vector<NavEntry>{
                       {"Chapter One", 0, "a"}, {"Chapter Two", 0, "b"}, {"Three", 0, "c"}, {"", 0, "d"}}));
}

TEST(EpubCover, CoverImageItemBecomesTheBooksCoverEvenWhenNoTextShowsIt) {
    const std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x05\0\0\0\x07", 24);
    auto builder = book();
    builder.item({"img", "cover.png", "image/png", "cover-image", png, false, "", true});
    const auto read = readWith(builder);
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read->cover.has_value());
    EXPECT_EQ(read->images.at(*read->cover).width, 5u);
    EXPECT_EQ(read->images.at(*read->cover).path, "OEBPS/cover.png");
}

TEST(EpubArchive, EntriesPastTheLimitsCountAsMissing) {
    Limits limits;
    limits.maxEntry = 4096;
    limits.maxTotal = 10'000;
    const std::string big = "<p>" + std::string(5000, 'x') + "</p>";
    auto builder = book();
    builder.item({"big", "big.xhtml", "application/xhtml+xml", "", big, true, "", true});
    builder.item({"fits", "fits.xhtml", "application/xhtml+xml", "", std::string(3000, ' ') + "<p>fits</p>", true, "", true});
    builder.item({"late", "late.xhtml", "application/xhtml+xml", "", std::string(3000, ' ') + "<p>late</p>", true, "", true});
    builder.item({"later", "later.xhtml", "application/xhtml+xml", "", std::string(3000, ' ') + "<p>x</p>", true, "", true});
    const auto read = readWith(builder, limits);
    ASSERT_TRUE(read.ok());
    std::vector<std::string> missing;
    for (const Warning& w : read->diagnostics.warnings) {
        if (w.code == "missing") missing.push_back(w.message);
    }
    EXPECT_EQ(missing, (std::vector<std::string>{"A document of the book is missing (OEBPS/big.xhtml).",
                                                 "A document of the book is missing (OEBPS/later.xhtml)."}));
}

TEST(EpubArchive, SurvivesHostileArchives) {
    // A zip bomb: a small entry that claims little and inflates far past the limit.
    Limits limits;
    limits.maxEntry = 1 << 20;
    auto bomb = book();
    bomb.file(ZipEntry{"OEBPS/bomb.xhtml", std::vector<std::uint8_t>(8 << 20, 'a'), true, false, 100, false});
    bomb.item({"bomb", "bomb.xhtml", "application/xhtml+xml", "", "", true, "", false});
    const auto bombed = readWith(bomb, limits);
    ASSERT_TRUE(bombed.ok());
    EXPECT_EQ(bombed->diagnostics.warnings[0].message, "A document of the book is missing (OEBPS/bomb.xhtml).");

    // Duplicate names: the later entry wins.
    auto duplicate = book();
    duplicate.file("OEBPS/c1.xhtml", EpubBuilder::xhtml("<p>Second copy.</p>"));
    const auto dup = readWith(duplicate);
    ASSERT_TRUE(dup.ok());
    EXPECT_EQ(plainText(dup->documents[0].blocks[0]), "Second copy.");

    // A name that is not UTF-8 is read as code page 437.
    auto cp437 = EpubBuilder().packagePath("OEBPS/content.opf");
    cp437.item({"c", "caf\xC3\xA9.xhtml", "application/xhtml+xml", "", "", true, "", false});
    cp437.file("OEBPS/caf\x82.xhtml", EpubBuilder::xhtml("<p>Caf\xC3\xA9</p>"));
    const auto cp437Read = readWith(cp437);
    EXPECT_TRUE(cp437Read.ok()) << (cp437Read.ok() ? "" : cp437Read.refusal().message);

    // Too many entries is refused before anything else.
    auto crowded = book().file("META-INF/sinf.xml", "<x/>");
    for (int i = 0; i < 20'001; ++i) crowded.file("f/" + std::to_string(i), "");
    const auto refused = readWith(crowded);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.refusal(), (Refusal{"too-large", "This book has too many files inside it to be set."}));

    // Huge attributes and broken markup end in warnings or text, never a failure.
    auto odd = EpubBuilder();
    odd.item({"a", "a.xhtml", "application/xhtml+xml", "",
              "<p class='" + std::string(2 << 20, 'c') + "'>big attribute</p><p><b><i>unclosed", true, "", true});
    const auto oddRead = readWith(odd);
    ASSERT_TRUE(oddRead.ok());
    EXPECT_EQ(plainText(oddRead->documents[0].blocks[0]), "big attribute");
}

}  // namespace
}  // namespace vesk::book::epub
