#include "vesk/library/book_attention.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace vesk::library {

bool needsAttention(const Book& book) {
  return book.copy == CopyStatus::attention || book.problem || !book.missingGlyphs.isEmpty();
}

std::optional<QString> attentionReason(const Book& book) {
  if (book.problem) return QStringLiteral("Can\u2019t be prepared");
  if (!book.missingGlyphs.isEmpty()) return missingLettersText(letterCount(book.missingGlyphs));
  if (book.copy != CopyStatus::attention) return std::nullopt;
  // The reader that holds it back says how.
  const auto reader = std::find_if(book.presences.begin(), book.presences.end(),
                                   [](const ReaderPresence& p) { return p.status == CopyStatus::attention; });
  if (reader != book.presences.end()) return reader->shortLabel();
  return QStringLiteral("Needs attention");
}

qsizetype letterCount(const QString& letters) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, letters);
  qsizetype count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

QString missingLettersText(qsizetype count) {
  return count == 1 ? QStringLiteral("1 letter shows as boxes")
                    : QStringLiteral("%1 letters show as boxes").arg(count);
}

}  // namespace vesk::library
