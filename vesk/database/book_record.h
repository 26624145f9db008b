#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `book`: one book the library has ever held.
struct BookRecord {
  static constexpr std::string_view table = "book";
  QString id;
  QString title;
  QString authors;
  QString sortTitle;
  QString sortAuthor;
  QString series;
  std::optional<double> seriesNumber;
  QString language;
  QString readingStatus = QStringLiteral("unread");
  std::optional<QDateTime> readingStatusAt;
  QDateTime addedAt;
  QDateTime updatedAt;
  std::optional<QDateTime> trashedAt;
  std::optional<QDateTime> removedAt;
  QString currentSource;
  std::optional<QString> problemCode;
  std::optional<QString> problemMessage;
  QString overrides = QStringLiteral("{}");
  bool onReaders = true;
  std::optional<QDateTime> onReadersAt;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("title", self.title);
    visit("authors", self.authors);
    visit("sort_title", self.sortTitle);
    visit("sort_author", self.sortAuthor);
    visit("series", self.series);
    visit("series_number", self.seriesNumber);
    visit("language", self.language);
    visit("reading_status", self.readingStatus);
    visit("reading_status_at", self.readingStatusAt);
    visit("added_at", self.addedAt);
    visit("updated_at", self.updatedAt);
    visit("trashed_at", self.trashedAt);
    visit("removed_at", self.removedAt);
    visit("current_source", self.currentSource);
    visit("problem_code", self.problemCode);
    visit("problem_message", self.problemMessage);
    visit("overrides", self.overrides);
    visit("on_readers", self.onReaders);
    visit("on_readers_at", self.onReadersAt);
  }

  // The person's own title and authors from `overrides`; none when the key is
  // missing or not a text, or the overrides aren't a JSON object.
  std::optional<QString> overriddenTitle() const;
  std::optional<QString> overriddenAuthors() const;

  bool operator==(const BookRecord&) const = default;
};

}  // namespace vesk
