/*
 * Builds the options for a device and carries them into three forms: line-based text for the
 * engine, JSON that can be read back, and a hash. The rawText() spellings serve both text forms,
 * and the FromRawText functions search the same spellings, so the two directions can't disagree.
 * engineText() also feeds preparationKey(), so changing a line, its order or a spelling there
 * changes the keys of copies already made.
 */
#include "vesk/library/prepare_options.h"

#include "vesk/library/device_profile.h"
#include "vesk/library/partial_appearance.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <QHashFunctions>

namespace vesk::library {
namespace {

// A line break in an override would start a new option line: every newline character (U+000A
// to U+000D, U+0085, U+2028, U+2029) becomes one space, nothing squeezed or trimmed.
QByteArray oneLine(QString text) {
  // Characters are replaced one for one, so the length stays the same: "a\r\nb" becomes "a", two
  // spaces and "b".
  for (QChar& c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029) c = QLatin1Char(' ');
  }
  return text.toUtf8();
}

std::string optionUtf8(const QString& text) { return text.toStdString(); }

}  // namespace

// A field set in the appearance wins; an unset one falls back to the profile's step in the size
// table, medium margins or the page footer. Options that the appearance doesn't cover keep their
// default member values.
PrepareOptions PrepareOptions::forProfile(const DeviceProfile& profile, const PartialAppearance& appearance) {
  PrepareOptions options;
  options.profile = profile.id;
  // Every model's step lies in 0…4; clamp rather than read past the table should one ever not.
  const std::int64_t step = std::clamp<std::int64_t>(profile.mediumStep, 0, 4);
  options.size = appearance.size.value_or(typeSizeTable[step]);
  options.margins = appearance.margins.value_or(Margins::medium);
  options.footer = appearance.footer.value_or(Footer::page);
  return options;
}

QByteArray PrepareOptions::engineText() const {
  QByteArray text = "profile=" + profile.toUtf8();
  text += "\nmargins=" + rawText(margins).toUtf8();
  text += "\nfooter=" + rawText(footer).toUtf8();
  text += "\ndither=" + rawText(dither).toUtf8();
  text += hyphenate ? "\nhyphenate=1" : "\nhyphenate=0";
  text += hangPunctuation ? "\nhang=1" : "\nhang=0";
  text += smallCapsOpening ? "\nsmallcaps=1" : "\nsmallcaps=0";
  // Optional lines are left out when unset. A title set to empty text still writes "title=", so it
  // differs from no title.
  if (size) text += "\nsize=" + QByteArray::number(static_cast<qlonglong>(*size));
  if (title) text += "\ntitle=" + oneLine(*title);
  if (authors) text += "\nauthors=" + oneLine(*authors);
  return text;
}

// Unset fields are omitted, which fromJson() reads as unset again. Title and authors keep their
// line breaks here, as JSON escapes them and only engineText() needs single lines.
QByteArray PrepareOptions::toJson() const {
  nlohmann::ordered_json json;
  json["profile"] = optionUtf8(profile);
  if (size) json["size"] = *size;
  json["margins"] = optionUtf8(rawText(margins));
  json["footer"] = optionUtf8(rawText(footer));
  json["dither"] = optionUtf8(rawText(dither));
  json["hyphenate"] = hyphenate;
  json["hangPunctuation"] = hangPunctuation;
  json["smallCapsOpening"] = smallCapsOpening;
  if (title) json["title"] = optionUtf8(*title);
  if (authors) json["authors"] = optionUtf8(*authors);
  return QByteArray::fromStdString(json.dump());
}

