#pragma once

#include "vesk/database/edition_record.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/library/preparation_report.h"

#include <QString>

#include <optional>
#include <vector>

namespace vesk::libraryviews {

// What the preparation report sheet shows for one book, looked up afresh in each snapshot.
struct ReportSheetContent {
  std::optional<QString> title;    // none: the book is gone
  std::optional<QString> problem;  // the last preparation of its original failed
  std::optional<EditionRecord> edition;
  std::optional<library::PreparationReport> report;  // set with `edition` only when it decodes
};

// The newest edition of the book's current original (the first of equal times), whatever it
// was prepared for; none without a book or an edition.
const EditionRecord* newestEdition(const library::LibrarySnapshot& snapshot, const QString& bookID);
ReportSheetContent reportSheetContent(const library::LibrarySnapshot& snapshot, const QString& bookID);

// "Set for the X4, 12 Mar 2026, 09:41." — an unknown model's id is shown as it is.
QString reportSetForLine(const EditionRecord& edition, const library::Calendar& calendar);

struct ReportRow {
  QString label;
  QString value;
  bool operator==(const ReportRow&) const = default;
};
// Pages, Chapters, Pictures, Language, Hyphenated and Size, in that order.
// Whether the report may tell the person all is well: no warning, and no letter drawn as a box.
bool nothingToWarnOf(const library::PreparationReport& report);

std::vector<ReportRow> reportRows(const EditionRecord& edition, const library::PreparationReport& report,
                                  const QLocale& locale = QLocale());

}  // namespace vesk::libraryviews
