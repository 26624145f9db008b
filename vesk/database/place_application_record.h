/*
 * Carries one sent place and its status between the database and the program, through the
 * name-to-member pairs in columns(). The status is kept as text, by way of the EnumTexts
 * specialisation. When two readers are folded into one, mergeReaders moves these rows and rewrites
 * the status of some of them.
 */
#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `place_application`: a reading place sent to a reader.
struct PlaceApplicationRecord {
  static constexpr std::string_view table = "place_application";
  // mergeReaders turns prepared and unknown rows of the retired identity into superseded; rows
  // with another status keep it.
  enum class Status { prepared, unknown, applied, refused, superseded };

  QString opId;
  QString readerId;
  QString deviceBookId;
  std::optional<QString> fromPositionId;
  QString anchor;
  std::optional<qint64> sizeStep;
  Status status = Status::prepared;
  // An empty JSON object, so a fresh record holds valid JSON rather than an empty string.
  QString baseline = QStringLiteral("{}");
  QDateTime updatedAt;
  std::optional<QString> bookId;
  std::optional<QString> fromReaderId;
  std::optional<QString> decidedAgainst;
  std::optional<qint64> progress;
  std::optional<QString> result;
  std::optional<QDateTime> readAt;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("op_id", self.opId);
    visit("reader_id", self.readerId);
    visit("device_book_id", self.deviceBookId);
    visit("from_position_id", self.fromPositionId);
    visit("anchor", self.anchor);
    visit("size_step", self.sizeStep);
    visit("status", self.status);
    visit("baseline", self.baseline);
    visit("updated_at", self.updatedAt);
    visit("book_id", self.bookId);
    visit("from_reader_id", self.fromReaderId);
    visit("decided_against", self.decidedAgainst);
    visit("progress", self.progress);
    visit("result", self.result);
    visit("read_at", self.readAt);
  }

  bool operator==(const PlaceApplicationRecord&) const = default;
};

// The order must match Status: applied has value 2 and texts[2] is "applied".
template <>
struct EnumTexts<PlaceApplicationRecord::Status> {
  static constexpr std::array<std::string_view, 5> texts{"prepared", "unknown", "applied", "refused",
                                                         "superseded"};
};

}  // namespace vesk
