/*
 * Describes one known reader as a value whose columns() links column names to members, and is the
 * row that mergeReaders reads twice and folds into one.
 */
#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `reader`: one reader the library knows.
struct ReaderRecord {
  static constexpr std::string_view table = "reader";
  QString id;
  // Unique in the table, unlike mac, which two rows may share until they are merged. The row's own
  // id stays the same when a merge replaces this one.
  QString deviceId;
  QString name;
  QString profileId;
  QString firmware;
  qint64 fontSet = 0;
  QString capabilities = QStringLiteral("{}");
  QDateTime firstSeen;
  QDateTime lastSeen;
  // Absent while the reader is in use; a merge keeps it only if both rows had one.
  std::optional<QDateTime> removedAt;
  std::optional<QString> mac;
  std::optional<QString> wirelessKey;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("device_id", self.deviceId);
    visit("name", self.name);
    visit("profile_id", self.profileId);
    visit("firmware", self.firmware);
    visit("font_set", self.fontSet);
    visit("capabilities", self.capabilities);
    visit("first_seen", self.firstSeen);
    visit("last_seen", self.lastSeen);
    visit("removed_at", self.removedAt);
    visit("mac", self.mac);
    visit("wireless_key", self.wirelessKey);
  }

  bool operator==(const ReaderRecord&) const = default;
};

}  // namespace vesk
