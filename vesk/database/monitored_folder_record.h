/*
 * Holds one followed folder as a plain value, with columns() as the single pairing of column names
 * and members. A new member needs its own visit() line there, or the code that walks the columns
 * will not see it.
 */
#pragma once

#include "vesk/database/database_value.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `monitored_folder`: a folder followed for book files.
struct MonitoredFolderRecord {
  static constexpr std::string_view table = "monitored_folder";
  QString id;
  QByteArray bookmark;
  QString displayPath;
  std::optional<QString> volumeId;
  std::optional<QString> rootId;
  // A record built without further settings is enabled, recursive and at generation 1, not 0.
  bool enabled = true;
  bool recursive = true;
  qint64 generation = 1;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> lastScan;
  std::optional<QString> lastError;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("bookmark", self.bookmark);
    visit("display_path", self.displayPath);
    visit("volume_id", self.volumeId);
    visit("root_id", self.rootId);
    visit("enabled", self.enabled);
    visit("recursive", self.recursive);
    visit("generation", self.generation);
    visit("created_at", self.createdAt);
    visit("updated_at", self.updatedAt);
    visit("last_scan", self.lastScan);
    visit("last_error", self.lastError);
  }

  // Compares the timestamps too, so two records that differ only in updatedAt are unequal.
  bool operator==(const MonitoredFolderRecord&) const = default;
};

}  // namespace vesk
