#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `collection`: a collection of books, as the sidebar lists it.
struct CollectionRecord {
  static constexpr std::string_view table = "collection";
  QString id;
  QString name;
  qint64 sortIndex = 0;
  QDateTime createdAt;
  std::optional<QDateTime> removedAt;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("name", self.name);
    visit("sort_index", self.sortIndex);
    visit("created_at", self.createdAt);
    visit("removed_at", self.removedAt);
  }

  bool operator==(const CollectionRecord&) const = default;
};

}  // namespace vesk
