#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `source_transition`: one change of a book's current source.
struct SourceTransitionRecord {
  static constexpr std::string_view table = "source_transition";
  QString id;
  QString bookId;
  QString fromSha256;
  QString toSha256;
  QDateTime at;
  QString review = QStringLiteral("{}");
  std::optional<QDateTime> reversedAt;
  QString origin = QStringLiteral("manual");
  std::optional<QString> candidateId;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("book_id", self.bookId);
    visit("from_sha256", self.fromSha256);
    visit("to_sha256", self.toSha256);
    visit("at", self.at);
    visit("review", self.review);
    visit("reversed_at", self.reversedAt);
    visit("origin", self.origin);
    visit("candidate_id", self.candidateId);
  }

  bool operator==(const SourceTransitionRecord&) const = default;
};

}  // namespace vesk
