#pragma once

#include "vesk/library/saved_item.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace vesk::library {

// The three forms in which saved passages and bookmarks leave the library. Pure functions of the
// items in the caller's order: no setting, no clock.

inline const QString kMarkdownExportName = QStringLiteral("Saved passages.md");
inline const QString kAnnotationExportName = QStringLiteral("Saved passages.jsonld");

// “quote” or "Bookmark", then a line feed, an em dash and the item's author, book and place.
QString quoteText(const SavedItem& item);
// Quote texts joined by one empty line.
QString quotes(const std::vector<SavedItem>& items);
// One section per book title (first occurrence order), its items as quotes, places and notes.
QString markdown(const std::vector<SavedItem>& items);
// The annotation collection of every item, as UTF-8 JSON-LD. Our writer accepts every value
// these objects hold, so it can't fail.
QByteArray webAnnotations(const std::vector<SavedItem>& items);

// Book titles are one title when their canonical (NFC) forms are equal.
bool sameTitle(const QString& a, const QString& b);
// What two titles share when `sameTitle` holds: a key for grouping by book.
QString titleKey(const QString& title);

}  // namespace vesk::library
