// Every real book of the shared corpus reads into a complete book or is refused as fixed-layout.
#include "engine/book/read_book.h"
#include "tests/support/paths/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace vesk::book {
namespace {

namespace fs = std::filesystem;

// Reads through istreambuf_iterator, which skips no white space, so the bytes arrive exactly as
// stored. A file that can't be opened gives an empty vector rather than an error.
std::vector<std::uint8_t> slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads each .epub in the corpus folder, then checks that the indices held by contents, notes,
// runs, blocks and cover point inside the book's own lists. An ASSERT that fails ends the whole
// test, so the books after it go unchecked; an EXPECT lets the loop go on.
TEST(Corpus, EveryBookReadsOrIsRefusedAsFixedLayout) {
    const fs::path corpus = fs::path(vesk::test::sharedDir()) / "corpus";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    // These are matched against the bare file name, so renaming a corpus file means changing it
    // here and in the table below.
    const std::set<std::string> fixedLayout = {"haruko-jpeg.epub", "page-blanche.epub", "sous-le-vent.epub"};
    // What each book says of itself in its package (authors only where it names one).
    struct Expected {
        const char* title;
        // Empty when the book is expected to list no author.
        const char* firstAuthor;
        const char* language;
    };
    // A book missing from this table is still read and checked, but of its title, author and
    // language only the title is tested, for not being empty. The escapes spell out UTF-8 bytes.
    const std::map<std::string, Expected> expected = {
        {"childrens-literature.epub", {"Children's Literature", "Charles Madison Curry", "en"}},
        {"epub30-spec.epub", {"EPUB 3.0 Specification", "EPUB 3 Working Group", "en"}},
        {"georgia-cfi.epub", {"Georgia", "Various", "en-US"}},
        {"hefty-water.epub", {"Hefty Water", "", "en"}},
        {"internallinks.epub", {"ID\xE3\x81\xAB\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xAA\xE3\x81\xA9\xE3\x82\x92\xE4\xBD\xBF\xE7\x94\xA8\xE3\x81\x97\xE3\x81\x9F\xE3\x82\xB5\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAB", "", "ja"}},
        {"kusamakura-preview.epub", {"\xE8\x8D\x89\xE6\x9E\x95", "\xE5\xA4\x8F\xE7\x9B\xAE \xE6\xBC\xB1\xE7\x9F\xB3", "ja-jp"}},
        {"linear-algebra.epub", {"A First Course in Linear Algebra", "Robert A. Beezer", "en"}},
        {"moby-dick.epub", {"Moby-Dick", "Herman Melville", "en-US"}},
        {"regime-anticancer-arabic.epub", {"Le Vrai R\xC3\xA9gime anti-cancer", "Pr David Khayat", "ar"}},
        {"se-p-g-wodehouse_love-among-the-chickens.epub", {"Love Among the Chickens", "P. G. Wodehouse", "en-GB"}},
        {"wasteland.epub", {"The Waste Land", "T.S. Eliot", "en-US"}},
        {"wasteland-otf-obf.epub", {"The Waste Land", "T.S. Eliot", "en-US"}},
    };
    // Counted so that a corpus folder without a single .epub fails at the end instead of passing
    // with nothing tested.
    std::size_t books = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".epub") continue;
        ++books;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const auto read = readBook(slurp(entry.path()), name);
        // A refused book has no content to look at, so the code and the exact message are compared
        // and the loop moves on.
        if (fixedLayout.contains(name)) {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.refusal().code, "fixed-layout");
            EXPECT_EQ(read.refusal().message,
                      "This is a fixed-layout book (pages drawn as pictures, like a comic), which vesk does not set.");
            continue;
        }
        // Must be an ASSERT: the lines below use the book, which exists only when the read
        // succeeded.
        ASSERT_TRUE(read.ok()) << read.refusal().code << ": " << read.refusal().message;
        const ParsedBook& book = *read;
        if (const auto e = expected.find(name); e != expected.end()) {
            EXPECT_EQ(book.title, e->second.title);
            EXPECT_EQ(book.authors.empty() ? "" : book.authors.front(), e->second.firstAuthor);
            EXPECT_EQ(book.language, e->second.language);
        } else {
            EXPECT_FALSE(book.title.empty());
        }
        EXPECT_FALSE(book.contents.empty());
        EXPECT_FALSE(book.documents.empty());
        EXPECT_GT(countChars(book), 0u);
        for (const ContentsEntry& entry : book.contents) {
            // The document index is asserted before it is used to reach the blocks. The block
            // index may equal the block count, so in a document of 5 blocks an entry at block 5,
            // just past the last, is accepted.
            ASSERT_LT(entry.position.document, book.documents.size());
            EXPECT_LE(entry.position.block, book.documents[entry.position.document].blocks.size());
        }
        for (const Note& note : book.notes) {
            ASSERT_LT(note.bodyDocument, book.documents.size());
            // A note's body runs from bodyFirst up to but not including bodyEnd; equal values mean
            // an empty body, which is allowed.
            EXPECT_LE(note.bodyFirst, note.bodyEnd);
            EXPECT_LE(note.bodyEnd, book.documents[note.bodyDocument].blocks.size());
            EXPECT_FALSE(note.label.empty());
        }
        for (const Document& document : book.documents) {
            for (const Block& block : document.blocks) {
                // The type is written in full because inside a test body plain Run would find the
                // member function testing::Test::Run.
                for (const vesk::book::Run& r : block.runs) {
                    const auto* t = std::get_if<run::Text>(&r);
                    if (t && t->link) {
                        EXPECT_LT(*t->link, book.links.size());
                    }
                    // Pictures turn up in two places, as a run within text and as the kind of a
                    // whole block; both index the same list of images.
                    if (const auto* image = std::get_if<run::Image>(&r)) {
                        EXPECT_LT(image->image, book.images.size());
                    }
                }
                if (const auto* image = std::get_if<kind::Image>(&block.kind)) {
                    EXPECT_LT(image->image, book.images.size());
                }
                if (block.note) {
                    EXPECT_LT(*block.note, book.notes.size());
                }
            }
        }
        if (book.cover) {
            EXPECT_LT(*book.cover, book.images.size());
        }
    }
    EXPECT_GT(books, 0u);
}

