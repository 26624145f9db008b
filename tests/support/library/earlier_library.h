#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace vesk::test {

// A library as an earlier vesk left it at a clean quit: its catalog made by the project's own
// migrations up to one of them, then filled with what a library of that time held. Books with
// their originals in the store (one original known to be missing), editions with their packs
// typeset by an earlier engine build, collections, notes and their versions, two readers with a
// place and a transfer, preparation jobs in every state, a monitored folder, a backup
// destination with a finished backup, an emptied Trash, and the revision that quit took.
//
// Rows hold only what the catalog had at that migration: columns a later migration adds are
// filled where the version that wrote them would have, and are left empty in rows an even
// earlier version wrote, as the migration leaves them.
struct EarlierLibrary {
  struct Options {
    // The library folder (made when missing) and a folder beside it for the monitored folder
    // and the backup destination.
    QString root;
    QString outside;
    // The newest migration the catalog has; the first one when empty.
    QString lastMigration;
    // Editions more whose hyphenation is unknown (needs the hyphenation column), all of one
    // book and prepared shortly before `quitAt`.
    int unknownAnswers = 0;
    // When the earlier version last quit; the library's dates lie before it.
    QDateTime quitAt;
  };

  // What was built, for the checks after it is opened.
  struct Made {
    QStringList bookIds;              // books not removed
    QStringList removedBookIds;       // emptied from the Trash
    QStringList bookTitles;           // of `bookIds`
    QStringList collections;          // live collection names
    QStringList readers;              // reader names
    QStringList savedItemIds;
    QStringList noteTexts;            // the current version of each note
    QString placeBookTitle;           // the book a reader's place was read in
    QString placeReader;              // and that reader's name
    qint64 placeProgress = 0;
    QStringList unknownAnswerIds;     // the editions added by `unknownAnswers`
    // An edition nothing keeps: the first opening's replanning drops it.
    QString unneededPack;
    // Its source's newest edition, typeset by the earlier engine for a reader that has no copy
    // yet: unneeded once the opening prepares that copy anew, so the next opening drops it.
    QString supersededPack;
    QString monitoredFolder;          // when the catalog has monitored folders
    QString backupFolder;
    QString leftOutText;              // what the finished backup couldn't hold, as that version said it
    QString leftOutNow;               // the same, as it is told now
    qint64 leftOutBooks = 0;
  };

  static Made build(const Options& options);
};

}  // namespace vesk::test
