#pragma once

#include "vesk/database/database_value.h"

#include <QString>

#include <optional>

namespace vesk {

// A row of `reader_cursor`: how far a reader's event log has been read.
struct ReaderCursorRecord {
  static constexpr std::string_view table = "reader_cursor";
  QString readerId;
  qint64 epoch = 0;
  qint64 offset = 0;
  std::optional<qint64> snapshotGeneration;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("reader_id", self.readerId);
    visit("epoch", self.epoch);
    visit("offset", self.offset);
    visit("snapshot_generation", self.snapshotGeneration);
  }

  bool operator==(const ReaderCursorRecord&) const = default;
};

}  // namespace vesk
