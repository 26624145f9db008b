/*
 * Carries one transfer_job row as a plain value, with columns() pairing column names and fields
 * for a generic visitor. The status and phase enumerations get their texts from the EnumTexts
 * specialisations at the end.
 */
#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `transfer_job`: one planned change of one reader's library.
struct TransferJobRecord {
  static constexpr std::string_view table = "transfer_job";
  enum class Status { prepared, unknown, committed, notCommitted };
  enum class Phase { reviewed, collecting, staging, activating, interrupted, canceled, complete };

  QString opId;
  QString readerId;
  qint64 baselineGeneration = 0;
  std::optional<qint64> targetGeneration;
  Status status = Status::prepared;
  Phase phase = Phase::reviewed;
  qint64 attempts = 0;
  QDateTime reviewedAt;
  QDateTime updatedAt;
  std::optional<QString> error;
  // Starts as an empty JSON object, so a job with nothing observed holds valid JSON and not empty
  // text.
  QString observed = QStringLiteral("{}");

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("op_id", self.opId);
    visit("reader_id", self.readerId);
    visit("baseline_generation", self.baselineGeneration);
    visit("target_generation", self.targetGeneration);
    visit("status", self.status);
    visit("phase", self.phase);
    visit("attempts", self.attempts);
    visit("reviewed_at", self.reviewedAt);
    visit("updated_at", self.updatedAt);
    visit("error", self.error);
    visit("observed", self.observed);
  }

  bool operator==(const TransferJobRecord&) const = default;
};

template <>
struct EnumTexts<TransferJobRecord::Status> {
  // Position is the one link to the enumerators: notCommitted is at index 3, as is
  // "not_committed". Change both lists together.
  static constexpr std::array<std::string_view, 4> texts{"prepared", "unknown", "committed", "not_committed"};
};

template <>
struct EnumTexts<TransferJobRecord::Phase> {
  // Same order as Phase. An entry left out would still compile and leave an empty text at the end.
  static constexpr std::array<std::string_view, 7> texts{"reviewed",    "collecting", "staging", "activating",
                                                         "interrupted", "canceled",   "complete"};
};

}  // namespace vesk
