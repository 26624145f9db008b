#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `appearance`: a chosen reading appearance at one scope.
struct AppearanceRecord {
  static constexpr std::string_view table = "appearance";
  enum class Scope { bookReader, reader, book, profile };

  Scope scope = Scope::bookReader;
  QString subject;
  std::optional<qint64> size;
  std::optional<QString> margins;
  std::optional<QString> footer;
  QDateTime updatedAt;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("scope", self.scope);
    visit("subject", self.subject);
    visit("size", self.size);
    visit("margins", self.margins);
    visit("footer", self.footer);
    visit("updated_at", self.updatedAt);
  }

  bool operator==(const AppearanceRecord&) const = default;
};

template <>
struct EnumTexts<AppearanceRecord::Scope> {
  static constexpr std::array<std::string_view, 4> texts{"book-reader", "reader", "book", "profile"};
};

}  // namespace vesk
