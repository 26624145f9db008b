#pragma once

#include <string_view>

namespace vesk::catalog_schema {

// The SQL scripts of the catalog's migrations; "v3-reader-mac" is code and lives
// with `AppDatabase`. Published scripts never change: a later schema is a new
// migration at the end.
extern const std::string_view v1;
extern const std::string_view v2PlaceBaselines;
extern const std::string_view v3ReaderMacColumn;
extern const std::string_view v4EditionContent;
extern const std::string_view v5ReaderSet;
extern const std::string_view v6SyncedPlace;
extern const std::string_view v7WirelessKey;
extern const std::string_view v8MonitoredFolders;
extern const std::string_view v9ReaderRemovals;
extern const std::string_view v10TableVersions;
extern const std::string_view v11EditionHyphenated;
extern const std::string_view v12BackupLeftOut;
extern const std::string_view v13SnapshotCheck;
extern const std::string_view v14OriginalDamaged;
extern const std::string_view v15BackupSources;
extern const std::string_view v16BackupHoldings;
extern const std::string_view v17HoldingsPerFolder;
extern const std::string_view v18CheckedFiles;
extern const std::string_view v19OriginalGone;
extern const std::string_view v20DamagedLook;

}  // namespace vesk::catalog_schema
