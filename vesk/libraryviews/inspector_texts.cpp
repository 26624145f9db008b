#include "vesk/libraryviews/inspector_texts.h"

#include <algorithm>

namespace vesk::libraryviews {

namespace {

QString lowerFirst(const QString& text) {
  if (text.isEmpty()) return text;
  return text.left(1).toLower() + text.mid(1);
}

}  // namespace

QString savedTabText(std::int64_t count) { return QStringLiteral("Saved \u00B7 ") + QString::number(count); }

QString copiesTabText(bool shortened) {
  return shortened ? QStringLiteral("Copies") : QStringLiteral("Copies & Versions");
}

QString previewButtonText(const std::optional<library::Reader>& reader) {
  return reader ? QStringLiteral("Preview on ") + reader->name : QStringLiteral("Preview Pages");
}

QString onReadersTooltip(bool on) {
  return on ? QStringLiteral("On every reader. Turn off to take it off at their next sync; it stays in your library.")
            : QStringLiteral("In the library only. Turn on to put it on every reader at their next sync.");
}

QString moreActionsTooltip(const QString& title) { return QStringLiteral("More actions for ") + title; }

QString readingStatusTitle(library::ReadingStatus status) {
  const QString raw = library::rawText(status);
  return raw.left(1).toUpper() + raw.mid(1);
}

std::vector<QString> collectionsToAdd(const std::vector<QString>& all, const std::vector<QString>& of) {
  std::vector<QString> kept;
  for (const QString& name : all)
    if (std::find(of.begin(), of.end(), name) == of.end()) kept.push_back(name);
  return kept;
}

QString placeReadText(const library::BookPlace& place, const QDateTime& now, const library::Calendar& calendar) {
  if (!place.readAt) return QStringLiteral("on ") + place.reader;
  return QStringLiteral("read on ") + place.reader + QStringLiteral(", ") +
         library::relativeDayText(*place.readAt, now, calendar);
}

std::vector<library::SavedItem> savedItemsOf(const std::vector<library::SavedItem>& items, const QString& bookID) {
  std::vector<library::SavedItem> out;
  for (const auto& item : items)
    if (item.bookID && *item.bookID == bookID) out.push_back(item);
  return out;
}

QString savedItemText(const library::SavedItem& item) {
  if (item.kind == library::SavedKind::bookmark) return QStringLiteral("Bookmark");
  return QStringLiteral("\u201C") + item.quote + QStringLiteral("\u201D");
}

QString savedCaptionLine(const library::SavedItem& item) {
  const QString from = item.from.toLower().startsWith(QLatin1String("saved")) ? lowerFirst(item.from) : item.from;
  QStringList parts;
  for (const QString& part : {item.place, from, lowerFirst(item.collected),
                              item.approximate ? QStringLiteral("location approximate after the edition change")
                                               : QString()})
    if (!part.isEmpty()) parts << part;
  return parts.join(QStringLiteral(" \u00B7 "));
}

std::optional<QString> integrityText(const library::Book& book, const QDateTime& now, const library::Calendar& calendar) {
  const auto when = [&](const QString& word, const std::optional<QDateTime>& at) {
    return at ? QStringLiteral(" \u00B7 ") + word + library::relativeDayText(*at, now, calendar) : QString();
  };
  // The same facts as the header's: a file known gone or changed is never told as matching.
  if (book.originalMissing) return QStringLiteral("Not on this computer") + when(QStringLiteral("found "), book.originalFoundAt);
  if (book.originalDamaged)
    return QStringLiteral("Doesn\u2019t match its SHA-256") + when(QStringLiteral("found "), book.originalFoundAt);
  if (!book.verifiedAt) return std::nullopt;
  return QStringLiteral("Matches its SHA-256") + when(QStringLiteral("checked "), book.verifiedAt);
}

}  // namespace vesk::libraryviews