std::optional<PrepareOptions> PrepareOptions::fromJson(const QByteArray& text) {
  // Malformed text gives a discarded value instead of an exception, and the object check below
  // refuses it.
  const nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto string = [&](const char* key) -> std::optional<QString> {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
  };
  auto boolean = [&](const char* key) -> std::optional<bool> {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  // Returns false only for a value of the wrong type. An absent or null key is fine and leaves the
  // field unset.
  auto optionalString = [&](const char* key, std::optional<QString>& out) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
  };

  PrepareOptions options;
  const auto profile = string("profile");
  const auto margins = string("margins");
  const auto footer = string("footer");
  const auto dither = string("dither");
  const auto hyphenate = boolean("hyphenate");
  const auto hang = boolean("hangPunctuation");
  const auto smallCaps = boolean("smallCapsOpening");
  // All seven fields are required, and this check must come before they are dereferenced below.
  if (!profile || !margins || !footer || !dither || !hyphenate || !hang || !smallCaps) return std::nullopt;
  const auto m = marginsFromRawText(*margins);
  const auto f = footerFromRawText(*footer);
  const auto d = ditherFromRawText(*dither);
  // An unknown word rejects the whole text instead of falling back to a default.
  if (!m || !f || !d) return std::nullopt;
  options.profile = *profile;
  options.margins = *m;
  options.footer = *f;
  options.dither = *d;
  options.hyphenate = *hyphenate;
  options.hangPunctuation = *hang;
  options.smallCapsOpening = *smallCaps;
  if (const auto it = json.find("size"); it != json.end() && !it->is_null()) {
    // 18 is accepted, while 18.0 is a floating-point number in JSON and rejects the text.
    if (!it->is_number_integer()) return std::nullopt;
    options.size = it->get<std::int64_t>();
  }
  if (!optionalString("title", options.title) || !optionalString("authors", options.authors)) return std::nullopt;
  return options;
}

QString PrepareOptions::rawText(Margins margins) {
  switch (margins) {
    case Margins::narrow: return QStringLiteral("narrow");
    case Margins::medium: return QStringLiteral("medium");
    case Margins::wide: return QStringLiteral("wide");
  }
  // Reached only by a value outside the three names, which gives empty text.
  return {};
}

QString PrepareOptions::rawText(Footer footer) {
  switch (footer) {
    case Footer::page: return QStringLiteral("page");
    case Footer::hairline: return QStringLiteral("hairline");
    case Footer::none: return QStringLiteral("none");
  }
  return {};
}

QString PrepareOptions::rawText(Dither dither) {
  // Whatever isn't atkinson is spelled floyd-steinberg, so a third method would need a branch of
  // its own.
  return dither == Dither::atkinson ? QStringLiteral("atkinson") : QStringLiteral("floyd-steinberg");
}

std::optional<PrepareOptions::Margins> PrepareOptions::marginsFromRawText(QStringView text) {
  // A new enumerator must be added to this list as well, or its own text would read back as
  // nullopt. The comparison is case-sensitive.
  for (Margins m : {Margins::narrow, Margins::medium, Margins::wide})
    if (rawText(m) == text) return m;
  return std::nullopt;
}

std::optional<PrepareOptions::Footer> PrepareOptions::footerFromRawText(QStringView text) {
  for (Footer f : {Footer::page, Footer::hairline, Footer::none})
    if (rawText(f) == text) return f;
  return std::nullopt;
}

std::optional<PrepareOptions::Dither> PrepareOptions::ditherFromRawText(QStringView text) {
  for (Dither d : {Dither::atkinson, Dither::floydSteinberg})
    if (rawText(d) == text) return d;
  return std::nullopt;
}

// Hashing has_value() beside the value separates an unset size from 0 and an unset title from an
// empty one. Equal options must hash equally, so a field belongs here only if equality compares it
// too.
size_t qHash(const PrepareOptions& o, size_t seed) {
  return qHashMulti(seed, o.profile, o.size.has_value(), o.size.value_or(0), static_cast<int>(o.margins),
                    static_cast<int>(o.footer), static_cast<int>(o.dither), o.hyphenate, o.hangPunctuation,
                    o.smallCapsOpening, o.title.has_value(), o.title.value_or(QString()), o.authors.has_value(),
                    o.authors.value_or(QString()));
}

}  // namespace vesk::library
