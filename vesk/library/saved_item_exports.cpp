#include "vesk/library/saved_item_exports.h"

#include "vesk/library/annotation_json.h"
#include "vesk/library/saved_groups.h"

#include <QStringList>

namespace vesk::library {
namespace {

const QChar kLineFeed = u'\n';

// Splits at every line feed that isn't the second half of a CR LF pair; empty pieces are kept.
QStringList quoteLines(const QString& quote) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < quote.size(); ++i) {
    if (quote[i] == kLineFeed && !(i > 0 && quote[i - 1] == u'\r')) {
      lines << quote.mid(start, i - start);
      start = i + 1;
    }
  }
  lines << quote.mid(start);
  return lines;
}

QString joinNonEmpty(std::initializer_list<QString> parts, const QString& separator) {
  QStringList kept;
  for (const auto& part : parts) {
    if (!part.isEmpty()) kept << part;
  }
  return kept.join(separator);
}

// "2025-03-01T08:15:30Z": UTC, whole seconds.
QString createdText(const QDateTime& at) {
  const QDateTime utc = at.toUTC();
  int year = 0, month = 0, day = 0;
  utc.date().getDate(&year, &month, &day);
  const QTime time = utc.time();
  if (!utc.isValid() || year < 1 || year > 9999)
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
  // Each field zero-padded, then the character that follows it.
  const std::pair<int, int> fields[] = {{year, 4},        {month, 2},         {day, 2},
                                        {time.hour(), 2}, {time.minute(), 2}, {time.second(), 2}};
  const char16_t after[] = u"--T::Z";
  char16_t text[20];
  int pos = 0;
  for (std::size_t f = 0; f < std::size(fields); ++f) {
    auto [value, digits] = fields[f];
    for (int i = digits - 1; i >= 0; --i, value /= 10) text[pos + i] = char16_t(u'0' + value % 10);
    pos += digits;
    text[pos++] = after[f];
  }
  return QString(reinterpret_cast<const QChar*>(text), 20);
}

// One Web Annotation object, its members written in ascending key order.
void writeAnnotation(AnnotationJsonWriter& json, const SavedItem& item) {
  const bool passage = item.kind == library::SavedKind::passage;
  json.beginObject();
  if (!item.note.isEmpty()) {
    json.key("body");
    json.beginObject();
    json.key("format");
    json.string(u"text/plain");
    json.key("purpose");
    json.string(u"commenting");
    json.key("type");
    json.string(u"TextualBody");
    json.key("value");
    json.string(item.note);
    json.endObject();
  }
  json.key("created");
  json.string(createdText(item.savedAt));
  json.key("id");
  json.string(QLatin1StringView("urn:vesk:saved:"), item.id);
  json.key("motivation");
  json.string(passage ? u"highlighting" : u"bookmarking");
  json.key("target");
  json.beginObject();
  if (passage) {
    json.key("selector");
    json.beginObject();
    json.key("exact");
    json.string(item.quote);
    if (!item.before.isEmpty()) {
      json.key("prefix");
      json.string(item.before);
    }
    if (!item.after.isEmpty()) {
      json.key("suffix");
      json.string(item.after);
    }
    json.key("type");
    json.string(u"TextQuoteSelector");
    json.endObject();
  }
  json.key("source");
  json.string(QLatin1StringView("urn:vesk:book:"), item.bookID ? *item.bookID : item.book);
  json.endObject();
  json.key("type");
  json.string(u"Annotation");
  json.endObject();
}

}  // namespace

QString titleKey(const QString& title) { return title.normalized(QString::NormalizationForm_C); }

bool sameTitle(const QString& a, const QString& b) {
  return a == b || titleKey(a) == titleKey(b);
}

QString quoteText(const SavedItem& item) {
  QString text = item.kind == library::SavedKind::passage
                     ? QStringLiteral("\u201C") + item.quote + QStringLiteral("\u201D")
                     : QStringLiteral("Bookmark");
  text += QStringLiteral("\n\u2014 ");
  text += joinNonEmpty({item.author, item.book, item.place}, QStringLiteral(", "));
  return text;
}

QString quotes(const std::vector<SavedItem>& items) {
  QStringList texts;
  for (const auto& item : items) texts << quoteText(item);
  return texts.join(QStringLiteral("\n\n"));
}

QString markdown(const std::vector<SavedItem>& items) {
  QString out = QStringLiteral("# Saved passages\n");
  for (const BookGroupItems& group : bookGroups(items)) {
    out += QStringLiteral("\n## ") + group.book + kLineFeed;
    // The group's first item names the author; later ones are ignored.
    if (!group.author.isEmpty()) out += QStringLiteral("\n*") + group.author + QStringLiteral("*\n");
    for (const SavedItem* member : group.items) {
      const SavedItem& item = *member;
      out += kLineFeed;
      if (item.kind == library::SavedKind::bookmark) {
        out += QStringLiteral("- Bookmark\n");
      } else {
        QStringList lines = quoteLines(item.quote);
        for (auto& line : lines) line.prepend(QStringLiteral("> "));
        out += lines.join(kLineFeed) + kLineFeed;
      }
      const QString small = joinNonEmpty({item.place, item.from}, QStringLiteral(" \u00B7 "));
      if (!small.isEmpty()) out += QStringLiteral("\n<small>") + small + QStringLiteral("</small>\n");
      if (!item.note.isEmpty()) out += kLineFeed + item.note + kLineFeed;
    }
  }
  return out;
}

QByteArray webAnnotations(const std::vector<SavedItem>& items) {
  // Room for the fixed text of each annotation and its texts, so the buffer rarely grows.
  std::size_t estimate = 512;
  for (const auto& item : items)
    estimate += 640 + 2 * static_cast<std::size_t>(item.id.size() + item.book.size() + item.before.size() +
                                                   item.quote.size() + item.after.size() + item.note.size());
  AnnotationJsonWriter json(estimate);
  json.beginObject();
  json.key("@context");
  json.string(u"http://www.w3.org/ns/anno.jsonld");
  json.key("first");
  json.beginObject();
  json.key("items");
  json.beginArray();
  for (const auto& item : items) writeAnnotation(json, item);
  json.endArray();
  json.key("type");
  json.string(u"AnnotationPage");
  json.endObject();
  json.key("label");
  json.string(u"Saved in vesk");
  json.key("total");
  json.number(static_cast<long long>(items.size()));
  json.key("type");
  json.string(u"AnnotationCollection");
  json.endObject();
  return json.take();
}

}  // namespace vesk::library
