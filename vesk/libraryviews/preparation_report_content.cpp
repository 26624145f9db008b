/*
 * Turns a library snapshot into the texts of the preparation report sheet, without touching
 * widgets. reportSheetContent finds the book, picks its edition through newestEdition and decodes
 * the report stored in it. The edition and report found there are then the input of
 * reportSetForLine, reportRows and nothingToWarnOf.
 */
#include "vesk/libraryviews/preparation_report_content.h"

#include "vesk/library/device_profile.h"
#include "vesk/library/display_texts.h"

namespace vesk::libraryviews {

namespace {

const QString kReportDot = QStringLiteral(" \u00B7 ");

QString joined(const std::vector<QString>& parts, const QString& separator) {
  QStringList list(parts.begin(), parts.end());
  return list.join(separator);
}

}  // namespace

// Looks only among the editions of the book's current source. The comparison is strict, so with
// times 3, 5 and 5 the second edition wins and the third doesn't replace it.
const EditionRecord* newestEdition(const library::LibrarySnapshot& snapshot, const QString& bookID) {
  const auto book = std::find_if(snapshot.books.begin(), snapshot.books.end(),
                                 [&](const BookRecord& b) { return b.id == bookID; });
  if (book == snapshot.books.end()) return nullptr;
  const EditionRecord* newest = nullptr;
  for (const EditionRecord* e : snapshot.editionsOf(book->currentSource))
    if (!newest || e->preparedAt > newest->preparedAt) newest = e;
  return newest;
}

// Fills in as much as the snapshot gives: nothing for an unknown book, the title and any problem
// for a known one. Edition and report are set together or not at all, so whoever has checked the
// report may read the edition too.
ReportSheetContent reportSheetContent(const library::LibrarySnapshot& snapshot, const QString& bookID) {
  ReportSheetContent content;
  const auto book = std::find_if(snapshot.books.begin(), snapshot.books.end(),
                                 [&](const BookRecord& b) { return b.id == bookID; });
  if (book == snapshot.books.end()) return content;
  content.title = book->title;
  content.problem = book->problemMessage;
  if (const EditionRecord* edition = newestEdition(snapshot, bookID)) {
    // A report that doesn't decode is no report.
    if (auto report = library::PreparationReport::fromJson(edition->report)) {
      content.edition = *edition;
      content.report = std::move(report);
    }
  }
  return content;
}

QString reportSetForLine(const EditionRecord& edition, const library::Calendar& calendar) {
  // Null for an id that has no profile; the line then shows the id itself.
  const auto* profile = library::DeviceProfile::profile(edition.profileId);
  return QStringLiteral("Set for the ") + (profile ? profile->name : edition.profileId) + QStringLiteral(", ") +
         library::dateTimeText(edition.preparedAt, calendar) + QLatin1Char('.');
}

bool nothingToWarnOf(const library::PreparationReport& report) {
  return report.warnings.empty() && report.missingGlyphs.isEmpty();
}

// The row order is fixed, and the tests read values by index. Two layouts of 212 and 31 pages give
// "medium 212 · large 31", and 24 chapters with 3 notes give "24 · 3 notes"; without notes it is
// just "24".
std::vector<ReportRow> reportRows(const EditionRecord& edition, const library::PreparationReport& report,
                                  const QLocale& locale) {
  std::vector<QString> pages;
  for (const auto& layout : report.layouts) pages.push_back(layout.layout + QLatin1Char(' ') + QString::number(layout.pages));
  QString chapters = QString::number(report.chapters);
  if (report.notes >= 1) chapters += kReportDot + library::countText(report.notes, QStringLiteral("note"), QStringLiteral("notes"));
  // 5 placed and 2 left out read "5 placed, 2 left out"; with none left out the bare "5" is
  // enough.
  const QString pictures = report.images.leftOut < 1
                               ? QString::number(report.images.placed)
                               : QString::number(report.images.placed) + QStringLiteral(" placed, ") +
                                     QString::number(report.images.leftOut) + QStringLiteral(" left out");
  // The list of languages comes first; the report's single language stands in when the list is
  // empty.
  const QString language = report.languages.empty() ? report.language : joined(report.languages, QStringLiteral(", "));
  const QString hyphenated =
      report.hyphenated.empty() ? QStringLiteral("None") : joined(report.hyphenated, QStringLiteral(", "));
  return {{QStringLiteral("Pages"), joined(pages, kReportDot)},
          {QStringLiteral("Chapters"), chapters},
          {QStringLiteral("Pictures"), pictures},
          {QStringLiteral("Language"), language},
          {QStringLiteral("Hyphenated"), hyphenated},
          {QStringLiteral("Size"), library::byteCountText(edition.packSize, locale)}};
}

}  // namespace vesk::libraryviews
