/*
 * Decides which backups count as a library's own by comparing a backup's library id, time and
 * catalog hash with the library's id and its list of pasts. That list lives as JSON text in one
 * library_meta row: read turns it into a LibraryIdentity, and recordRestoredFrom and recordAnswer
 * write the whole list back. The query methods work only on the loaded copy, so an answer recorded
 * later shows only after another read.
 */
#include "vesk/backup/library_identity.h"

#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vesk::backup {

namespace {

using Json = nlohmann::json;

// The key of library_meta that holds the past, a JSON list; a catalog without it has none.
constexpr const char* pastKey = "library_past";

// ISODate keeps whole seconds, so a time of 07:50:46.300 is stored as 07:50:46Z.
std::string pastDateText(const QDateTime& at) { return at.toUTC().toString(Qt::ISODate).toStdString(); }

std::vector<LibraryIdentity::Past> pastFromText(const QString& text) {
  std::vector<LibraryIdentity::Past> past;
  // With exceptions turned off, malformed text gives a discarded value, which is no array, so it
  // reads as an empty past instead of failing the read.
  const Json json = Json::parse(text.toStdString(), nullptr, false);
  if (!json.is_array()) return past;
  for (const Json& item : json) {
    if (!item.is_object()) continue;
    const auto field = [&](const char* key) -> std::optional<QString> {
      const auto it = item.find(key);
      if (it == item.end() || !it->is_string()) return std::nullopt;
      return QString::fromStdString(it->get<std::string>());
    };
    const auto id = field("libraryID"), through = field("through"), catalog = field("catalogSha256");
    // An entry lacking one of these three can't be compared with a backup, so it is skipped and
    // the rest of the list still counts.
    if (!id || !through || !catalog) continue;
    const QDateTime at = QDateTime::fromString(*through, Qt::ISODate);
    if (!at.isValid()) continue;
    // A missing or unknown answer becomes none, with which mayLetGo refuses.
    const QString answer = field("answer").value_or(QString());
    past.push_back({*id, at.toUTC(), *catalog,
                    answer == QLatin1StringView("tookItsPlace") ? LibraryIdentity::Answer::tookItsPlace
                    : answer == QLatin1StringView("bothInUse")  ? LibraryIdentity::Answer::bothInUse
                                                                : LibraryIdentity::Answer::none,
                    field("host").value_or(QString())});
  }
  return past;
}

// A past as library_meta keeps it; a past of versions that kept no answer reads as unanswered.
void writePast(DatabaseConnection& connection, const std::vector<LibraryIdentity::Past>& past) {
  Json list = Json::array();
  for (const LibraryIdentity::Past& p : past) {
    Json item = {{"libraryID", p.libraryID.toStdString()},
                 {"through", pastDateText(p.through)},
                 {"catalogSha256", p.catalogSha256.toStdString()}};
    // Answer::none and an empty host leave their keys out; pastFromText gives the same values back
    // for absent keys.
    if (p.answer == LibraryIdentity::Answer::tookItsPlace) item["answer"] = "tookItsPlace";
    if (p.answer == LibraryIdentity::Answer::bothInUse) item["answer"] = "bothInUse";
    if (!p.host.isEmpty()) item["host"] = p.host.toStdString();
    list.push_back(std::move(item));
  }
  connection.execute("INSERT OR REPLACE INTO library_meta (key, value) VALUES (?, ?)", QString(pastKey),
                     QString::fromStdString(list.dump()));
}

}  // namespace

// With a past through 09:30:00 and hash a, a backup of 09:29:59 is held whatever its hash, and one
// of 09:30:00 only with hash a. The pointer leads into `past`, so it lasts only while that vector
// is unchanged.
const LibraryIdentity::Past* LibraryIdentity::pastHolding(const QString& libraryID, const QDateTime& created,
                                                          const QString& catalogSha256) const {
  if (libraryID == id) return nullptr;
  for (const Past& p : past)
    if (p.libraryID == libraryID &&
        (created < p.through || (created == p.through && catalogSha256 == p.catalogSha256)))
      return &p;
  return nullptr;
}

bool LibraryIdentity::owns(const QString& libraryID, const QDateTime& created,
                           const QString& catalogSha256) const {
  return libraryID == id || pastHolding(libraryID, created, catalogSha256) != nullptr;
}

// For a single past this is the exact opposite of pastHolding's test, so a change to one
// comparison needs the same change in the other.
bool LibraryIdentity::isNewerThanPast(const QString& libraryID, const QDateTime& created,
                                      const QString& catalogSha256) const {
  if (libraryID == id) return false;
  // Made in the same second as the one restored but another: it can't be told older, so it is newer.
  return std::any_of(past.begin(), past.end(), [&](const Past& p) {
    return p.libraryID == libraryID &&
           (created > p.through || (created == p.through && catalogSha256 != p.catalogSha256));
  });
}

bool LibraryIdentity::cameFrom(const QString& libraryID) const {
  return libraryID == id ||
         std::any_of(past.begin(), past.end(), [&](const Past& p) { return p.libraryID == libraryID; });
}

const LibraryIdentity::Past* LibraryIdentity::pastOf(const QString& libraryID) const {
  if (libraryID == id) return nullptr;
  const auto it = std::find_if(past.begin(), past.end(), [&](const Past& p) { return p.libraryID == libraryID; });
  return it == past.end() ? nullptr : &*it;
}

// Goes by id alone, unlike owns: after tookItsPlace it also covers backups made later than
// `through`, and without that answer not even the restored one.
bool LibraryIdentity::mayLetGo(const QString& libraryID) const {
  if (libraryID == id) return true;
  const Past* of = pastOf(libraryID);
  return of && of->answer == Answer::tookItsPlace;
}

// The id is set before the pasts are filtered, because the filter compares against it.
LibraryIdentity LibraryIdentity::read(DatabaseConnection& connection) {
  LibraryIdentity identity(QStringLiteral("unknown"));
  if (!connection.tableExists("library_meta")) return identity;
  if (const auto own =
          connection.fetchValue<QString>("SELECT value FROM library_meta WHERE key = 'library_id'"))
    identity.id = *own;
  if (const auto past =
          connection.fetchValue<QString>("SELECT value FROM library_meta WHERE key = ?", QString(pastKey)))
    identity.past = pastFromText(*past);
  // A past of its own id would make its own newer backups another's.
  std::erase_if(identity.past, [&](const Past& p) { return p.libraryID == identity.id; });
  return identity;
}

// Replaces whatever past this catalog held. Restoring from lib-B, whose past is lib-A, leaves
// lib-A and then lib-B, both unanswered.
void LibraryIdentity::recordRestoredFrom(DatabaseConnection& connection, const LibraryIdentity& of,
                                         const QDateTime& created, const QString& catalogSha256,
                                         const QString& host) {
  std::vector<Past> past = of.past;
  // Leaves one entry for that id, the one added below.
  std::erase_if(past, [&](const Past& p) { return p.libraryID == of.id; });
  // What the other library said of its own past was said on another computer: this one asks anew.
  for (Past& p : past) p.answer = Answer::none;
  past.push_back({of.id, created.toUTC(), catalogSha256, Answer::none, host});
  writePast(connection, past);
}

// An id without a past changes no answer, though the list is still rewritten.
void LibraryIdentity::recordAnswer(DatabaseConnection& connection, const QString& libraryID, Answer answer) {
  LibraryIdentity identity = read(connection);
  for (Past& p : identity.past)
    if (p.libraryID == libraryID) p.answer = answer;
  writePast(connection, identity.past);
}

}  // namespace vesk::backup
