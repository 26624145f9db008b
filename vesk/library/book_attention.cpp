/*
 * Decides whether a book needs attention, gives the one reason to show, and words the letters its
 * type lacks. attentionReason() tests the same conditions as needsAttention(), so a book has a
 * reason exactly when it needs attention; a condition added to one belongs in the other too.
 */
#include "vesk/library/book_attention.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace vesk::library {

bool needsAttention(const Book& book) {
  return book.copy == CopyStatus::attention || book.problem || book.originalMissing || book.originalDamaged ||
         !book.missingGlyphs.isEmpty();
}

std::optional<QString> attentionReason(const Book& book) {
  // Nothing can be prepared again without it: that comes first.
  if (book.originalMissing) return QStringLiteral("Original file missing");
  if (book.originalDamaged) return QStringLiteral("Original file damaged");
  if (book.problem) return QStringLiteral("Can\u2019t be prepared");
  if (!book.missingGlyphs.isEmpty()) return missingLettersText(letterCount(book.missingGlyphs));
  if (book.copy != CopyStatus::attention) return std::nullopt;
  // The reader that holds it back says how.
  const auto reader = std::find_if(book.presences.begin(), book.presences.end(),
                                   [](const ReaderPresence& p) { return p.status == CopyStatus::attention; });
  if (reader != book.presences.end()) return reader->shortLabel();
  // The copy is marked but no presence is, so only the general text is left.
  return QStringLiteral("Needs attention");
}

qsizetype letterCount(const QString& letters) {
  // Counts graphemes, so a letter with a combining accent is one. The finder returns -1 past the
  // end, which stops the loop, and an empty text gives 0.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, letters);
  qsizetype count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

namespace {

// Spaces, controls, format characters and the other default-ignorable ones: blank in any type.
bool missingLetterDrawsNothing(char32_t c) {
  const QChar::Category category = QChar::category(c);
  return QChar::isSpace(c) || category == QChar::Other_Control || category == QChar::Other_Format ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE0FFF) || (c >= 0x180B && c <= 0x180F) ||
         c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x3164 ||
         c == 0xFFA0;
}

}  // namespace

QString missingLettersShown(const QString& letters) {
  QStringList parts;
  bool lastVisible = false;
  // Goes by code points, not UTF-16 units, so a surrogate pair stays whole.
  for (const char32_t c : letters.toUcs4()) {
    if (missingLetterDrawsNothing(c)) {
      // Padded to four digits: a space becomes U+0020.
      parts.append(QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper());
      lastVisible = false;
      continue;
    }
    // A new part begins only at the start or after a blank, so visible neighbours stay together:
    // a, b, U+200B, c gives ab U+200B c.
    if (!lastVisible) parts.append(QString());
    parts.back() += QString::fromUcs4(&c, 1);
    lastVisible = true;
  }
  return parts.join(QLatin1Char(' '));
}

QString missingLettersText(qsizetype count) {
  return count == 1 ? QStringLiteral("1 letter shows as boxes")
                    : QStringLiteral("%1 letters show as boxes").arg(count);
}

}  // namespace vesk::library
