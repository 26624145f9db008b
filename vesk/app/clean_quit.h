#pragma once

#include "vesk/backup/catalog_revisions.h"
#include "vesk/database/app_database.h"
#include "vesk/database/database_connection.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <vector>

namespace vesk::test {

// What any clean quit leaves in the library at `root`: no log beside the catalog, no unfinished
// revision, and a newest revision that holds every book there is and is no older than the last
// change.
inline void expectQuitCleanly(const QString& root, qint64 liveBooks) {
  const QString catalog = QDir(root).filePath(QString::fromLatin1(AppDatabase::fileName));
  EXPECT_FALSE(QFile::exists(catalog + "-wal"));
  EXPECT_FALSE(QFile::exists(catalog + "-shm"));
  const QString folder = backup::CatalogRevisions::folderIn(root);
  EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.partial*")}, QDir::Files).isEmpty());
  const auto revisions = backup::CatalogRevisions::revisions(folder);
  ASSERT_FALSE(revisions.empty());
  EXPECT_EQ(revisions.front().books, liveBooks);
  // Read as the next opening would; the last connection to close takes its log with it.
  DatabaseConnection c(catalog, DatabaseConnection::Access::readWrite, 0);
  const auto changed = c.fetchValue<QDateTime>("SELECT MAX(at) FROM library_op");
  ASSERT_TRUE(changed.has_value());
  EXPECT_LE(*changed, revisions.front().taken);
}

// Why each revision of the catalog in the library at `root` was taken, newest first.
inline std::vector<QString> revisionReasons(const QString& root) {
  std::vector<QString> reasons;
  for (const auto& r : backup::CatalogRevisions::revisions(backup::CatalogRevisions::folderIn(root)))
    reasons.push_back(r.reason);
  return reasons;
}

}  // namespace vesk::test
