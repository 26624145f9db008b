#include "vesk/library/saved_item_exports.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace vesk::library {
namespace {

using library::SavedKind;

SavedItem passage(QString book, QString author, QString quote) {
  SavedItem item;
  item.kind = SavedKind::passage;
  item.book = std::move(book);
  item.author = std::move(author);
  item.quote = std::move(quote);
  return item;
}

SavedItem bookmark(QString book, QString author, QString place) {
  SavedItem item;
  item.kind = SavedKind::bookmark;
  item.book = std::move(book);
  item.author = std::move(author);
  item.place = std::move(place);
  return item;
}

std::vector<SavedItem> workedExample() {
  auto first = passage("Salt and Stone", "Mira Hale", "The tide returns\nat dusk");
  first.place = "Chapter 3";
  first.from = "Saved on Study";
  first.note = "Use in the talk.";
  return {first, passage("North Road", "", "Fog"), bookmark("Salt and Stone", "Mira Hale", "p. 88")};
}

TEST(SavedItemExports, WorkedExampleAsMarkdownAndQuotes) {
  EXPECT_EQ(markdown(workedExample()).toStdString(),
            "# Saved passages\n"
            "\n## Salt and Stone\n"
            "\n*Mira Hale*\n"
            "\n> The tide returns\n> at dusk\n"
            "\n<small>Chapter 3 \u00B7 Saved on Study</small>\n"
            "\nUse in the talk.\n"
            "\n- Bookmark\n"
            "\n<small>p. 88</small>\n"
            "\n## North Road\n"
            "\n> Fog\n");
  EXPECT_EQ(quotes(workedExample()).toStdString(),
            "\u201CThe tide returns\nat dusk\u201D\n\u2014 Mira Hale, Salt and Stone, Chapter 3\n\n"
            "\u201CFog\u201D\n\u2014 North Road\n\n"
            "Bookmark\n\u2014 Mira Hale, Salt and Stone, p. 88");
}

struct MarkdownCase {
  const char* name;
  std::vector<SavedItem> items;
  std::string expected;
};

TEST(SavedItemExports, MarkdownEdgeCases) {
  const QString decomposed = QStringLiteral("Cafe\u0301");  // "Café" with a combining accent
  const QString composed = QStringLiteral("Caf\u00E9");
  auto noted = passage("B", "", "q");
  noted.note = "   ";
  auto laterAuthor = passage("B", "", "two");
  laterAuthor.author = "Someone";
  const std::vector<MarkdownCase> cases = {
      {"CR LF stays in one line", {passage("B", "", "one\r\ntwo")}, "# Saved passages\n\n## B\n\n> one\r\ntwo\n"},
      {"two line feeds", {passage("B", "", "one\n\ntwo")}, "# Saved passages\n\n## B\n\n> one\n> \n> two\n"},
      {"trailing line feed", {passage("B", "", "one\n")}, "# Saved passages\n\n## B\n\n> one\n> \n"},
      {"empty quote", {passage("B", "", "")}, "# Saved passages\n\n## B\n\n> \n"},
      {"note of spaces", {noted}, "# Saved passages\n\n## B\n\n> q\n\n   \n"},
      {"book split apart",
       {passage("A", "", "1"), passage("B", "", "2"), passage("A", "", "3")},
       "# Saved passages\n\n## A\n\n> 1\n\n> 3\n\n## B\n\n> 2\n"},
      {"later author ignored", {passage("B", "", "one"), laterAuthor}, "# Saved passages\n\n## B\n\n> one\n\n> two\n"},
      {"books not in the library",
       {passage("A book not in this library", "", "x"), passage("A book not in this library", "", "y")},
       "# Saved passages\n\n## A book not in this library\n\n> x\n\n> y\n"},
      {"NFC-equal titles", {passage(decomposed, "", "x"), passage(composed, "", "y")},
       "# Saved passages\n\n## " + decomposed.toStdString() + "\n\n> x\n\n> y\n"},
      {"empty list", {}, "# Saved passages\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown(c.items).toStdString(), c.expected) << c.name;
}

TEST(SavedItemExports, QuoteTextEdgeCases) {
  EXPECT_EQ(quoteText(bookmark("", "", "")).toStdString(), "Bookmark\n\u2014 ");
  EXPECT_EQ(quotes({}).toStdString(), "");
}

TEST(SavedItemExports, WebAnnotationsByteForByte) {
  auto first = passage("Salt and Stone", "Mira Hale", "The tide");
  first.id = "p1";
  first.bookID = "b1";
  first.savedAt = QDateTime::fromString("2025-03-01T09:15:30.250+01:00", Qt::ISODateWithMs);
  first.before = "Before";
  first.after = "After";
  first.note = QStringLiteral("Line one\nA/B\tC\u0001\u00E9");
  auto second = bookmark("North Road", "", "p. 2");
  second.id = "m1";
  second.savedAt = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59), Qt::UTC);
  second.note = "";
  EXPECT_EQ(webAnnotations({first, second}).toStdString(),
            R"({
  "@context" : "http:\/\/www.w3.org\/ns\/anno.jsonld",
  "first" : {
    "items" : [
      {
        "body" : {
          "format" : "text\/plain",
          "purpose" : "commenting",
          "type" : "TextualBody",
          "value" : "Line one\nA\/B\tC\u0001)"
            "\u00E9"
            R"("
        },
        "created" : "2025-03-01T08:15:30Z",
        "id" : "urn:vesk:saved:p1",
        "motivation" : "highlighting",
        "target" : {
          "selector" : {
            "exact" : "The tide",
            "prefix" : "Before",
            "suffix" : "After",
            "type" : "TextQuoteSelector"
          },
          "source" : "urn:vesk:book:b1"
        },
        "type" : "Annotation"
      },
      {
        "created" : "2024-12-31T23:59:59Z",
        "id" : "urn:vesk:saved:m1",
        "motivation" : "bookmarking",
        "target" : {
          "source" : "urn:vesk:book:North Road"
        },
        "type" : "Annotation"
      }
    ],
    "type" : "AnnotationPage"
  },
  "label" : "Saved in vesk",
  "total" : 2,
  "type" : "AnnotationCollection"
})");
}

