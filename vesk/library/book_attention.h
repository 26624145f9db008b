#pragma once

#include "vesk/library/book.h"

#include <QString>

#include <optional>

namespace vesk::library {

// The one rule for a book that needs attention, read by the Needs Attention shelf and its
// count, the import's summary and rows, and the book rows: its original is gone from this
// computer, it couldn't be prepared, some of its letters show as boxes, or its copy waits on a
// reader.
bool needsAttention(const Book& book);

// Why, in a few words for a row ("2 letters show as boxes"); none when it needs no attention.
std::optional<QString> attentionReason(const Book& book);

// The letters of a text as a person counts them: "é" typed as e and a combining accent is one.
qsizetype letterCount(const QString& letters);

// "1 letter shows as boxes", "3 letters show as boxes".
QString missingLettersText(qsizetype count);

// Missing letters as a list shows them: each character that draws nothing (a space, an
// invisible or a format character) named by its code point, "a U+202F b", the rest as they are.
QString missingLettersShown(const QString& letters);

}  // namespace vesk::library
