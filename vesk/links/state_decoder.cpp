/*
 * Turns a slice of newline-separated JSON into reader events, all or nothing. decode first checks
 * the encoding of the whole slice and its final newline, then takes each line through size, JSON,
 * book and type checks, and hands positions and passages to their own functions. The typed helpers
 * accept a null pointer and return nothing for a missing, mistyped or out-of-range value, so the
 * caller chooses the failure message. The log cursor's JSON form and the kind names are converted
 * here too.
 */
#include "vesk/links/state_decoder.h"

#include "vesk/core/json_fields.h"
#include "vesk/links/bytes.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

namespace vesk::links {

namespace {

using Json = nlohmann::json;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t b = bytes[i];
    std::size_t extra;
    std::uint32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07;
    } else {
      return false;
    }
    // The remaining count includes the lead byte, so two bytes left are too few for a lead that
    // needs two more.
    if (bytes.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (bytes[i + k] & 0x3F);
    }
    // The table is indexed by the number of extra bytes. C0 80 decodes to 0, below 0x80, and is
    // refused as overlong; ED A0 80 decodes to the surrogate 0xD800.
    static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Characters as the person sees them: grapheme clusters.
std::size_t characterCount(const std::string& text) {
  // QString holds UTF-16, so its length would overcount: é followed by 👍 is three units but two
  // clusters. Each successful step of the finder ends one cluster.
  const QString s = QString::fromStdString(text);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
  std::size_t count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

// Null means the key is absent. A key that holds JSON null gives a pointer to that null, which the
// typed helpers refuse. The pointer depends on the object staying alive and unchanged.
const Json* field(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> hexString(const Json* value, std::size_t digits) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (!isLowerHexText(text, digits)) return std::nullopt;
  return text;
}

// A JSON number without a fraction: 7 and 7.0 alike; never a Boolean.
std::optional<double> wholeNumber(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  // Integers above 2^53 may round as doubles, but they stay far outside the 32-bit ranges that the
  // callers test, where each whole value is exact.
  if (value->is_number_unsigned()) return static_cast<double>(value->get<std::uint64_t>());
  if (value->is_number_integer()) return static_cast<double>(value->get<std::int64_t>());
  const double d = value->get<double>();
  if (!std::isfinite(d) || std::floor(d) != d) return std::nullopt;
  return d;
}

std::optional<std::uint32_t> number32(const Json* value) {
  const auto d = wholeNumber(value);
  // The range test must come before the cast, which is undefined for a double that doesn't fit:
  // 4294967296 is refused here.
  if (!d || *d < 0 || *d > 4294967295.0) return std::nullopt;
  return static_cast<std::uint32_t>(*d);
}

std::optional<int> integerIn(const Json* value, int low, int high) {
  const auto d = wholeNumber(value);
  if (!d || *d < low || *d > high) return std::nullopt;
  return static_cast<int>(*d);
}

std::optional<std::string> shortText(const Json* value, std::size_t maxCharacters) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (characterCount(text) > maxCharacters) return std::nullopt;
  return text;
}

void applyPosition(const Json& object, ReaderEvent& event) {
  // Both lambdas always throw, so the code after a check may dereference the value it tested.
  const auto invalid = [] { throw StateDecoder::Failure("Invalid reader position."); };
  const auto invalidBaseline = [] { throw StateDecoder::Failure("Invalid reader position baseline."); };
  const auto anchor = hexString(field(object, "anchor"), 16);
  if (!anchor) invalid();
  const auto generation = number32(field(object, "generation"));
  if (!generation) invalid();
  // The family must be 0 or 1, but the event doesn't keep it.
  if (!integerIn(field(object, "family"), 0, 1)) invalid();
  const auto size = integerIn(field(object, "size"), 0, 2);
  if (!size) invalid();
  const auto progress = integerIn(field(object, "progress"), 0, 100);
  if (!progress) invalid();
  const Json* marks = field(object, "bookmarks");
  if (marks == nullptr || !marks->is_array() || marks->size() > 64) invalid();
  std::set<std::string> seen;
  for (const auto& mark : *marks) {
    const auto text = hexString(&mark, 16);
    // insert gives false in second for an anchor already seen, so a repeated bookmark fails like a
    // malformed one.
    if (!text || !seen.insert(*text).second) invalid();
    event.bookmarks.push_back(*text);
  }
  const auto source = hexString(field(object, "source"), 64);
  // The source must begin with the event's own book, which decode sets before calling this
  // function.
  if (!source || !source->starts_with(event.book)) invalidBaseline();
  const auto fingerprint = number32(field(object, "fingerprint"));
  if (!fingerprint) invalidBaseline();
  const Json* exists = field(object, "exists");
  if (exists == nullptr || !exists->is_boolean()) invalidBaseline();
  const Json* interaction = field(object, "interaction");
  // The field may be absent but not null: a present null is no number and fails.
  if (interaction != nullptr && !number32(interaction)) invalidBaseline();
  const Json* readAt = field(object, "read_at");
  if (readAt != nullptr && !number32(readAt)) invalidBaseline();
  const bool held = exists->get<bool>();
  // With exists false both numbers must be 0, so generation 3 is refused there.
  if (!held && (*generation != 0 || *fingerprint != 0)) invalidBaseline();

  event.anchor = anchor;
  event.generation = generation;
  event.size = size;
  event.progress = progress;
  event.source = source;
  event.fingerprint = fingerprint;
  event.exists = held;
  if (interaction != nullptr) event.interaction = number32(interaction);
  if (readAt != nullptr) event.readAt = number32(readAt);
}

void applyPassage(const Json& object, ReaderEvent& event) {
  const auto invalid = [] { throw StateDecoder::Failure("Invalid reader passage."); };
  const Json* start = field(object, "start");
  const Json* end = field(object, "end");
  if (start == nullptr || !start->is_string() || end == nullptr || !end->is_string()) invalid();
  const auto startText = hexString(start, 16);
  const auto endText = hexString(end, 16);
  // Both texts have 16 lower-case digits, so text order equals numeric order. Start and end may be
  // the same anchor.
  if (!startText || !endText || *endText < *startText) invalid();
  const auto quote = shortText(field(object, "quote"), 200);
  if (!quote) invalid();
  // An absent key leaves its field unset; a present one must be text of at most 32 characters.
  for (const char* key : {"prefix", "suffix"}) {
    const Json* value = field(object, key);
    if (value == nullptr) continue;
    const auto text = shortText(value, 32);
    if (!text) invalid();
    (std::string_view(key) == "prefix" ? event.prefix : event.suffix) = text;
  }
  event.kind = ReaderEvent::Kind::passage;
  event.start = startText;
  event.end = endText;
  event.quote = quote;
}

}  // namespace

