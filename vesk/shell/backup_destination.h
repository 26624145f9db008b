#pragma once

#include "vesk/backup/library_identity.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk::shell {

// The chosen backup folder as the catalog remembers it. It is found again only where the folder
// at its path is the one chosen: a drive's mount point left empty when the drive goes, or a
// folder made anew at the path, is another folder, and nothing is written there.
struct BackupDestination {
  QByteArray bookmark;  // the folder's canonical path and identity
  QString id;           // the destination's own: the mark its backups leave in the folder
  backup::LibraryIdentity libraryID;  // whose backups are looked for: this library's, its past's too

  // The folder, when the one at the path is the chosen one: it has the identity it had when it
  // was chosen, or it holds this destination's mark (a drive the system numbers anew at each
  // mount), or, for a bookmark that keeps no identity, a backup of this library.
  std::optional<QString> find() const;
  // Whether `folder`, wherever its drive is mounted now, is this destination's: it holds this
  // destination's mark, or, holding no mark of this library, it has the identity it had when it
  // was chosen and a backup of this library.
  bool isFolder(const QString& folder) const;
  // Leaves the mark in the found folder once a backup is made there, unless it is there already.
  // Without it the folder is still known by its identity, so a mark that can't be written is let be.
  void mark(const QString& folder) const;
  // One mark for each library, since libraries may share a backup folder.
  QString markPath(const QString& folder) const;
};

}  // namespace vesk::shell
