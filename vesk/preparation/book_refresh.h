#pragma once

#include "vesk/database/book_record.h"
#include "vesk/library/preparation_report.h"

namespace vesk::preparation {

// Follows a new preparation's title, authors and language, except where the person edited the
// field (its key is in the book's overrides). An empty report value changes nothing.
void refreshBook(BookRecord& book, const library::PreparationReport& report);

}  // namespace vesk::preparation