void to_json(nlohmann::json& json, const LogCursor& cursor) {
  json = {{"epoch", cursor.epoch}, {"offset", cursor.offset}};
}

void from_json(const nlohmann::json& json, LogCursor& cursor) {
  cursor.epoch = json.at("epoch").get<std::string>();
  cursor.offset = uint32At(json, "offset");
}

std::optional<ReaderEvent::Kind> ReaderEvent::kindFromRaw(std::string_view raw) {
  if (raw == "position") return Kind::position;
  if (raw == "passage") return Kind::passage;
  if (raw == "bookmark") return Kind::bookmark;
  if (raw == "unbookmark") return Kind::unbookmark;
  return std::nullopt;
}

std::string_view ReaderEvent::raw(Kind kind) {
  switch (kind) {
    case Kind::position:
      return "position";
    case Kind::passage:
      return "passage";
    case Kind::bookmark:
      return "bookmark";
    case Kind::unbookmark:
      return "unbookmark";
  }
  return {};
}

StateDecoder::Result StateDecoder::decode(std::span<const std::uint8_t> bytes) {
  if (!isValidUtf8(bytes)) throw Failure("The reader's state isn't UTF-8.");
  // This also guarantees that the search below finds a newline for each line, so stop is never
  // npos. An empty slice passes and gives no events.
  if (!bytes.empty() && bytes.back() != '\n')
    throw Failure("The reader's snapshot ends in an incomplete event.");
  Result result;
  std::set<std::string> positioned;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t stop = text.find('\n', at);
    const std::string_view line = text.substr(at, stop - at);
    at = stop + 1;
    if (line.empty()) continue;
    // The newline isn't counted: 1800 bytes pass and 1801 fail. Positions are held to the same
    // limit.
    if (line.size() > maxLineBytes) throw Failure("A reader event exceeds the line limit.");

    // With exceptions off, bad JSON gives a discarded value. That isn't an object, so the line
    // fails just as one without a book does.
    const Json object = Json::parse(line, nullptr, false);
    const auto book = object.is_object() ? hexString(field(object, "book"), 16) : std::nullopt;
    if (!book) throw Failure("Invalid reader event identity.");
    ReaderEvent event;
    event.book = *book;
    event.line = std::string(line);

    const Json* type = field(object, "type");
    const std::string typeText =
        type != nullptr && type->is_string() ? type->get<std::string>() : std::string();
    // Positions leave before the byte count and the sequence check, so they need no seq. Their
    // kind is the one a new ReaderEvent starts with.
    if (typeText == "position") {
      applyPosition(object, event);
      result.events.push_back(std::move(event));
      continue;
    }
    result.coveredBytes += line.size() + 1;
    const auto seq = number32(field(object, "seq"));
    const Json* epoch = field(object, "epoch");
    // Checked ahead of the type, so an unknown type without seq fails as a sequence error. The
    // epoch may be absent, but a present one must be 16 digits.
    if (!seq || *seq == 0 || (epoch != nullptr && !hexString(epoch, 16))) {
      throw Failure("Invalid reader event sequence.");
    }
    event.seq = seq;
    if (epoch != nullptr) event.epoch = epoch->get<std::string>();
    if (typeText == "passage") {
      applyPassage(object, event);
    } else if (typeText == "bookmark" || typeText == "unbookmark") {
      event.anchor = hexString(field(object, "anchor"), 16);
      if (!event.anchor) throw Failure("Invalid reader annotation.");
      event.kind = typeText == "bookmark" ? ReaderEvent::Kind::bookmark : ReaderEvent::Kind::unbookmark;
    } else {
      throw Failure("Invalid reader annotation.");
    }
    result.events.push_back(std::move(event));
  }
  // Runs after all lines are decoded, so a bad line anywhere in the slice is reported before a
  // duplicate. Events of other kinds may share a book.
  for (const auto& event : result.events) {
    if (event.kind == ReaderEvent::Kind::position && !positioned.insert(event.book).second) {
      throw Failure("Duplicate reader positions.");
    }
  }
  return result;
}

}  // namespace vesk::links
