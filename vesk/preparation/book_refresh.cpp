#include "vesk/preparation/book_refresh.h"

#include <nlohmann/json.hpp>

namespace vesk::preparation {

void refreshBook(BookRecord& book, const library::PreparationReport& report) {
  const QByteArray text = book.overrides.toUtf8();
  auto overrides = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!overrides.is_object()) overrides = nlohmann::json::object();
  if (!overrides.contains("title") && !report.title.isEmpty()) {
    book.title = report.title;
    book.sortTitle = report.sortTitle.isEmpty() ? report.title : report.sortTitle;
  }
  if (!overrides.contains("authors") && !report.authors.isEmpty()) {
    book.authors = report.authors;
    book.sortAuthor = report.sortAuthor;
  }
  if (!overrides.contains("language") && !report.language.isEmpty()) book.language = report.language;
}

}  // namespace vesk::preparation
