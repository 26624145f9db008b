/*
 * Tests the report sheet's texts on a small snapshot of two books, without any widget. The fixture
 * starts with no editions, and each test adds the ones it needs through addEdition, which stores a
 * report as JSON text so that decoding is tested along the way. The tests cover which edition is
 * chosen, what is left empty when there is no usable report, and how the rows read in their long
 * and short forms.
 */
#include "vesk/libraryviews/preparation_report_content.h"

#include "vesk/library/library_test_rows.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace vesk::libraryviews {
namespace {

using namespace library::testrows;
using library::PreparationReport;

// Filled so that reportRows takes its longer branches: notes above zero, pictures left out,
// several languages and a hyphenated one. The Rows test clears these again for the short forms.
PreparationReport sampleReport() {
  PreparationReport r;
  r.title = QStringLiteral("Walden");
  r.language = QStringLiteral("en");
  r.chapters = 24;
  r.notes = 3;
  r.images = {5, 2};
  r.layouts = {{QStringLiteral("medium"), 212}, {QStringLiteral("large"), 31}};
  r.languages = {QStringLiteral("en"), QStringLiteral("fr")};
  r.hyphenated = {QStringLiteral("en-us")};
  return r;
}

class ReportContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snapshot.books = {book(QStringLiteral("b1"), QStringLiteral("Walden"), sha("s1"), at(1)),
                      book(QStringLiteral("b2"), QStringLiteral("Other"), sha("s2"), at(1))};
    snapshot.books[0].currentSource = sha("s1");
  }
  // The report goes in as raw text, so a test can also store one that doesn't decode. The snapshot
  // is indexed again after each addition, before anything is looked up in it.
  void addEdition(const QString& id, const QString& source, const QString& profile, const QDateTime& prepared,
                  const QString& report) {
    auto e = edition(id, source, id, sha(id), prepared);
    e.profileId = profile;
    e.report = report;
    snapshot.editions.push_back(e);
    snapshot.index();
  }
  library::LibrarySnapshot snapshot;
};

TEST_F(ReportContentTest, TheNewestEditionOfTheCurrentOriginal) {
  const QString json = QString::fromUtf8(sampleReport().toJson());
  addEdition(QStringLiteral("e1"), sha("s1"), QStringLiteral("x4"), at(3), json);
  addEdition(QStringLiteral("e2"), sha("s1"), QStringLiteral("x3"), at(5), json);
  addEdition(QStringLiteral("e3"), sha("s1"), QStringLiteral("x4pro"), at(5), json);  // same time: the first stays
  addEdition(QStringLiteral("e4"), sha("old"), QStringLiteral("x4"), at(9), json);     // an earlier original
  const auto content = reportSheetContent(snapshot, QStringLiteral("b1"));
  EXPECT_EQ(content.title, QStringLiteral("Walden"));
  ASSERT_TRUE(content.edition);
  // e2 replaces e1 because 5 is later than 3, and e3 doesn't replace e2 because 5 is not later
  // than 5. The 9 of e4 never enters the comparison, as its source isn't the book's current one.
  EXPECT_EQ(content.edition->id, QStringLiteral("e2"));
  EXPECT_EQ(content.report, sampleReport());

  // A fixed zone and locale keep the date text the same on every machine.
  library::Calendar calendar;
  calendar.zone = QTimeZone::utc();
  calendar.locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
  EXPECT_EQ(reportSetForLine(*content.edition, calendar),
            QStringLiteral("Set for the ") + library::DeviceProfile::profile(QStringLiteral("x3"))->name +
                QStringLiteral(", ") + library::dateTimeText(at(5), calendar) + QStringLiteral("."));
  // No profile has this id, so the line must fall back to the id itself.
  auto unknown = *content.edition;
  unknown.profileId = QStringLiteral("x9-lab");
  EXPECT_TRUE(reportSetForLine(unknown, calendar).startsWith(QStringLiteral("Set for the x9-lab, ")));
}

TEST_F(ReportContentTest, NoReportCases) {
  // Valid JSON, but the title is a number, so the report doesn't decode. The edition must then
  // stay empty as well, though the snapshot holds it.
  addEdition(QStringLiteral("e1"), sha("s2"), QStringLiteral("x4"), at(3), QStringLiteral("{\"title\": 1}"));
  const auto undecodable = reportSheetContent(snapshot, QStringLiteral("b2"));
  EXPECT_EQ(undecodable.title, QStringLiteral("Other"));
  EXPECT_FALSE(undecodable.edition);
  EXPECT_FALSE(undecodable.report);

  // b1 has no edition at this point: the one added above belongs to the source of b2.
  const auto none = reportSheetContent(snapshot, QStringLiteral("b1"));
  EXPECT_EQ(none.title, QStringLiteral("Walden"));
  EXPECT_FALSE(none.report);

  // An unknown id leaves even the title empty, which tells a missing book from one that is merely
  // not prepared.
  const auto gone = reportSheetContent(snapshot, QStringLiteral("gone"));
  EXPECT_FALSE(gone.title);
  EXPECT_FALSE(gone.report);

  // The problem has to come through even when the book also has an edition with a good report.
  snapshot.books[0].problemMessage = QStringLiteral("The file is not an EPUB.");
  addEdition(QStringLiteral("e2"), sha("s1"), QStringLiteral("x4"), at(3), QString::fromUtf8(sampleReport().toJson()));
  const auto problem = reportSheetContent(snapshot, QStringLiteral("b1"));
  EXPECT_EQ(problem.problem, QStringLiteral("The file is not an EPUB."));
}

TEST_F(ReportContentTest, Rows) {
  EditionRecord e = edition(QStringLiteral("e"), sha("s1"), QStringLiteral("k"), sha("p"), at(1));
  e.packSize = 1'234'567;
  const QLocale english(QLocale::English, QLocale::UnitedKingdom);
  // Formatted by the same function that reportRows uses, so the test checks the row and not the
  // wording of sizes.
  const QString size = library::byteCountText(e.packSize, english);
  auto rows = reportRows(e, sampleReport(), english);
  EXPECT_EQ(rows, (std::vector<ReportRow>{{"Pages", "medium 212 · large 31"},
                                          {"Chapters", "24 · 3 notes"},
                                          {"Pictures", "5 placed, 2 left out"},
                                          {"Language", "en, fr"},
                                          {"Hyphenated", "en-us"},
                                          {"Size", size}}));
  // The same report with each optional part emptied. The language row then falls back to the
  // single "en", and the hyphenated row to "None".
  auto plain = sampleReport();
  plain.notes = 0;
  plain.images = {5, 0};
  plain.languages.clear();
  plain.hyphenated.clear();
  rows = reportRows(e, plain, english);
  EXPECT_EQ(rows[1].value, QStringLiteral("24"));
  EXPECT_EQ(rows[2].value, QStringLiteral("5"));
  EXPECT_EQ(rows[3].value, QStringLiteral("en"));
  EXPECT_EQ(rows[4].value, QStringLiteral("None"));
}

}  // namespace
}  // namespace vesk::libraryviews
