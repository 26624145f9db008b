#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `note_revision`: one version of the note on a saved item; more than one head is a conflict.
struct NoteRevisionRecord {
  static constexpr std::string_view table = "note_revision";
  QString id;
  QString savedItemId;
  std::optional<QString> parentId;
  QString text;
  QString replicaId;
  QString origin;
  QDateTime at;
  bool superseded = false;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("saved_item_id", self.savedItemId);
    visit("parent_id", self.parentId);
    visit("text", self.text);
    visit("replica_id", self.replicaId);
    visit("origin", self.origin);
    visit("at", self.at);
    visit("superseded", self.superseded);
  }

  bool operator==(const NoteRevisionRecord&) const = default;
};

}  // namespace vesk
