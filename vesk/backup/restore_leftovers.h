#pragma once

#include "vesk/database/app_database.h"
#include "vesk/library/object_store.h"

#include <QLatin1StringView>
#include <QString>

#include <vector>

namespace vesk::backup {

// In the library root while a restore stores objects: one "<kind>/<sha256>" line per object it
// adds to the store, so that what a stopped restore left can be found again.
inline constexpr QLatin1StringView unfinishedRestoreName{"restoring-objects"};

// The objects a restore that never ended added to the store, as "<kind>/<sha256>" paths; none
// when every restore ended. Never throws.
std::vector<QString> unfinishedRestoreObjects(const QString& libraryRoot);

// What stopped runs stored for rows they never wrote: the objects of a restore that never ended
// and those still noted as pending (library::PendingObject). Removes those no row of the catalog
// names, then the record and the notes. Run at opening once the catalog checks sound and before
// any run stores anything: a damaged catalog can't tell which objects it names. Never throws.
void removeStrayObjects(const AppDatabase& database, const library::ObjectStore& objects);

}  // namespace vesk::backup
