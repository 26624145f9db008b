/*
 * Ties each column name of a stored row to one struct member, so that generic database code can
 * walk the record without knowing its type. That code hands columns() a record and a callable, and
 * the callable gets each name with a reference to the member. Since Self is deduced, a const
 * record yields read-only references and a mutable one can be filled in place.
 */
#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `monitored_file`: a book file in a monitored folder, by its path relative to the folder.
struct MonitoredFileRecord {
  static constexpr std::string_view table = "monitored_file";
  enum class Role { follow, duplicate, ignored, suppressed };

  QString id;
  QString folderId;
  QString path;
  std::optional<QString> resourceId;
  std::optional<QString> bookId;
  Role role = Role::follow;
  std::optional<qint64> size;
  std::optional<QDateTime> modifiedAt;
  std::optional<QString> observedSha256;
  std::optional<QString> acceptedSha256;
  qint64 revision = 0;
  std::optional<QDateTime> missingAt;
  std::optional<QString> error;
  QDateTime updatedAt;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("folder_id", self.folderId);
    visit("path", self.path);
    visit("resource_id", self.resourceId);
    visit("book_id", self.bookId);
    visit("role", self.role);
    visit("size", self.size);
    visit("modified_at", self.modifiedAt);
    visit("observed_sha256", self.observedSha256);
    visit("accepted_sha256", self.acceptedSha256);
    visit("revision", self.revision);
    visit("missing_at", self.missingAt);
    visit("error", self.error);
    visit("updated_at", self.updatedAt);
  }

  bool operator==(const MonitoredFileRecord&) const = default;
};

// Texts pair with enumerators by position: Role::ignored has value 2 and texts[2] is "ignored". A
// new role has to take the same place in both lists.
template <>
struct EnumTexts<MonitoredFileRecord::Role> {
  static constexpr std::array<std::string_view, 4> texts{"follow", "duplicate", "ignored", "suppressed"};
};

}  // namespace vesk
