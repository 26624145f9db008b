/*
 * Tests the book information and preparation report sheets against a database and the model that
 * follows it. The usual path is to write a row, wait until the model's snapshot has it, then build
 * a sheet and read its widgets; a sheet built before the wait could still see the old book. Most
 * tests make the sheet directly, while those about keys and live updates set the model's sheet
 * property and let a MainSplitView present it. Many widgets are found by object name, such as
 * "setFor" or "noWarnings", so renaming one in a sheet breaks the tests here.
 */
#include "vesk/libraryviews/book_information_sheet.h"
#include "vesk/libraryviews/inspector_panes.h"
#include "vesk/libraryviews/preparation_report_sheet.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/library/preparation_report.h"
#include "vesk/window/palette.h"
#include "vesk/window/root_view.h"
#include "vesk/window/window_test_library.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUndoStack>

namespace vesk::libraryviews {
namespace {

using namespace library::testrows;

// The least a prepared edition's report needs here. Missing letters and warnings are left out, so
// a test that wants them adds them before calling toJson.
library::PreparationReport report(const QString& title, const QString& authors) {
  library::PreparationReport r;
  r.title = title;
  r.authors = authors;
  r.language = QStringLiteral("en");
  r.chapters = 3;
  r.layouts = {{QStringLiteral("medium"), 120}};
  return r;
}

// Starts each test with one book, "b1", titled Walden and without an edition, already visible in
// the model.
class SheetTest : public window::test::WindowLibrary {
 protected:
  void SetUp() override {
    WindowLibrary::SetUp();
    open(false);
    addBook(QStringLiteral("b1"), QStringLiteral("Walden"));
    ASSERT_TRUE(until([&] { return model_->book(QStringLiteral("b1")).has_value(); }));
    // The actions carry a pointer to the fixture's own stack, so saves made in a presented sheet
    // can be undone through undo_.
    actions_.undo = &undo_;
  }
  // Adds an edition to "b1" and returns once the snapshot has it. The link to the book is the
  // source hash, sha("b1"), not the book's id; `prepared` decides which of several editions is the
  // latest.
  void addEdition(const QString& id, const QString& profile, const QDateTime& prepared, const QString& json) {
    auto e = edition(id, sha(QStringLiteral("b1")), id, sha(id), prepared);
    e.profileId = profile;
    e.report = json;
    database().writer->write([&](DatabaseConnection& c) { c.insert(e); });
    ASSERT_TRUE(until([&] {
      return std::any_of(model_->snapshot().editions.begin(), model_->snapshot().editions.end(),
                         [&](const EditionRecord& r) { return r.id == id; });
    }));
  }
  // Reads the stored row past the model, since the model's title alone doesn't tell a correction
  // from the title the file gives. The row must exist, as the result is dereferenced unchecked.
  BookRecord row() {
    return database().writer->read(
        [](DatabaseConnection& c) { return *c.fetchOne<BookRecord>("SELECT * FROM book WHERE id = 'b1'"); });
  }
  // The window's frame presents the sheets while the model asks for them.
  template <class Sheet>
  Sheet* presented() {
    // The frame is made on first use, after the panes are registered, and kept for later calls.
    // The result is null when no sheet is up or when the one that is up is of another kind.
    if (!frame_) {
      registerInspectorPanes();
      frame_ = std::make_unique<window::MainSplitView>(*model_, actions_);
      frame_->show();
    }
    return frame_->sheet() ? frame_->sheet()->findChild<Sheet*>() : nullptr;
  }
  void TearDown() override {
    // The frame was built on the model and the actions, so it goes before the base class takes
    // down its part.
    frame_.reset();
    WindowLibrary::TearDown();
  }

