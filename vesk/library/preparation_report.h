#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vesk::library {

// The engine's account of one finished preparation, as the catalog stores it in edition.report.
// Every key is required: a stored report missing one counts as no report.
struct PreparationReport {
  struct Images {
    std::int64_t placed = 0, leftOut = 0;
    bool operator==(const Images&) const = default;
  };
  struct Layout {
    QString layout;
    std::int64_t pages = 0;
    bool operator==(const Layout&) const = default;
  };
  struct Warning {
    QString code, message;
    bool operator==(const Warning&) const = default;
  };
  struct Entry {
    QString title;
    std::int64_t depth = 0;
    QString anchor;
    bool operator==(const Entry&) const = default;
  };

  QString id, title, sortTitle, authors, sortAuthor, language;
  std::int64_t bytes = 0, chapters = 0, notes = 0;
  Images images;
  std::vector<QString> languages, hyphenated;
  QString missingGlyphs;
  std::vector<Layout> layouts;
  std::map<QString, std::int64_t> normalized;
  std::vector<Warning> warnings;
  std::vector<Entry> contents;
  std::int64_t compiler = 0, fontSet = 0;

  bool operator==(const PreparationReport&) const = default;

  QByteArray toJson() const;
  static std::optional<PreparationReport> fromJson(const QByteArray& json);
};

}  // namespace vesk::library
