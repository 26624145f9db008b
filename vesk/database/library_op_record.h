#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `library_op`: the journal: one row per person-visible change; the largest seq is the library's
// revision.
struct LibraryOpRecord {
  static constexpr std::string_view table = "library_op";
  std::optional<qint64> seq;  // absent until the row is inserted
  QString opId;
  QString kind;
  QString summary;
  QDateTime at;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("seq", self.seq);
    visit("op_id", self.opId);
    visit("kind", self.kind);
    visit("summary", self.summary);
    visit("at", self.at);
  }

  bool operator==(const LibraryOpRecord&) const = default;
};

}  // namespace vesk
