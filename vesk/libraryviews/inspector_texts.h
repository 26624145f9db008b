#pragma once

#include "vesk/library/book.h"
#include "vesk/library/book_attention.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/reader.h"
#include "vesk/library/saved_item.h"
#include "vesk/window/plain_tooltip.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace vesk::libraryviews {

// The texts and choices of the book inspector, apart from its widgets.

// "Saved · 3" and the third tab in its long and short forms.
QString savedTabText(std::int64_t count);
QString copiesTabText(bool shortened);

// "Preview on Desk", or "Preview Pages" without a reader.
QString previewButtonText(const std::optional<library::Reader>& reader);
// The On Readers switch's tooltip for the book's current value.
QString onReadersTooltip(bool on);
QString moreActionsTooltip(const QString& title);

// "Unread", "Reading", … as the Status menu lists them.
QString readingStatusTitle(library::ReadingStatus status);

// The collections a book can still be added to, in the model's order.
std::vector<QString> collectionsToAdd(const std::vector<QString>& all, const std::vector<QString>& of);

using library::letterCount;

// The place box's line after the percentage: "on Desk", or "read on Desk, yesterday".
QString placeReadText(const library::BookPlace& place, const QDateTime& now, const library::Calendar& calendar);

// The Integrity row of a book's original, from what the last read of its file found: "Doesn’t
// match its SHA-256 · found today, 07:15", "Not on this computer · found …", or "Matches its
// SHA-256 · checked …"; none when nothing is known of it.
std::optional<QString> integrityText(const library::Book& book, const QDateTime& now, const library::Calendar& calendar);

// The saved items of one book, matched by its id, in the list's order.
std::vector<library::SavedItem> savedItemsOf(const std::vector<library::SavedItem>& items, const QString& bookID);
// "Bookmark", or the passage between typographic quotes.
QString savedItemText(const library::SavedItem& item);
// Where, from where, when and whether it moved, joined with " · ".
QString savedCaptionLine(const library::SavedItem& item);

using window::plainTooltip;

}  // namespace vesk::libraryviews
