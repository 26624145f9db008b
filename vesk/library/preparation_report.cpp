/*
 * Writes a preparation report as JSON and reads it back, with the same keys on both sides, so a
 * new field has to be added to toJson() and fromJson() together. Reading goes through small typed
 * helpers that throw Missing on an absent key or a wrong type, and fromJson() turns the first such
 * throw into nullopt, so there is never a half-filled report. Keys it doesn't know are ignored.
 */
#include "vesk/library/preparation_report.h"

#include <nlohmann/json.hpp>

namespace vesk::library {
namespace {

using Json = nlohmann::json;

// Thrown inside decoding only; fromJson turns it into "no report".
struct Missing {};

// Returns a reference into the parsed document, which must outlive its use. A value that isn't an
// object counts as missing the key, so nested lookups need no check of their own.
const Json& need(const Json& object, const char* key) {
  if (!object.is_object()) throw Missing{};
  const auto it = object.find(key);
  if (it == object.end()) throw Missing{};
  return *it;
}

QString text(const Json& object, const char* key) {
  const Json& value = need(object, key);
  if (!value.is_string()) throw Missing{};
  return QString::fromStdString(value.get<std::string>());
}

// A number written with a fraction, such as 3.0, is no integer here and is refused, not rounded.
std::int64_t integer(const Json& object, const char* key) {
  const Json& value = need(object, key);
  if (!value.is_number_integer()) throw Missing{};
  return value.get<std::int64_t>();
}

const Json& array(const Json& object, const char* key) {
  const Json& value = need(object, key);
  if (!value.is_array()) throw Missing{};
  return value;
}

std::vector<QString> texts(const Json& object, const char* key) {
  std::vector<QString> out;
  for (const Json& item : array(object, key)) {
    if (!item.is_string()) throw Missing{};
    out.push_back(QString::fromStdString(item.get<std::string>()));
  }
  return out;
}

std::string utf8(const QString& s) { return s.toStdString(); }

}  // namespace

QByteArray PreparationReport::toJson() const {
  nlohmann::ordered_json json;
  json["id"] = utf8(id);
  json["title"] = utf8(title);
  json["sortTitle"] = utf8(sortTitle);
  json["authors"] = utf8(authors);
  json["sortAuthor"] = utf8(sortAuthor);
  json["language"] = utf8(language);
  json["bytes"] = bytes;
  json["chapters"] = chapters;
  json["notes"] = notes;
  json["images"] = {{"placed", images.placed}, {"leftOut", images.leftOut}};
  // Set to an empty array before the loop: without that, a report with no languages would hold
  // null, which array() refuses on reading. The other lists and "normalized" need the same.
  json["languages"] = nlohmann::ordered_json::array();
  for (const QString& l : languages) json["languages"].push_back(utf8(l));
  json["hyphenated"] = nlohmann::ordered_json::array();
  for (const QString& l : hyphenated) json["hyphenated"].push_back(utf8(l));
  json["missingGlyphs"] = utf8(missingGlyphs);
  json["layouts"] = nlohmann::ordered_json::array();
  for (const Layout& l : layouts) json["layouts"].push_back({{"layout", utf8(l.layout)}, {"pages", l.pages}});
  json["normalized"] = nlohmann::ordered_json::object();
  // The map is walked in key order, so equal reports give the same text.
  for (const auto& [kind, count] : normalized) json["normalized"][utf8(kind)] = count;
  json["warnings"] = nlohmann::ordered_json::array();
  for (const Warning& w : warnings) json["warnings"].push_back({{"code", utf8(w.code)}, {"message", utf8(w.message)}});
  json["contents"] = nlohmann::ordered_json::array();
  for (const Entry& e : contents)
    json["contents"].push_back({{"title", utf8(e.title)}, {"depth", e.depth}, {"anchor", utf8(e.anchor)}});
  json["compiler"] = compiler;
  json["fontSet"] = fontSet;
  return QByteArray::fromStdString(json.dump());
}

std::optional<PreparationReport> PreparationReport::fromJson(const QByteArray& bytes) {
  // With exceptions turned off, malformed input gives a discarded value. It isn't an object, so
  // the first lookup below throws Missing and the result is nullopt.
  const Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  try {
    PreparationReport r;
    r.id = text(json, "id");
    r.title = text(json, "title");
    r.sortTitle = text(json, "sortTitle");
    r.authors = text(json, "authors");
    r.sortAuthor = text(json, "sortAuthor");
    r.language = text(json, "language");
    r.bytes = integer(json, "bytes");
    r.chapters = integer(json, "chapters");
    r.notes = integer(json, "notes");
    const Json& images = need(json, "images");
    // The braces fill Images by position, so the order must stay placed, then leftOut.
    r.images = {integer(images, "placed"), integer(images, "leftOut")};
    r.languages = texts(json, "languages");
    r.hyphenated = texts(json, "hyphenated");
    r.missingGlyphs = text(json, "missingGlyphs");
    for (const Json& l : array(json, "layouts")) r.layouts.push_back({text(l, "layout"), integer(l, "pages")});
    const Json& normalized = need(json, "normalized");
    if (!normalized.is_object()) throw Missing{};
    for (const auto& [kind, count] : normalized.items()) {
      // One count of the wrong type rejects the whole report instead of being skipped.
      if (!count.is_number_integer()) throw Missing{};
      r.normalized[QString::fromStdString(kind)] = count.get<std::int64_t>();
    }
    for (const Json& w : array(json, "warnings")) r.warnings.push_back({text(w, "code"), text(w, "message")});
    for (const Json& e : array(json, "contents"))
      r.contents.push_back({text(e, "title"), integer(e, "depth"), text(e, "anchor")});
    r.compiler = integer(json, "compiler");
    r.fontSet = integer(json, "fontSet");
    return r;
  } catch (const Missing&) {
    return std::nullopt;
  }
}

}  // namespace vesk::library