  QUndoStack undo_;
  window::WindowActions actions_;
  std::unique_ptr<window::MainSplitView> frame_;
};

// A title is required and authors are not: blanks and tabs alone disable Save, while one letter
// with an empty authors field enables it.
TEST_F(SheetTest, InformationSheetSavesOnlyATitle) {
  BookInformationSheet sheet(*model_, &undo_, QStringLiteral("b1"));
  EXPECT_EQ(sheet.titleField()->text(), QStringLiteral("Walden"));
  EXPECT_TRUE(sheet.save()->isEnabled());
  sheet.titleField()->setText(QStringLiteral("  \t "));
  EXPECT_FALSE(sheet.save()->isEnabled());
  sheet.titleField()->setText(QStringLiteral("W"));
  sheet.authorsField()->clear();
  EXPECT_TRUE(sheet.save()->isEnabled());

  // An id the model doesn't know gives an empty sheet that can't be saved, not a failure.
  BookInformationSheet gone(*model_, &undo_, QStringLiteral("no-such-book"));
  EXPECT_TRUE(gone.titleField()->text().isEmpty());
  EXPECT_FALSE(gone.save()->isEnabled());
  // isVisibleTo asks whether the button would show if the sheet did. The sheet is never shown
  // here, so isVisible would be false in both cases.
  EXPECT_FALSE(gone.useFiles()->isVisibleTo(&gone));
}

TEST_F(SheetTest, UseTheFilesShowsFillsAndGoes) {
  {
    BookInformationSheet sheet(*model_, &undo_, QStringLiteral("b1"));
    EXPECT_FALSE(sheet.useFiles()->isVisibleTo(&sheet)) << "no prepared edition: no file's values";
  }
  addEdition(QStringLiteral("e1"), QStringLiteral("x4"), at(5),
             QString::fromUtf8(report(QStringLiteral("Walden"), QStringLiteral("H. D. Thoreau")).toJson()));
  BookInformationSheet sheet(*model_, &undo_, QStringLiteral("b1"));
  // The title already equals the file's, so this difference in the authors alone must bring the
  // button up. The markup in the text stands for a name that contains tag characters.
  sheet.authorsField()->setText(QStringLiteral("Someone <b>Else</b>"));
  ASSERT_TRUE(sheet.useFiles()->isVisibleTo(&sheet)) << "title equal, authors differ";
  EXPECT_TRUE(sheet.useFiles()->toolTip().contains(
      QStringLiteral("The title and author the book\u2019s file gives: \u201CWalden\u201D by H. D. Thoreau")));
  // The click fills both fields; they then equal the file's values, and the button has nothing
  // left to offer.
  sheet.useFiles()->click();
  EXPECT_EQ(sheet.titleField()->text(), QStringLiteral("Walden"));
  EXPECT_EQ(sheet.authorsField()->text(), QStringLiteral("H. D. Thoreau"));
  EXPECT_FALSE(sheet.useFiles()->isVisibleTo(&sheet));
}

// Two saves in a row: Walden becomes My Walden, stored as a correction, then Walden again, which
// is stored as no correction because it equals the title in the edition's report.
TEST_F(SheetTest, SavingTheFilesTitleDropsTheCorrectionAndUndoRestores) {
  addEdition(QStringLiteral("e1"), QStringLiteral("x4"), at(5),
             QString::fromUtf8(report(QStringLiteral("Walden"), QString()).toJson()));
  {
    BookInformationSheet sheet(*model_, &undo_, QStringLiteral("b1"));
    sheet.titleField()->setText(QStringLiteral("My Walden"));
    sheet.save()->click();
    ASSERT_TRUE(until([&] { return model_->book(QStringLiteral("b1"))->title == QStringLiteral("My Walden"); }));
    EXPECT_EQ(row().overriddenTitle(), QStringLiteral("My Walden"));
  }
  BookInformationSheet sheet(*model_, &undo_, QStringLiteral("b1"));
  sheet.titleField()->setText(QStringLiteral("Walden"));
  sheet.save()->click();
  ASSERT_TRUE(until([&] { return model_->book(QStringLiteral("b1"))->title == QStringLiteral("Walden"); }));
  // The title shown would be Walden with or without a stored correction, so only the row can prove
  // that the correction was dropped.
  EXPECT_EQ(row().overriddenTitle(), std::nullopt);

  EXPECT_EQ(undo_.undoText(), QStringLiteral("Edit Book Information"));
  // One undo takes back the second save alone, so the title returns to My Walden and not to the
  // Walden of the start.
  undo_.undo();
  ASSERT_TRUE(until([&] { return model_->book(QStringLiteral("b1"))->title == QStringLiteral("My Walden"); }));
}

TEST_F(SheetTest, InformationSheetReturnSavesEscapeCancels) {
  model_->setBookInfoSheet(QStringLiteral("b1"));
  auto* sheet = presented<BookInformationSheet>();
  ASSERT_TRUE(sheet);
  sheet->titleField()->setText(QStringLiteral("Not This"));
  // The key goes to the title field, where the user would be typing; the sheet still has to act on
  // it and clear the model's property.
  QTest::keyClick(sheet->titleField(), Qt::Key_Escape);
  EXPECT_EQ(model_->bookInfoSheet(), std::nullopt);
  // Pending events run first, so that a change still waiting in the queue would show in the title
  // below.
  QCoreApplication::processEvents();
  EXPECT_EQ(model_->book(QStringLiteral("b1"))->title, QStringLiteral("Walden"));

  model_->setBookInfoSheet(QStringLiteral("b1"));
  // Asked for again, as the earlier pointer belongs to the sheet that Escape closed.
  sheet = presented<BookInformationSheet>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->titleField()->text(), QStringLiteral("Walden")) << "a new sheet starts from the book";
  sheet->titleField()->setText(QStringLiteral("Walden Two"));
  QTest::keyClick(sheet->titleField(), Qt::Key_Return);
  EXPECT_EQ(model_->bookInfoSheet(), std::nullopt);
  ASSERT_TRUE(until([&] { return model_->book(QStringLiteral("b1"))->title == QStringLiteral("Walden Two"); }));
}

// Twelve warnings are enough to overflow their area, which stays 180 high and scrolls; the two
// missing letters are read out in the accessible name.
TEST_F(SheetTest, ReportShowsEveryRowLettersAndScrollingWarnings) {
  auto r = report(QStringLiteral("Walden"), QString());
  r.missingGlyphs = QStringLiteral("\u0416\u0436");
  for (int i = 0; i < 12; ++i)
    r.warnings.push_back({QStringLiteral("w%1").arg(i), QStringLiteral("Warning number %1, long enough to wrap onto a "
                                                                        "second line in a sheet this wide.")
                                                            .arg(i)});
  addEdition(QStringLiteral("e1"), QStringLiteral("x4"), at(5), QString::fromUtf8(r.toJson()));
  PreparationReportSheet sheet(*model_, QStringLiteral("b1"));
  sheet.show();
  for (const char* label : {"Pages", "Chapters", "Pictures", "Language", "Hyphenated", "Size"})
    EXPECT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("value:") + QLatin1String(label))) << label;
  // report() sets nothing about hyphenation, and the row says so in a word instead of being left
  // out.
  EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("value:Hyphenated"))->text(), QStringLiteral("None"));
  auto* letters = sheet.findChild<QWidget*>(QStringLiteral("missingLetters"));
  ASSERT_TRUE(letters);
  EXPECT_TRUE(letters->accessibleName().endsWith(QStringLiteral("hollow box: \u0416\u0436")));
  EXPECT_EQ(sheet.findChildren<QWidget*>(QStringLiteral("warning")).size(), 12);
  ASSERT_TRUE(sheet.warnings());
  EXPECT_EQ(sheet.warnings()->height(), 180);
  // The scroll bar's range is worked out when the layout runs, so the posted layout requests are
  // delivered before its maximum is read.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_GT(sheet.warnings()->verticalScrollBar()->maximum(), 0);
  EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("noWarnings")));
}

