#pragma once

#include "vesk/library/file_look.h"
#include "vesk/shell/export_outcome.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <sys/types.h>
#include <functional>
#include <vector>

namespace vesk::shell {

// Copies originals into a folder the person chose, reading each once: the bytes written are the
// bytes hashed. Slow (it grows with the books and their sizes): run it off the main thread. A copy
// is written under a hidden name in that folder and given its own name only once it is whole, so
// a stop, a quit or a failure leaves no part of a file under a book's name; a name taken there,
// whoever took it meanwhile, is never written over. A failure of the drive that would fail every
// book after it (no room, the drive gone, no right to write there) ends the export at once.
class OriginalsExport {
 public:
  // One book to export, as the catalog knew it when the export began.
  struct Item {
    QString title;
    QString sha256;
    QString name;    // the file name it gets, numbered where the folder has one of that name
    QString source;  // its original in the object store; empty where it has none
    bool knownDamaged = false;
    bool knownMissing = false;
    qint64 size = -1;  // the original's, as the catalog lists it; -1 where unknown
  };
  // What the export did, and what its reads found of the originals.
  struct Result {
    ExportOutcome outcome;
    std::vector<QString> gone;       // originals whose file isn't there
    std::vector<QString> changed;    // originals read whole and found not matching their fingerprint
    QHash<QString, library::FileLook> changedLooks;  // how each of those looked as it was read
    std::vector<QString> incomplete;  // originals whose file is shorter than the original, left out
    std::vector<QString> readWhole;  // originals known missing or damaged, read now and found whole
    QSet<QString> troubled;          // originals this export couldn't give out whole
    QHash<QString, QString> titles;  // their books' titles, by SHA-256
    bool stopped = false;            // it stopped before its last book
  };
  // Bytes copied so far of all the books' files; the total as found at the start.
  using Progress = std::function<void(qint64 done, qint64 total)>;

  // A file still changing once it has been copied this many times is left out: no read of it
  // tells what it is.
  static constexpr int attempts = 3;

  // For tests of a drive that fails: while set, each new file in the chosen folder and each write
  // into one asks it instead of the file system. `create` answers 0 or the errno that refuses the
  // file; `write` answers as ::write does.
  struct Disk {
    std::function<int()> create;
    std::function<ssize_t(int fd, const char* data, size_t size)> write;
  };
  static void setDisk(Disk disk);

  // The hidden name of a copy being written; one left by an export that was killed is removed by
  // the next export to that folder.
  static constexpr const char* hiddenPrefix = ".vesk-export-";

  // Copies `items` into `folder` in order; `stop` is asked between pieces of a file, and once it
  // says so the export ends there, the file in hand left unwritten.
  static Result run(const std::vector<Item>& items, const QString& folder, const Progress& progress,
                    const std::function<bool()>& stop);
  // The title of the export's line among the work in progress: "Exporting “Emma”",
  // "Exporting 3 originals".
  static QString activityTitle(const std::vector<Item>& items);
  // The notice of an export stopped before its end: "Stopped. Exported 2 of 5 originals."
  static QString stoppedText(int exported, int given);
};

}  // namespace vesk::shell
