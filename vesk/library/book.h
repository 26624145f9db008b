#pragma once

#include "vesk/library/cover_style.h"
#include "vesk/library/enumerations.h"
#include "vesk/library/reader_presence.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vesk::library {

// The library's one remembered reading place of a book.
struct BookPlace {
  std::int64_t progress = 0;
  QString place;
  QString reader;
  std::optional<QDateTime> readAt;
  bool operator==(const BookPlace&) const = default;
};

// A book's place as one reader reported it.
struct ReadingPlace {
  QString readerID;
  QString reader;
  QString place;
  std::int64_t progress = 0;
  QString collected;
  bool operator==(const ReadingPlace&) const = default;
};

// One book as the windows show it, assembled from a snapshot.
struct Book {
  QString id;
  QString title;
  QString author;  // several authors joined with " · "
  QString series;
  ReadingStatus status = ReadingStatus::unread;
  std::int64_t progress = 0;
  QString place;
  CopyStatus copy = CopyStatus::library;
  std::vector<ReaderPresence> presences;
  std::vector<QString> collections;
  bool onReaders = false;
  QDateTime addedAt;
  std::int64_t addedDaysAgo = 1;  // 1 for today, 2 for yesterday
  QString language;
  QString format;
  QString file;
  QString size;
  CoverStyle cover;
  std::int64_t savedCount = 0;
  bool hasOlderVersion = false;
  QString missingGlyphs;
  std::optional<QString> problem;
  bool originalMissing = false;  // the original's file is known to be gone from this computer
  bool originalDamaged = false;  // the original's file is known not to match its fingerprint
  bool trashed = false;
  QString sourceSHA256;
  std::vector<QString> olderFiles;
  std::optional<BookPlace> lastPlace;
  std::vector<ReadingPlace> places;
  std::optional<QDateTime> verifiedAt;
  // When its original was found missing or damaged, as the flags above say; none where unknown.
  std::optional<QDateTime> originalFoundAt;
  std::optional<QString> previewPack;

  bool operator==(const Book&) const = default;

  QString sortingTitle() const;   // without one leading "The " or "A "
  QString authorSurname() const;  // last word of the first author
  QString addedText() const;      // "Today", "Yesterday", "2 days ago"
  QString byline() const;
  QString statusText() const;  // "Reading 40%"
  QString statusLine() const;  // "Reading · Chapter 3 · 40%"
};

}  // namespace vesk::library