// A Japanese novel's type lacks a thousand letters: they scroll, and the sheet with its Done
// button fits a 1366 × 768 screen.
TEST_F(SheetTest, AThousandMissingLettersScrollWithinTheSheet) {
  auto r = report(QStringLiteral("Kusamakura"), QString());
  // Since 37 shares no factor with 20000, the 1100 steps give 1100 different characters: k = 0
  // gives U+4E00, k = 1 U+4E25, and k = 541 wraps from 20017 to 17. The highest possible, U+4E00 +
  // 19999, is U+9C1F, still within the CJK ideographs.
  for (int k = 0; k < 1100; ++k) r.missingGlyphs += QChar(0x4E00 + (k * 37) % 20000);
  addEdition(QStringLiteral("e1"), QStringLiteral("x4"), at(5), QString::fromUtf8(r.toJson()));
  PreparationReportSheet sheet(*model_, QStringLiteral("b1"));
  sheet.show();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  ASSERT_TRUE(sheet.letters());
  EXPECT_EQ(sheet.letters()->height(), 180);
  EXPECT_GT(sheet.letters()->verticalScrollBar()->maximum(), 0);
  // The sheet may ask for at most 688 pixels, which leaves 80 of the screen's height for what
  // surrounds it.
  EXPECT_LE(sheet.sizeHint().height(), 768 - 80);
}