TEST(Corpus, KusamakuraReadsItsJapaneseNamedChapterWithoutRubyReadings) {
    const fs::path path = fs::path(vesk::test::sharedDir()) / "corpus" / "kusamakura-preview.epub";
    if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
    const auto read = readBook(slurp(path), path.filename().string());
    ASSERT_TRUE(read.ok()) << read.refusal().code;
    std::vector<std::string> texts;
    for (const Document& document : read->documents) {
        for (const Block& block : document.blocks) texts.push_back(plainText(block));
    }
    // Compares whole blocks, so a reading left inside the line would make the match fail.
    const auto has = [&](std::string_view text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    // The chapter's opening line, from the document named 一, each word once: 山路 without its
    // reading やまみち beside it.
    EXPECT_TRUE(has("\xE5\xB1\xB1\xE8\xB7\xAF\xE3\x82\x92\xE7\x99\xBB\xE3\x82\x8A\xE3\x81\xAA\xE3\x81\x8C"
                    "\xE3\x82\x89\xE3\x80\x81\xE3\x81\x93\xE3\x81\x86\xE8\x80\x83\xE3\x81\x88\xE3\x81\x9F\xE3\x80\x82"));
    // Joining the blocks lets one search cover the whole book, wherever the reading might have
    // been set.
    std::string all;
    for (const std::string& text : texts) all += text;
    EXPECT_EQ(all.find("\xE3\x82\x84\xE3\x81\xBE\xE3\x81\xBF\xE3\x81\xA1"), std::string::npos);  // やまみち
}

}  // namespace
}  // namespace vesk::book
