/*
 * Writes saved items out as plain quotations, as Markdown, and as a JSON collection of web
 * annotations. Each form walks the items in the order given and keeps no state between calls. Only
 * the Markdown gathers items by book, using titleKey to decide which titles are the same; the
 * other two treat each item by itself. Optional parts such as a note or a place are left out when
 * empty, together with their separators or keys.
 */
#include "vesk/settings/saved_item_exports.h"

#include "vesk/settings/annotation_json.h"

#include <QHash>
#include <QStringList>

namespace vesk::settings {
namespace {

const QChar kLineFeed = u'\n';

// Splits at every line feed that isn't the second half of a CR LF pair; empty pieces are kept.
QStringList quoteLines(const QString& quote) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < quote.size(); ++i) {
    // The test of i > 0 keeps a quote that begins with a line feed from reading before its start.
    if (quote[i] == kLineFeed && !(i > 0 && quote[i - 1] == u'\r')) {
      lines << quote.mid(start, i - start);
      start = i + 1;
    }
  }
  // The rest is added even when empty, so the result has at least one piece: “a\n” gives “a” and
  // “”, and an empty quote gives “”.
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

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

// An é stored as one character and an e followed by a combining accent get the same key;
// differences of case or spacing still count.
QString titleKey(const QString& title) { return title.normalized(QString::NormalizationForm_C); }

bool sameTitle(const QString& a, const QString& b) {
  // Identical strings are settled first, without normalizing either.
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
  // Items grouped under their book's first title, in order; one lookup per item.
  std::vector<std::pair<QString, std::vector<const SavedItem*>>> groups;
  // Gives each title key its place in groups, which stays right when the vector grows. The members
  // are pointers into items, which outlives them here.
  QHash<QString, std::size_t> groupOf;
  for (const auto& item : items) {
    const QString key = titleKey(item.book);
    auto found = groupOf.constFind(key);
    std::size_t at = 0;
    if (found == groupOf.cend()) {
      at = groups.size();
      groupOf.insert(key, at);
      groups.push_back({item.book, {}});
    } else {
      at = *found;
    }
    groups[at].second.push_back(&item);
  }
  for (const auto& [title, members] : groups) {
    out += QStringLiteral("\n## ") + title + kLineFeed;
    bool first = true;
    for (const SavedItem* member : members) {
      const SavedItem& item = *member;
      // Only the group's first item names the author.
      if (first && !item.author.isEmpty()) out += QStringLiteral("\n*") + item.author + QStringLiteral("*\n");
      // Cleared even when the first item had no author, so a later item's author is not shown in
      // its place.
      first = false;
      out += kLineFeed;
      if (item.kind == library::SavedKind::bookmark) {
        out += QStringLiteral("- Bookmark\n");
      } else {
        QStringList lines = quoteLines(item.quote);
        // Empty pieces are marked too, which holds paragraphs in one block quote: “a\n\nb” becomes
        // “> a”, “> ”, “> b”.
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

nlohmann::json webAnnotation(const SavedItem& item) {
  const bool passage = item.kind == library::SavedKind::passage;
  nlohmann::json target = {
      {"source", "urn:vesk:book:" + utf8(item.bookID.value_or(item.book))},
  };
  // A bookmark has no quoted text to find, so its target is the book alone, without a selector.
  if (passage) {
    nlohmann::json selector = {{"type", "TextQuoteSelector"}, {"exact", utf8(item.quote)}};
    if (!item.before.isEmpty()) selector["prefix"] = utf8(item.before);
    if (!item.after.isEmpty()) selector["suffix"] = utf8(item.after);
    target["selector"] = std::move(selector);
  }
  // The time is converted to UTC before the literal Z is added: 10:30 at two hours ahead of UTC is
  // written as 08:30:00Z.
  nlohmann::json annotation = {
      {"type", "Annotation"},
      {"id", "urn:vesk:saved:" + utf8(item.id)},
      {"created", utf8(item.savedAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("Z"))},
      {"motivation", passage ? "highlighting" : "bookmarking"},
      {"target", std::move(target)},
  };
  if (!item.note.isEmpty()) {
    annotation["body"] = {
        {"type", "TextualBody"}, {"value", utf8(item.note)}, {"format", "text/plain"}, {"purpose", "commenting"}};
  }
  return annotation;
}

QByteArray webAnnotations(const std::vector<SavedItem>& items) {
  // Made an array from the start, so an empty list is written as [] and not as null.
  auto annotations = nlohmann::json::array();
  for (const auto& item : items) annotations.push_back(webAnnotation(item));
  const nlohmann::json collection = {
      {"@context", "http://www.w3.org/ns/anno.jsonld"},
      {"type", "AnnotationCollection"},
      {"label", "Saved in vesk"},
      {"total", static_cast<long long>(items.size())},
      {"first", {{"type", "AnnotationPage"}, {"items", std::move(annotations)}}},
  };
  return writeAnnotationJson(collection);
}

}  // namespace vesk::settings
