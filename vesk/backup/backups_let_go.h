#pragma once

#include <QDateTime>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace vesk::backup {

// What a library that took another's place let go of that one's backups in a folder. It stays in
// the folder, so that the other library, should its computer live on, learns who let them go and
// that those backups' books are in the other's.
struct BackupsLetGo {
  static constexpr QLatin1StringView fileName{"vesk-let-go.json"};

  QString libraryID;  // whose backups went
  QDateTime through;  // the newest of them that went
  QString byLibrary;  // the library that let them go
  QString byHost;     // its computer, empty where that isn't known
  bool operator==(const BackupsLetGo&) const = default;

  // Adds to what the folder records; never throws (it is told, not needed).
  static void note(const QString& destination, const BackupsLetGo& letGo);
  // What the folder records of `libraryID`'s backups; none where nothing went. Never throws.
  static std::optional<BackupsLetGo> of(const QString& destination, const QString& libraryID);
  // What the library whose backups went is told.
  QString sentence(const QString& folderName) const;
};

}  // namespace vesk::backup
