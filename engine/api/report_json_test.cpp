/*
 * Pins the report's JSON as exact text, so key order, spacing and escaping all count. One case
 * fills the inputs, one leaves them empty, and the last calls tocEntryJson on its own with an
 * expander. The first two pass no expander and carry the same version and font set numbers.
 */
#include "engine/api/report_json.h"

#include <gtest/gtest.h>

namespace vesk::engine {
namespace {

Edition smallEdition() {
  Edition edition;
  edition.chapters = {{"One", 0}, {"Two", makeTextPosition(1, 0, 0)}};
  // The position (1, 2, 3) is expected as anchor 0001000002000003: four hexadecimal digits for the
  // first number, six for each of the others. The quotes and the tab give both titles something to
  // escape.
  edition.contents = {{"Chapter \"One\"", 0, 0, 0}, {"Two\tpart", makeTextPosition(1, 2, 3), 1, 1}};
  edition.noteCount = 3;
  // Written in decimal under "compiler": 0x200 is 512.
  edition.formatVersion = 0x200;
  edition.fontSetRevision = 16;
  return edition;
}

TEST(ReportJson, AllNineteenKeysInOrder) {
  BookReport book;
  book.id = "0123456789abcdef";
  book.title = "Emma";
  book.sortTitle = "Emma";
  book.authors = {"Jane Austen", "Anon"};
  book.sortAuthor = "Austen, Jane";
  book.language = "en";
  // Given with smart quotes first, but expected in alphabetical order of the keys.
  book.normalized = {{"smart quotes", 4}, {"dashes", 2}, {"ellipses", 1}};
  book.warnings = {{"broken-links", "Some links lead nowhere."}, {"images", "An image was left out."}};
  LayoutSummary layout;
  layout.layouts = {{"Times 14", 10}, {"Times 18", 12}, {"Times 21", 15}};
  layout.languages = {"en", "fr"};
  layout.hyphenated = {"en"};
  // The count 3 doesn't reach the JSON; missingGlyphs holds the character alone.
  layout.missingCharacters = {{U'\u2603', 3}};
  layout.imagesPlaced = 2;
  layout.imagesLeftOut = 1;

  EXPECT_EQ(reportJson(book, layout, smallEdition(), 123456, nullptr),
            R"({"id":"0123456789abcdef","title":"Emma","sortTitle":"Emma","authors":"Jane Austen, Anon",)"
            R"("sortAuthor":"Austen, Jane","language":"en","bytes":123456,"chapters":2,"notes":3,)"
            R"("images":{"placed":2,"leftOut":1},"languages":["en","fr"],"hyphenated":["en"],)"
            "\"missingGlyphs\":\"\u2603\","
            R"("layouts":[{"layout":"Times 14","pages":10},{"layout":"Times 18","pages":12},)"
            R"({"layout":"Times 21","pages":15}],"normalized":{"dashes":2,"ellipses":1,"smart quotes":4},)"
            R"("warnings":[{"code":"broken-links","message":"Some links lead nowhere."},)"
            R"({"code":"images","message":"An image was left out."}],)"
            R"("contents":[{"title":"Chapter \"One\"","depth":0,"anchor":"0000000000000000"},)"
            R"({"title":"Two\u0009part","depth":1,"anchor":"0001000002000003"}],"compiler":512,"fontSet":16})");
}

TEST(ReportJson, EmptyBookKeepsEveryKey) {
  Edition edition;
  edition.formatVersion = 0x200;
  edition.fontSetRevision = 16;
  // An empty value never drops its key: text becomes "", lists [] and normalized {}.
  EXPECT_EQ(reportJson({}, {}, edition, 0, nullptr),
            R"({"id":"","title":"","sortTitle":"","authors":"","sortAuthor":"","language":"","bytes":0,)"
            R"("chapters":0,"notes":0,"images":{"placed":0,"leftOut":0},"languages":[],"hyphenated":[],)"
            R"("missingGlyphs":"","layouts":[],"normalized":{},"warnings":[],"contents":[],"compiler":512,)"
            R"("fontSet":16})");
}

TEST(ReportJson, ContentsTitlesAreExpanded) {
  const GlyphExpander expand = [](std::string_view title) { return "<" + std::string(title) + ">"; };
  // The brackets show that the expander's answer is what gets quoted.
  EXPECT_EQ(tocEntryJson({"\uE002", 0xFFFFFFFFFFFFFFFFu, 2, 0}, expand),
            "{\"title\":\"<\uE002>\",\"depth\":2,\"anchor\":\"ffffffffffffffff\"}");
}

}  // namespace
}  // namespace vesk::engine
