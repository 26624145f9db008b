#pragma once

#include "vesk/database/database_connection.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vesk::backup {

// Whose backups a library's are. Its own are those its id made. A library restored from a backup
// with nothing of its own yet (a computer set up anew) also has that library's backups up to and
// including the one restored as its past, and the past of that one: what a computer that died
// left is this library's to copy from and let go. What that library made after the one restored
// is another library's: the other computer lives on, or the one restored was not its last.
// Nothing in a folder tells a computer that died from one that lives on, so none of that
// library's backups is let go until the person has said this computer took its place.
struct LibraryIdentity {
  // What the person said of the library a past is of.
  enum class Answer { none, tookItsPlace, bothInUse };
  // The backups of `libraryID` up to the one made at `through` whose catalog is `catalogSha256`.
  struct Past {
    QString libraryID;
    QDateTime through;
    QString catalogSha256;
    Answer answer = Answer::none;
    QString host;  // the computer that library was on, where the backup restored said
    bool operator==(const Past&) const = default;
  };

  QString id;
  std::vector<Past> past;

  LibraryIdentity() = default;
  // A library with no past, as backups made before pasts were kept tell it.
  LibraryIdentity(QString ownID) : id(std::move(ownID)) {}  // NOLINT: implicit on purpose
  LibraryIdentity(QString ownID, std::vector<Past> pasts) : id(std::move(ownID)), past(std::move(pasts)) {}
  bool operator==(const LibraryIdentity&) const = default;

  // The past a backup of `libraryID` made at `created` with catalog `catalogSha256` belongs to,
  // when it is of this library's past; none for its own backups and another library's.
  const Past* pastHolding(const QString& libraryID, const QDateTime& created,
                          const QString& catalogSha256) const;
  // Whether such a backup is this library's: its own, or of its past.
  bool owns(const QString& libraryID, const QDateTime& created, const QString& catalogSha256) const;
  // Whether such a backup is of a library this one's past is of, made after the part that is
  // this library's: while one is there, that library lives on and none of its backups is let go.
  bool isNewerThanPast(const QString& libraryID, const QDateTime& created,
                       const QString& catalogSha256) const;
  // This library's id, or one its past is of.
  bool cameFrom(const QString& libraryID) const;
  // The past that is of `libraryID`; none for this library's own id and another library's.
  const Past* pastOf(const QString& libraryID) const;
  // Whether this library may let such a backup go: its own, or any of a library whose place the
  // person said this computer took.
  bool mayLetGo(const QString& libraryID) const;

  // As the catalog's library_meta tells it; "unknown" with no past where it tells nothing.
  static LibraryIdentity read(DatabaseConnection& connection);
  // Records the past of a library restored from the backup of `of` (as that backup's catalog tells
  // it) made at `created` with catalog `catalogSha256`: that backup and what it had as its past.
  // `host`: the computer that backup was made on, as its manifest tells it.
  static void recordRestoredFrom(DatabaseConnection& connection, const LibraryIdentity& of,
                                 const QDateTime& created, const QString& catalogSha256,
                                 const QString& host = {});
  // Records what the person said of the library `libraryID` this one's past is of.
  static void recordAnswer(DatabaseConnection& connection, const QString& libraryID, Answer answer);

};

}  // namespace vesk::backup
