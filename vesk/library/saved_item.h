#pragma once

#include "vesk/library/enumerations.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vesk::library {

// A saved passage or bookmark with its note, as the saved-items list shows it.
struct SavedItem {
  struct NoteVersion {
    QString id;
    QString label;  // where and when this version was written
    QString text;
    bool operator==(const NoteVersion&) const = default;
  };

  QString id;
  std::optional<QString> bookID;
  std::optional<QString> readerID;
  QDateTime savedAt;
  std::vector<NoteVersion> versions;  // only when the note is in conflict
  std::vector<QString> noteHeads;     // the ids of the note's current revisions, newest first
  QString noteLabel;
  QString book;
  QString author;
  SavedKind kind = SavedKind::passage;
  QString before, quote, after;
  QString place;
  QString from;
  QString collected;
  QString note;
  bool hasConflict = false;
  bool approximate = false;
  bool removed = false;
  std::optional<std::uint64_t> anchor;

  bool operator==(const SavedItem&) const = default;
};

}  // namespace vesk::library
