#include "vesk/backup/library_identity.h"

#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vesk::backup {

namespace {

using Json = nlohmann::json;

// The key of library_meta that holds the past, a JSON list; a catalog without it has none.
constexpr const char* pastKey = "library_past";

std::string pastDateText(const QDateTime& at) { return at.toUTC().toString(Qt::ISODate).toStdString(); }

std::vector<LibraryIdentity::Past> pastFromText(const QString& text) {
  std::vector<LibraryIdentity::Past> past;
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
    if (!id || !through || !catalog) continue;
    const QDateTime at = QDateTime::fromString(*through, Qt::ISODate);
    if (!at.isValid()) continue;
    past.push_back({*id, at.toUTC(), *catalog});
  }
  return past;
}

}  // namespace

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

void LibraryIdentity::recordRestoredFrom(DatabaseConnection& connection, const LibraryIdentity& of,
                                         const QDateTime& created, const QString& catalogSha256) {
  std::vector<Past> past = of.past;
  std::erase_if(past, [&](const Past& p) { return p.libraryID == of.id; });
  past.push_back({of.id, created.toUTC(), catalogSha256});
  Json list = Json::array();
  for (const Past& p : past)
    list.push_back({{"libraryID", p.libraryID.toStdString()},
                    {"through", pastDateText(p.through)},
                    {"catalogSha256", p.catalogSha256.toStdString()}});
  connection.execute("INSERT OR REPLACE INTO library_meta (key, value) VALUES (?, ?)", QString(pastKey),
                     QString::fromStdString(list.dump()));
}

}  // namespace vesk::backup
