/*
 * Checks the attention rule and the texts that go with it, mostly from tables of cases. For the
 * rule, each row fills a fresh Book, and both functions are asked about that same book: the reason
 * must match the row, and the yes or no must match whether there is a reason. The remaining tests
 * cover the wording by count and the way letters that draw nothing are listed.
 */
#include "vesk/library/book_attention.h"

#include <gtest/gtest.h>

namespace vesk::library {
namespace {

// The one name serves as both id and shown name, so an expected text such as "Doesn’t fit on
// Travel" can be read straight off the row.
ReaderPresence on(const QString& reader, CopyStatus status, std::optional<QString> note = std::nullopt) {
  ReaderPresence p;
  p.readerID = reader;
  p.reader = reader;
  p.status = status;
  p.note = std::move(note);
  return p;
}

// Every state a book can be in that the shelf, the import and the rows must agree on.
TEST(BookAttention, OneRuleAndItsReasonOverBookStates) {
  // An empty reason means the book needs no attention. The two flags about the original come last
  // with defaults, so rows that don't concern it can end at the reason.
  struct Case {
    const char* name;
    CopyStatus copy;
    std::optional<QString> problem;
    QString missing;
    std::vector<ReaderPresence> presences;
    std::optional<QString> reason;
    bool originalMissing = false;
    bool originalDamaged = false;
  };
  // Rows with more than one trouble fix the order: a missing or damaged original comes before a
  // problem, and a problem before missing letters. In "combined letter", e with its accent and one
  // character stored as a surrogate pair are four UTF-16 units but two letters.
  const Case cases[] = {
      {"in order", CopyStatus::on, {}, {}, {on("Desk", CopyStatus::on)}, {}},
      {"library only", CopyStatus::library, {}, {}, {}, {}},
      {"preparing", CopyStatus::preparing, {}, {}, {on("Desk", CopyStatus::preparing, "40%")}, {}},
      {"can't be prepared", CopyStatus::attention, QStringLiteral("The file isn’t a valid EPUB."), {}, {},
       QStringLiteral("Can’t be prepared")},
      // A problem kept from before, whatever the copy says now: still on the shelf.
      {"problem, copy on", CopyStatus::on, QStringLiteral("x"), {}, {}, QStringLiteral("Can’t be prepared")},
      {"one missing letter", CopyStatus::on, {}, QStringLiteral("\u0416"), {}, QStringLiteral("1 letter shows as boxes")},
      {"two missing letters", CopyStatus::on, {}, QStringLiteral("\u0416\u0436"), {},
       QStringLiteral("2 letters show as boxes")},
      // A letter with its combining accent counts once.
      {"combined letter", CopyStatus::library, {}, QStringLiteral("e\u0301\U0001D11E"), {},
       QStringLiteral("2 letters show as boxes")},
      {"problem before letters", CopyStatus::attention, QStringLiteral("x"), QStringLiteral("\u0416"), {},
       QStringLiteral("Can’t be prepared")},
      {"doesn't fit", CopyStatus::attention, {}, {},
       {on("Desk", CopyStatus::on), on("Travel", CopyStatus::attention, QStringLiteral("doesn’t fit"))},
       QStringLiteral("Doesn’t fit on Travel")},
      {"held back", CopyStatus::attention, {}, {},
       {on("Desk", CopyStatus::attention, ReaderPresence::heldBackNote)}, QStringLiteral("Update vesk on Desk")},
      {"attention with no reader", CopyStatus::attention, {}, {}, {}, QStringLiteral("Needs attention")},
      // Nothing can be prepared again without its original: that is said first, whatever else.
      {"original missing", CopyStatus::library, {}, {}, {}, QStringLiteral("Original file missing"),
       true},
      {"original missing, copy on", CopyStatus::on, {}, {}, {on("Desk", CopyStatus::on)},
       QStringLiteral("Original file missing"), true},
      {"original missing and a problem", CopyStatus::attention, QStringLiteral("x"), QStringLiteral("\u0416"), {},
       QStringLiteral("Original file missing"), true},
      {"original damaged, copy on", CopyStatus::on, {}, {}, {on("Desk", CopyStatus::on)},
       QStringLiteral("Original file damaged"), false, true},
      {"original damaged and a problem", CopyStatus::attention, QStringLiteral("x"), {}, {},
       QStringLiteral("Original file damaged"), false, true},
  };
  for (const Case& c : cases) {
    Book book;
    book.copy = c.copy;
    book.problem = c.problem;
    book.missingGlyphs = c.missing;
    book.presences = c.presences;
    book.originalMissing = c.originalMissing;
    book.originalDamaged = c.originalDamaged;
    EXPECT_EQ(attentionReason(book), c.reason) << c.name;
    // Tied to the same expected reason, so a change to one function that the other doesn't follow
    // fails here.
    EXPECT_EQ(needsAttention(book), c.reason.has_value()) << c.name;
  }
}

// 21 ends in 1 yet takes the plural, so the wording must look at the whole number. A null text has
// no letters.
TEST(BookAttention, MissingLettersAgreeWithTheirCount) {
  EXPECT_EQ(missingLettersText(1), "1 letter shows as boxes");
  EXPECT_EQ(missingLettersText(2), "2 letters show as boxes");
  EXPECT_EQ(missingLettersText(21), "21 letters show as boxes");
  EXPECT_EQ(letterCount(QString()), 0);
}

// A letter that draws nothing would be a blank in the list: it is named by its code point.
TEST(BookAttention, MissingLettersThatDrawNothingAreNamed) {
  // Letters that draw stay joined, while a code point name is set off by spaces. U+E0001 lies
  // outside the basic plane and must come out as one name, not two halves; an accent stays on its
  // letter.
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("\u014B\u00FF"), QStringLiteral("\u014B\u00FF")},
      {QStringLiteral("a\u202F\u014B\u00FF"), QStringLiteral("a U+202F \u014B\u00FF")},
      {QString::fromUcs4(U"\u00A0\u0085\u00AD\u200B\u2060\u3000\uFE0F\U000E0001"),
       QStringLiteral("U+00A0 U+0085 U+00AD U+200B U+2060 U+3000 U+FE0F U+E0001")},
      {QStringLiteral("e\u0301\u4E00"), QStringLiteral("e\u0301\u4E00")},
      {QString(), QString()},
  };
  for (const auto& [letters, shown] : cases)
    EXPECT_EQ(missingLettersShown(letters), shown) << letters.toStdString();
}

}  // namespace
}  // namespace vesk::library
