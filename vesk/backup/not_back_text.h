#pragma once

#include "vesk/backup/restore_service.h"

#include <QString>

namespace vesk::backup {

// What a backup couldn't give back and why, by title: "“Emma” can’t come back: its copy in
// this backup is missing." Empty when it gave back everything it holds.
QString notBackSentence(const std::vector<RestoreService::NotBack>& books, qint64 otherFiles);

// The books a restore brings back with their notes but without their file, which the backup never
// held, by title: as the review tells them before (`done` false) and as the result tells them
// after. Empty for none.
QString withoutFileSentence(const std::vector<QString>& titles, bool done);

// A newer backup beside the one chosen that holds books it lacks, as the review tells it: "A newer
// backup here, of …, holds 1 book this one doesn’t: “Emma”."
// `moments`: when each backup of that folder was made, to tell two of one minute apart.
QString newerBesideSentence(const RestoreService::Preview::Newer& newer, const std::vector<QDateTime>& moments = {});

// When a backup was made, with seconds where another of `moments` falls in its minute.
QString backupMomentText(const QDateTime& created, const std::vector<QDateTime>& moments);
// What the review says first of the backup: when, and of which library on which computer.
QString reviewFromText(const RestoreService::Preview& preview);
// One library of a backup's folder, as the review offers it: whose, on which computer, and when
// its newest backup was made.
QString folderLibraryText(const RestoreService::Preview::Library& library, const std::vector<QDateTime>& moments);
// Said above that choice where none of the folder's libraries is this one; empty where it is
// one library's folder, or one of them is this library.
QString folderLibrariesQuestion(const RestoreService::Preview& preview);

// Why a backup that lost files can't replace the library, naming the books whose copy it lost.
QString replaceRefusal(const RestoreService::Preview& preview);

}  // namespace vesk::backup
