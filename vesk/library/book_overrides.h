#pragma once

#include "vesk/database/book_record.h"

#include <QString>

#include <optional>

namespace vesk::library {

// The person's own title and authors of a book, as the options of its copies carry them.
struct BookOverrides {
  std::optional<QString> title;
  std::optional<QString> authors;

  // Nearly every book has no edits ("{}"): planning passes over every book on every reader, so
  // that case is answered without parsing.
  static BookOverrides of(const BookRecord& book) {
    if (book.overrides.size() <= 2) return {};
    return {book.overriddenTitle(), book.overriddenAuthors()};
  }
};

}  // namespace vesk::library
