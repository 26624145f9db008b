/*
 * Describes a job row, with its kind and state held as enumerations in memory and as text in the
 * database. The column list hands each field to a visitor by reference, and the EnumTexts tables
 * below supply the stored words for the two enumerations.
 */
#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `job`: one piece of background work that survives quitting.
struct JobRecord {
  static constexpr std::string_view table = "job";
  // The order must match the texts below, since a case's number is its index there.
  enum class Kind { prepare, backup, restore, install, firmwareBackup };
  enum class State { queued, running, failed, complete, canceled };

  QString id;
  Kind kind = Kind::prepare;
  State state = State::queued;
  qint64 priority = 0;
  std::optional<QString> bookId;
  std::optional<QString> readerId;
  std::optional<QString> dedupeKey;
  // A new record carries an empty JSON object, not an empty text.
  QString params = QStringLiteral("{}");
  QString title;
  QString detail;
  qint64 attempts = 0;
  std::optional<QString> error;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> finishedAt;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("kind", self.kind);
    visit("state", self.state);
    visit("priority", self.priority);
    visit("book_id", self.bookId);
    visit("reader_id", self.readerId);
    visit("dedupe_key", self.dedupeKey);
    visit("params", self.params);
    visit("title", self.title);
    visit("detail", self.detail);
    visit("attempts", self.attempts);
    visit("error", self.error);
    visit("created_at", self.createdAt);
    visit("updated_at", self.updatedAt);
    visit("finished_at", self.finishedAt);
  }

  bool operator==(const JobRecord&) const = default;
};

// Reading compares these texts exactly, so changing one makes rows already stored with the old
// word decode to none. Kind::firmwareBackup is 4 and is written as "firmware-backup".
template <>
struct EnumTexts<JobRecord::Kind> {
  static constexpr std::array<std::string_view, 5> texts{"prepare", "backup", "restore", "install",
                                                         "firmware-backup"};
};

template <>
struct EnumTexts<JobRecord::State> {
  static constexpr std::array<std::string_view, 5> texts{"queued", "running", "failed", "complete",
                                                         "canceled"};
};

}  // namespace vesk