// The warnings' area, which the arrow keys scroll, shows when it has the keyboard's focus.
TEST_F(SheetTest, TheWarningsAreaShowsTheFocus) {
  auto r = report(QStringLiteral("Walden"), QString());
  for (int i = 0; i < 12; ++i) r.warnings.push_back({QStringLiteral("w%1").arg(i), QStringLiteral("Warning %1.").arg(i)});
  addEdition(QStringLiteral("e1"), QStringLiteral("x4"), at(5), QString::fromUtf8(r.toJson()));
  PreparationReportSheet sheet(*model_, QStringLiteral("b1"));
  sheet.show();
  sheet.activateWindow();
  // A widget has the focus only in an active window, so hasFocus below would fail without this
  // wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  ASSERT_TRUE(sheet.warnings());
  ASSERT_NE(sheet.warnings()->focusPolicy() & Qt::TabFocus, 0);
  // The first picture must be taken without the focus, wherever showing the sheet has put it; the
  // two grabs then differ by the focus alone.
  sheet.warnings()->clearFocus();
  const QImage plain = sheet.warnings()->grab().toImage();
  sheet.warnings()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(sheet.warnings()->hasFocus());
  EXPECT_NE(sheet.warnings()->grab().toImage(), plain);
}

// Goes through what the report's heading can say as "b1" gains editions: none at first, then two,
// then one with an unknown profile, and at last a problem. Each sheet is new, so it reads the
// snapshot as it is at that step.
TEST_F(SheetTest, ReportCases) {
  {
    PreparationReportSheet none(*model_, QStringLiteral("b1"));
    EXPECT_TRUE(none.findChild<QLabel*>(QStringLiteral("notPrepared")));
  }
  const QString json = QString::fromUtf8(report(QStringLiteral("Walden"), QString()).toJson());
  addEdition(QStringLiteral("older"), QStringLiteral("x3"), at(5), json);
  // Prepared at(7) against at(5), so this edition is the one reported, and the heading must name
  // x4pro's device and not x3's.
  addEdition(QStringLiteral("newer"), QStringLiteral("x4pro"), at(7), json);
  {
    PreparationReportSheet sheet(*model_, QStringLiteral("b1"));
    auto* setFor = sheet.findChild<QLabel*>(QStringLiteral("setFor"));
    ASSERT_TRUE(setFor);
    EXPECT_TRUE(setFor->text().startsWith(QStringLiteral("Set for the ") +
                                          library::DeviceProfile::profile(QStringLiteral("x4pro"))->name + ", "));
    EXPECT_TRUE(sheet.findChild<QWidget*>(QStringLiteral("noWarnings")));
    EXPECT_FALSE(sheet.warnings());
  }
  // The latest edition now has a profile with no known device name, and the heading falls back on
  // the profile's id as it stands.
  addEdition(QStringLiteral("lab"), QStringLiteral("x9-lab"), at(9), json);
  {
    PreparationReportSheet sheet(*model_, QStringLiteral("b1"));
    EXPECT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("setFor"))->text().startsWith("Set for the x9-lab, "));
  }
  {
    // An unknown book looks the same as one without an edition.
    PreparationReportSheet gone(*model_, QStringLiteral("no-such-book"));
    EXPECT_TRUE(gone.findChild<QLabel*>(QStringLiteral("notPrepared")));
  }
  database().writer->write([](DatabaseConnection& c) {
    c.execute("UPDATE book SET problem_code = 'format', problem_message = 'Not a book.' WHERE id = 'b1'");
  });
  // front() is "b1", the one book the fixture adds.
  ASSERT_TRUE(until([&] { return model_->snapshot().books.front().problemMessage.has_value(); }));
  PreparationReportSheet problem(*model_, QStringLiteral("b1"));
  EXPECT_TRUE(problem.findChild<QWidget*>(QStringLiteral("problem")));
  // Three editions exist by now, yet the problem takes the place of the heading.
  EXPECT_FALSE(problem.findChild<QLabel*>(QStringLiteral("setFor")));
}

