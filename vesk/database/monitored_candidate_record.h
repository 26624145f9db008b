/*
 * Describes a candidate row and the words its state is stored as. One column list serves both
 * directions: a visitor gets each SQL name with a reference to its field, const or mutable as the
 * record is.
 */
#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `monitored_candidate`: a captured version of a followed file, prepared before it becomes its
// book's source.
struct MonitoredCandidateRecord {
  static constexpr std::string_view table = "monitored_candidate";
  enum class State { preparing, failed, published, superseded };

  QString id;
  QString fileId;
  QString bookId;
  QString sourceSha256;
  QString expectedSource;
  qint64 revision = 0;
  qint64 folderGeneration = 0;
  // Absent is stored as NULL; the plain fields here have no such form, and a NULL read for one of
  // them decodes to none.
  std::optional<QString> jobId;
  State state = State::preparing;
  qint64 attempts = 0;
  std::optional<QString> error;
  QDateTime createdAt;
  QDateTime updatedAt;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("file_id", self.fileId);
    visit("book_id", self.bookId);
    visit("source_sha256", self.sourceSha256);
    visit("expected_source", self.expectedSource);
    visit("revision", self.revision);
    visit("folder_generation", self.folderGeneration);
    visit("job_id", self.jobId);
    visit("state", self.state);
    visit("attempts", self.attempts);
    visit("error", self.error);
    visit("created_at", self.createdAt);
    visit("updated_at", self.updatedAt);
  }

  bool operator==(const MonitoredCandidateRecord&) const = default;
};

// Indexed by the case's number, so a new state needs its text at the same position:
// State::published is 2 and gives "published".
template <>
struct EnumTexts<MonitoredCandidateRecord::State> {
  static constexpr std::array<std::string_view, 4> texts{"preparing", "failed", "published", "superseded"};
};

}  // namespace vesk
