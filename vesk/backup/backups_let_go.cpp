/*
 * Keeps a JSON object in the destination folder, with one entry per library id telling how far
 * that library's backups were let go and by whom. note reads the whole object, changes one entry
 * and writes it all back; of looks up one entry, and sentence words it for a person. A record that
 * can't be read counts as empty.
 */
#include "vesk/backup/backups_let_go.h"

#include "vesk/backup/backup_files.h"
#include "vesk/backup/stamp_formatter.h"
#include "vesk/library/display_texts.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

namespace vesk::backup {

namespace {

using Json = nlohmann::json;

// The record is a few lines; anything far larger is not ours.
constexpr qint64 letGoLimit = 1 << 20;

Json readLetGo(const QString& destination) {
  QFile file(QDir(destination).filePath(BackupsLetGo::fileName));
  if (!file.open(QIODevice::ReadOnly) || file.size() > letGoLimit) return Json::object();
  const QByteArray bytes = file.readAll();
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so becomes
  // the empty one below.
  Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  return json.is_object() ? json : Json::object();
}

QString textAt(const Json& item, const char* key) {
  const auto it = item.find(key);
  return it != item.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

void BackupsLetGo::note(const QString& destination, const BackupsLetGo& letGo) {
  try {
    Json json = readLetGo(destination);
    const std::string key = letGo.libraryID.toStdString();
    if (json.contains(key) && json[key].is_object()) {
      // The newest date wins: with 5 March recorded, a note through 3 March changes nothing, while
      // another through 5 March replaces the entry, names included.
      const std::optional<QDateTime> earlier = parseInternetDate(textAt(json[key], "through"));
      if (earlier && *earlier > letGo.through) return;
    }
    json[key] = {{"through", internetDateText(letGo.through).toStdString()},
                 {"byLibrary", letGo.byLibrary.toStdString()},
                 {"byHost", letGo.byHost.toStdString()}};
    writeAtomically(QDir(destination).filePath(fileName), json.dump());
  } catch (const std::exception&) {
    // The backups went all the same; a drive that refuses this record tells nobody.
  }
}

std::optional<BackupsLetGo> BackupsLetGo::of(const QString& destination, const QString& libraryID) {
  const Json json = readLetGo(destination);
  const auto it = json.find(libraryID.toStdString());
  if (it == json.end() || !it->is_object()) return std::nullopt;
  const std::optional<QDateTime> through = parseInternetDate(textAt(*it, "through"));
  // An entry without a readable date is no answer, while missing names merely come back empty.
  if (!through) return std::nullopt;
  return BackupsLetGo{libraryID, *through, textAt(*it, "byLibrary"), textAt(*it, "byHost")};
}

QString BackupsLetGo::sentence(const QString& folderName) const {
  const QString by =
      byHost.isEmpty() ? QStringLiteral("another library") : QStringLiteral("the library on “%1”").arg(byHost);
  // The three-argument arg fills its places in one pass, so a “%2” within a folder or host name
  // stays plain text.
  return QStringLiteral("Your backups in “%1” up to %2 were let go by %3, set up from them as this computer’s "
                        "replacement: its backups hold your books up to then.")
      .arg(folderName, library::dateTimeText(through, library::Calendar::current()), by);
}

}  // namespace vesk::backup