// Each mark the report can show, with a book that makes it true and one that makes it false: the
// green all-clear only when the engine warned of nothing and every letter can be drawn.
TEST_F(SheetTest, EveryMarkOfTheReportFollowsTheBook) {
  // These are object names. Each case lists the marks it expects, and the loop below checks all
  // five, so a mark that shows when it shouldn't fails as well as one that is absent.
  const QStringList marks{"problem", "notPrepared", "missingLetters", "warning", "noWarnings"};
  const struct {
    const char* name;
    const char* problem;  // the book's problem message, when set
    bool prepared;        // an edition with a report
    const char* missing;  // letters the type lacks
    int warnings;
    QStringList shown;
  } cases[] = {
      {"whole", nullptr, true, "", 0, {"noWarnings"}},
      {"letters drawn as boxes", nullptr, true, "\u8349\u6795", 0, {"missingLetters"}},
      {"warnings", nullptr, true, "", 2, {"warning"}},
      {"letters and warnings", nullptr, true, "\u0416", 1, {"missingLetters", "warning"}},
      {"not prepared", nullptr, false, "", 0, {"notPrepared"}},
      {"failed", "Not a book.", true, "", 0, {"problem"}},
      {"failed before any copy", "Not a book.", false, "", 0, {"problem"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh id for each case, "case0", "case1" and so on, keeps the books and their editions
    // apart in the one database.
    const QString id = QStringLiteral("case%1").arg(n++);
    addBook(id, QString::fromUtf8(c.name));
    if (c.prepared) {
      auto r = report(QString::fromUtf8(c.name), QString());
      r.missingGlyphs = QString::fromUtf8(c.missing);
      for (int w = 0; w < c.warnings; ++w) r.warnings.push_back({QStringLiteral("w"), QStringLiteral("Warning %1.").arg(w)});
      // Written here and not with addEdition, which ties its edition to "b1"; this one is tied to
      // the case's book by sha(id).
      auto e = edition(id + QStringLiteral("-e"), sha(id), id, sha(id + QStringLiteral("-e")), at(5));
      e.report = QString::fromUtf8(r.toJson());
      database().writer->write([&](DatabaseConnection& db) { db.insert(e); });
    }
    if (c.problem)
      database().writer->write([&](DatabaseConnection& db) {
        db.execute("UPDATE book SET problem_code = 'format', problem_message = ? WHERE id = ?", QString::fromUtf8(c.problem), id);
      });
    // Waits for the problem and the edition to match the case in presence and in absence. Without
    // both, the sheet could be built between two writes and show the marks of a half-made book.
    ASSERT_TRUE(until([&] {
      const auto book = model_->book(id);
      const auto& editions = model_->snapshot().editions;
      return book && book->problem.has_value() == bool(c.problem) &&
             std::any_of(editions.begin(), editions.end(), [&](const EditionRecord& e) { return e.sourceSha256 == sha(id); }) ==
                 c.prepared;
    }));
    PreparationReportSheet sheet(*model_, id);
    for (const QString& mark : marks)
      EXPECT_EQ(bool(sheet.findChild<QWidget*>(mark)), c.shown.contains(mark)) << mark.toStdString();
    if (auto* calm = sheet.findChild<QWidget*>(QStringLiteral("noWarnings"))) {
      // The colour is read from the last label inside the mark.
      EXPECT_EQ(calm->findChildren<QLabel*>().back()->palette().color(QPalette::WindowText),
                window::paletteColor(window::PaletteColor::green));
    }
    if (auto* problem = sheet.findChild<QWidget*>(QStringLiteral("problem"))) {
      EXPECT_EQ(problem->findChildren<QLabel*>().back()->palette().color(QPalette::WindowText),
                window::paletteColor(window::PaletteColor::rust));
    }
  }
}

// The sheet stays open while the edition arrives, and the same pointer is read before and after:
// "notPrepared" gives way to "setFor" without the sheet being presented again.
TEST_F(SheetTest, ReportFollowsTheSnapshotAndReturnCloses) {
  model_->setReportSheet(QStringLiteral("b1"));
  auto* sheet = presented<PreparationReportSheet>();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("notPrepared")));
  addEdition(QStringLiteral("e1"), QStringLiteral("x4"), at(5),
             QString::fromUtf8(report(QStringLiteral("Walden"), QString()).toJson()));
  EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("setFor")));
  // Return on the Done button must close the sheet through the model, which then asks for none.
  QTest::keyClick(sheet->done(), Qt::Key_Return);
  EXPECT_EQ(model_->reportSheet(), std::nullopt);
}

}  // namespace
}  // namespace vesk::libraryviews
