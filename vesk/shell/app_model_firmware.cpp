// A reader's firmware, the update the application carries for it, and its kept full-flash backup.
#include <QFile>
#include <QUrl>

#include "vesk/database/database_pool.h"
#include "vesk/database/firmware_backup_record.h"
#include "vesk/firmware/data_folder.h"
#include "vesk/firmware/firmware_bundle.h"
#include "vesk/library/device_profile.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/firmware_texts.h"

namespace vesk::shell {

// Gives nullopt at the first step that fails: a profile not known, a bundle that doesn't load, or
// no image in it for that profile. The bundle is loaded on each call, so callers pay for that each
// time.
std::optional<QString> AppModel::carriedFirmwareVersion(const library::Reader& reader) const {
  const library::DeviceProfile* profile = library::DeviceProfile::profile(reader.profileID);
  if (!profile) return std::nullopt;
  const auto bundle =
      firmware::FirmwareBundle::load(firmware::dataFolder() / "Firmware", firmware::FirmwareBundle::builtInKey());
  if (!bundle) return std::nullopt;
  const auto* image = bundle->image(*profile);
  if (!image) return std::nullopt;
  // The image belongs to the local bundle, so its version is copied out before the bundle goes.
  return QString::fromStdString(image->version);
}

QString AppModel::firmwareSummary(const QString& readerID) const {
  const std::optional<library::Reader> known = reader(readerID);
  if (!known) return {};
  const bool prototype = environment_ && environment_->mode() == AppEnvironment::Mode::prototype;
  // `shell::` is needed: inside the class the plain name finds this method, not the free function.
  return shell::firmwareSummary(known->firmware, carriedFirmwareVersion(*known), prototype);
}

bool AppModel::firmwareUpdate(const QString& readerID) const {
  const std::optional<library::Reader> known = reader(readerID);
  // Stricter than the summary: outside library mode no update is offered, and the bundle isn't
  // even loaded.
  if (!known || !environment_ || environment_->mode() != AppEnvironment::Mode::library) return false;
  return firmwareUpdateOffered(known->firmware, carriedFirmwareVersion(*known));
}

// No environment, no backup and a failed read all give nullopt; a caller can't tell them apart.
std::optional<FirmwareBackupRecord> AppModel::newestFirmwareBackup(const QString& readerID) const {
  if (!environment_) return std::nullopt;
  try {
    // The return type is spelled out because the two returns, nullopt and a record, would not
    // deduce to one type.
    return environment_->database().writer->read([&](DatabaseConnection& c) -> std::optional<FirmwareBackupRecord> {
      auto rows = c.fetchAll<FirmwareBackupRecord>(
          "SELECT * FROM firmware_backup WHERE reader_id = ? ORDER BY captured_at DESC LIMIT 1", readerID);
      if (rows.empty()) return std::nullopt;
      return rows.front();
    });
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The backups of all readers together, newest first; a failed read gives an empty list, as having
// none does.
std::vector<FirmwareBackupRecord> AppModel::firmwareBackups() const {
  if (!environment_) return {};
  try {
    return environment_->database().writer->read([](DatabaseConnection& c) {
      return c.fetchAll<FirmwareBackupRecord>("SELECT * FROM firmware_backup ORDER BY captured_at DESC");
    });
  } catch (const std::exception&) {
    return {};
  }
}

QString AppModel::firmwareBackupSummary(const QString& readerID) const {
  // A prototype is answered before the database is asked for a backup.
  if (environment_ && environment_->mode() == AppEnvironment::Mode::prototype)
    return shell::firmwareBackupSummary(true, std::nullopt);
  const auto newest = newestFirmwareBackup(readerID);
  return shell::firmwareBackupSummary(false, newest ? std::optional<QDateTime>(newest->capturedAt) : std::nullopt);
}

std::optional<QString> AppModel::firmwareBackupPath(const QString& readerID) const {
  const auto newest = newestFirmwareBackup(readerID);
  if (!newest) return std::nullopt;
  // No check of `environment_` is needed here: without one, `newestFirmwareBackup` has already
  // given nothing. The file is found by the hash in its record.
  const auto path = environment_->objects().url(library::ObjectStore::Kind::firmware, newest->sha256.toStdString());
  const QString file = QString::fromStdString(path.string());
  // The record may outlast its file. Then there is no path, and no older backup is tried in its
  // place.
  return QFile::exists(file) ? std::optional<QString>(file) : std::nullopt;
}

void AppModel::showFirmwareBackupInFiles(const QString& readerID) {
  // Does nothing when the file is gone or the host set no reveal hook.
  if (const auto file = firmwareBackupPath(readerID); file && services_.hooks.reveal)
    services_.hooks.reveal(QUrl::fromLocalFile(*file));
}

}  // namespace vesk::shell