TEST(SavedItemExports, EmptyCollectionAndSparseSelector) {
  EXPECT_EQ(webAnnotations({}).toStdString(),
            R"({
  "@context" : "http:\/\/www.w3.org\/ns\/anno.jsonld",
  "first" : {
    "items" : [],
    "type" : "AnnotationPage"
  },
  "label" : "Saved in vesk",
  "total" : 0,
  "type" : "AnnotationCollection"
})");
  auto bare = passage("B", "", "q");
  bare.note = " ";
  const std::string bytes = webAnnotations({bare}).toStdString();
  EXPECT_NE(bytes.find("\"selector\" : {\n"
                       "            \"exact\" : \"q\",\n"
                       "            \"type\" : \"TextQuoteSelector\"\n"
                       "          }"),
            std::string::npos)
      << bytes;
  EXPECT_NE(bytes.find("\"value\" : \" \""), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\"created\" : \"Z\""), std::string::npos) << "no date: " << bytes;
}

TEST(SavedItemExports, WebAnnotationTextsEscapedAndEncoded) {
  struct Case {
    const char* name;
    QString text;
    std::string expected;
  };
  const QString pair = QStringLiteral("\U0001F600");
  const std::vector<Case> cases = {
      {"quote and backslash", R"(say "a\b")", R"(say \"a\\b\")"},
      {"solidus", "a/b", R"(a\/b)"},
      {"short escapes", "\b\f\n\r\t", R"(\b\f\n\r\t)"},
      {"other controls in lower case", QString(QChar(0x1f)) + QChar(0x00) + QChar(0x0b), R"(\u001f\u0000\u000b)"},
      {"delete stays", QString(QChar(0x7f)), "\x7f"},
      {"two-byte", QStringLiteral("caf\u00E9"), "caf\xc3\xa9"},
      {"three-byte", QStringLiteral("\u20AC \uFFFF"), "\xe2\x82\xac \xef\xbf\xbf"},
      {"surrogate pair", pair, "\xf0\x9f\x98\x80"},
      {"lone surrogates as Qt encodes them", QString(QChar(0xD800)) + "x" + QChar(0xDC00) + pair.left(1),
       (QString(QChar(0xD800)) + "x" + QChar(0xDC00) + pair.left(1)).toUtf8().toStdString()},
  };
  for (const auto& c : cases) {
    const std::string bytes = webAnnotations({passage("B", "", c.text)}).toStdString();
    EXPECT_NE(bytes.find("\"exact\" : \"" + c.expected + "\",\n"), std::string::npos) << c.name << ": " << bytes;
  }
}

TEST(SavedItemExports, CreatedIsUtcInWholeSeconds) {
  const std::pair<QDateTime, std::string> cases[] = {
      {QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 999), QTimeZone(-3600)), "2026-01-02T04:04:05Z"},
      {QDateTime(QDate(999, 12, 31), QTime(23, 0), QTimeZone::utc()), "0999-12-31T23:00:00Z"},
      {QDateTime(QDate(2026, 1, 1), QTime(0, 30), QTimeZone(3600)), "2025-12-31T23:30:00Z"},
  };
  for (const auto& [at, expected] : cases) {
    auto item = bookmark("B", "", "");
    item.savedAt = at;
    const std::string bytes = webAnnotations({item}).toStdString();
    EXPECT_NE(bytes.find("\"created\" : \"" + expected + "\""), std::string::npos) << expected << ": " << bytes;
  }
}

}  // namespace
}  // namespace vesk::library
