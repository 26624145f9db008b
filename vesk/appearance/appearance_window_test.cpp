// The Reading Appearance window on a real catalog and the real engine: redrawing on a tile,
// the exact page at 1:1, comparing, applying to every scope and target, the page bar and keys.
#include "vesk/appearance/appearance_window.h"

#include "vesk/appearance/appearance_test_library.h"
#include "vesk/appearance/screen_density.h"
#include "vesk/shell/tab_order.h"
#include "vesk/database/appearance_record.h"
#include "vesk/window/palette.h"
#include "vesk/window/view_screenshots.h"
#include "tests/support/paths/test_paths.h"

#include <QActionGroup>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

namespace vesk::appearance {
namespace {

using library::AppearanceSettings;
using preparation::PackRenderer;

// Whether the page bar's arrows can turn a page.
bool arrowsOn(const AppearanceWindow& window) {
  // Counts the arrows found as well as those enabled, because with none found `on == 0` would hold
  // and the answer would be a false "off". The checks here don't stop the caller, so a count is
  // returned even after one fails.
  int on = 0, seen = 0;
  for (const QToolButton* button : window.findChildren<QToolButton*>())
    if (button->accessibleName() == QLatin1String("Previous page") || button->accessibleName() == QLatin1String("Next page")) {
      ++seen;
      on += button->isEnabled() ? 1 : 0;
    }
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(on == 0 || on == seen) << "one arrow on, one off";
  return on > 0;
}

// Fixture for the window tests. Its base supplies the model, the database and the helpers that add
// books and readers; this class adds the window, the undo stack and the waits. The model reaches
// its state some time after the database is written, so tests wait with `until` wherever they
// depend on the model or on drawing, and read at once only what a call finishes before returning.
class WindowTest : public test::AppearanceLibrary {
 protected:
  // The base is set up first, since `openLibrary` belongs to it.
  void SetUp() override {
    AppearanceLibrary::SetUp();
    openLibrary();
  }
  void TearDown() override {
    // The window goes first, while the model it was built on still exists.
    window_.reset();
    AppearanceLibrary::TearDown();
  }

  // The fixed size keeps layouts and screenshots comparable between runs. The reference is good
  // until `TearDown` or the next call, which replaces the window.
  AppearanceWindow& openWindow() {
    window_ = std::make_unique<AppearanceWindow>(*model_, &undo_);
    window_->resize(1240, 860);
    window_->show();
    return *window_;
  }

  // The fixture book on the reader "Desk", drawn.
  bool openOnDesk() {
    // Returns false instead of asserting, so the caller can stop its own test with ASSERT_TRUE.
    // The reader must be in the model before the window opens: without a reader the window would
    // compose for a model, and tests that expect "Desk" as the target would start from the wrong
    // place.
    addRealBook("greek", "Mill Letters", test::greekBook());
    addReader("r1", "Desk");
    if (!until([&] { return model_->reader("r1").has_value(); })) return false;
    model_->setAppearanceBookID("greek");
    openWindow();
    return settled();
  }

  // Waits until the window's work is done and the draft page is drawn.
  bool settled() {
    // All three conditions are needed, since a window with no running task may have drawn nothing
    // yet. Two limits apply: a book that can't be drawn never satisfies this, and right after a
    // change the old bitmap may still satisfy it, so wait for the changed value itself where that
    // matters.
    return until([&] {
      return window_->running() == 0 && !window_->preview().loading() && window_->preview().draftPage().bitmap;
    });
  }

  bool imageShown(EInkPage* page) {
    // The page has one key for what it should show and one for what it does show; its image is up
    // to date when they match. The empty check is there because two empty keys would match as
    // well. A null page counts as not shown.
    return until([&] { return page && !page->currentKey().isEmpty() && page->shownKey() == page->currentKey(); });
  }

  // Prepares the copy that a test compares the preview with: the previewed book, the device the
  // window composes for, and the stored form of size, margins and footer. The profile is read at
  // call time, so the window must already have its target.
  LoadedPack copyFor(const AppearanceSettings& settings) {
    const auto stored = settings.storedValues();
    return copyOf(window_->preview().bookID(),
                  library::PrepareOptions::forProfile(window_->profile().device, {stored.size, stored.margins, stored.footer}));
  }

  // Runs `work` on the renderer's pages for a copy made with these settings and hands back its
  // result. `waitFor` blocks until the task has ended, which is why the lambdas can capture locals
  // by reference. If the copy has no layout for the stored size, layout 1 is used.
  template <class Work>
  auto onCopy(const AppearanceSettings& settings, Work work) {
    const LoadedPack copy = copyFor(settings);
    const int layout = copy.layoutIndex(settings.storedValues().size).value_or(1);
    return QCoro::waitFor(PackRenderer::shared().withPack(
        copy.data, copy.sha256, [&](const PackRenderer::Pages& pages) { return work(pages, layout); }));
  }

  // Reads the rows from the database and not from the model's snapshot. The two differ until the
  // model has caught up, and tests use that difference to know when it has.
  std::vector<AppearanceRecord> appearanceRows() {
    return database().writer->read([](DatabaseConnection& c) { return c.fetchAll<AppearanceRecord>(); });
  }

  // Declared before the window so that it is destroyed after it: members go in reverse order.
  QUndoStack undo_;
  std::unique_ptr<AppearanceWindow> window_;
};

// The expected page and bitmap come from the renderer directly, through `onCopy`, so the window is
// compared with what the renderer makes of the same settings and not with stored images.
TEST_F(WindowTest, ASizeTileRedrawsTheSamePassageAndTheOneToOnePageIsTheReadersOwn) {
  addRealBook("greek", "Mill Letters", test::greekBook());
  model_->setAppearanceBookID("greek");
  auto& window = openWindow();
  ASSERT_TRUE(settled());
  // No reader was added, so the target falls through to the "x3" model.
  EXPECT_EQ(window.subtitle(), QStringLiteral("Mill Letters on Xteink X3"));
  // Nothing has been edited, so the draft equals the applied settings: there is no draft to mark
  // and nothing to compare.
  EXPECT_FALSE(window.draftPill()->isVisible());
  EXPECT_FALSE(window.compareToggle()->isEnabled());
  // Kept from before the change because page numbers can't be compared between sizes. The anchor
  // is the place in the text, and the page that holds it is looked up again in the new layout.
  const std::uint64_t start = window.preview().anchor();
  const Rendered before = window.preview().draftPage();

  window.controls().sizeTiles()[0]->click();
  // Waits for a different page and not for `settled()`, which the bitmap drawn before the click
  // could still satisfy.
  ASSERT_TRUE(until([&] { return window.running() == 0 && window.preview().draftPage() != before; }));
  const AppearanceSettings draft = window.preview().draft();
  // The tiles count from 0 and the sizes from 1, so tile 0 is size 1.
  EXPECT_EQ(draft.size, 1);
  const auto holding = onCopy(draft, [&](const auto& pages, int layout) { return pages.page(layout, start); });
  EXPECT_EQ(window.preview().draftPage().page, holding);
  EXPECT_TRUE(window.draftPill()->isVisible());
  EXPECT_TRUE(window.compareToggle()->isEnabled());

  // At 1:1 the page on screen is the renderer's bitmap: ink black on the panel's paper.
  window.setZoom(library::PreviewZoom::pixels);
  EInkPage* page = window.draftPage();
  ASSERT_TRUE(imageShown(page));
  // The lambda returns by value, so the dereferenced bitmap is copied out and can be read after
  // the renderer's pages are gone.
  const auto bitmap = onCopy(draft, [&](const auto& pages, int layout) {
    return *pages.render(layout, window.preview().draftPage().page, false, true);
  });
  // One known format with full alpha, so `pixel` can be compared directly with `qRgb` values.
  const QImage shot = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Must hold before the loop below: it walks the image's size but indexes the bitmap's bytes, and
  // a larger image would read past their end.
  ASSERT_EQ(shot.size(), QSize(int(bitmap.width), int(bitmap.height)));
  const QRgb paper = window::einkPaper().rgb();
  ASSERT_EQ(paper, qRgb(0xF1, 0xF0, 0xEB));
  // Mismatches are counted and checked once, so a wrong page gives one failure with a number and
  // not one for each pixel.
  int wrong = 0;
  // Each row is padded to whole bytes, so the width is rounded up: 10 pixels take (10 + 7) / 8 = 2
  // bytes, where 10 / 8 would give 1 and shift every later row.
  const std::int64_t stride = (bitmap.width + 7) / 8;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      // The leftmost pixel is the highest bit of its byte, and a set bit is ink. For x = 10 that
      // is byte 1 of the row and mask 0x80 >> 2 = 0x20.
      const bool ink = bitmap.bits[std::size_t(y * stride + x / 8)] & (0x80 >> (x % 8));
      if (shot.pixel(x, y) != (ink ? qRgb(0, 0, 0) : paper)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  window::writeScreenshots(*page, QStringLiteral("appearance-page-pixels"));

  // The same for margins and footer; comparing draws the applied page at the same passage.
  window.controls().marginTiles()[2]->click();
  window.controls().footerOption(AppearanceSettings::Footer::hairline)->click();
  ASSERT_TRUE(settled());
  EXPECT_EQ(window.preview().draft().margins, AppearanceSettings::Margins::wide);
  EXPECT_EQ(window.preview().draft().footer, AppearanceSettings::Footer::hairline);
  window.setCompare(true);
  // `settled()` looks at the draft page alone; the applied page has a bitmap of its own to wait
  // for.
  ASSERT_TRUE(until([&] { return window.running() == 0 && window.preview().appliedPage().bitmap; }));
  ASSERT_NE(window.appliedPage(), nullptr);
  const std::uint64_t anchor = window.preview().anchor();
  // The same anchor is looked up in the applied copy. The two pages may have different numbers,
  // since size, margins and footer change where pages break, but both must hold this passage.
  const auto appliedHolding =
      onCopy(window.preview().applied(), [&](const auto& pages, int layout) { return pages.page(layout, anchor); });
  EXPECT_EQ(window.preview().appliedPage().page, appliedHolding);
  window.setZoom(library::PreviewZoom::fit);
  window::writeScreenshots(window, QStringLiteral("appearance-comparing"));

  // Reset returns the draft and ends comparing.
  window.reset();
  ASSERT_TRUE(settled());
  EXPECT_FALSE(window.compare());
  EXPECT_EQ(window.preview().draft(), window.preview().applied());
  // The applied page widget is handed out only while it is shown, so null means that comparing has
  // ended on screen too.
  EXPECT_EQ(window.appliedPage(), nullptr);
}

// Each case edits, applies, checks the row and undoes it, leaving no row of its own for the next
// one.
TEST_F(WindowTest, ApplyWritesEachScopeForEachTargetAndUndoes) {
  ASSERT_TRUE(openOnDesk());
  auto& window = *window_;
  ASSERT_EQ(window.preview().target(), (Target{Target::Kind::reader, "r1"}));

  using Scope = AppearanceRecord::Scope;
  // `scope` is what the window is asked for, while `row` and `subject` are what the database must
  // then hold. They aren't one to one: the book scope writes a "greek/r1" row when the target is a
  // reader and a "greek" row when it is a model.
  struct Case {
    Target target;
    ApplyScope scope;
    Scope row;
    QString subject;
    QString text;
  };
  const Target desk{Target::Kind::reader, "r1"};
  const Target x4{Target::Kind::model, "x4"};
  const std::vector<Case> cases{
      {desk, ApplyScope::book, Scope::bookReader, "greek/r1",
       "Applied to Mill Letters on Desk. A new copy is being prepared; it goes on at its next sync."},
      {desk, ApplyScope::reader, Scope::reader, "r1",
       "Applied to every book on Desk. New copies are being prepared; they go on at its next sync."},
      {desk, ApplyScope::future, Scope::profile, "x4",
       "Saved as the default for new books on every Xteink X4. Books without their own appearance get new copies; "
       "they go on at their next sync."},
      {x4, ApplyScope::book, Scope::book, "greek", "Applied to Mill Letters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject.toStdString());
    window.setTarget(c.target);
    ASSERT_TRUE(settled());
    EXPECT_EQ(window.preview().target(), c.target);
    auto draft = window.preview().draft();
    // Picks a size that surely differs from the current one, since Apply needs a draft that
    // differs: 4 becomes 1, and anything else becomes 4.
    draft.size = draft.size == 4 ? 1 : 4;
    window.editDraft(draft);
    window.setScope(c.scope);
    EXPECT_EQ(window.scope(), c.scope);
    ASSERT_TRUE(window.controls().applyButton()->isEnabled())
        << window.preview().draft().size << " " << window.preview().applied().size << " " << draft.size;
    // The undone apply of the case before stays redoable until this push: count the place, not the stack.
    const int undoIndex = undo_.index();
    window.controls().applyButton()->click();
    // Checked without waiting: the click runs the whole apply, so the result, the row and the undo
    // entry are there when it returns.
    EXPECT_EQ(window.result(), c.text);
    ASSERT_TRUE(window.controls().resultCallout());
    EXPECT_FALSE(window.compare());
    const auto rows = appearanceRows();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const AppearanceRecord& r) { return r.scope == c.row && r.subject == c.subject; });
    // Ends the test when the row is absent, since the next line dereferences it.
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->size, draft.storedValues().size);
    // In the second case the stack starts with one undone command, so its count is 1 and its index
    // 0. The push drops that command: the count stays 1 while the index moves to 1.
    ASSERT_EQ(undo_.index(), undoIndex + 1);
    EXPECT_EQ(undo_.undoText(), QStringLiteral("Apply Appearance"));
    // The applied settings follow the model, which learns of the write later than the database
    // does, so they are checked only after the two agree.
    ASSERT_TRUE(until([&] { return model_->snapshot().appearance == appearanceRows(); }));
    EXPECT_EQ(window.preview().applied(), draft);
    // There was no such row before the apply, so undoing must remove it and not just restore an
    // older size.
    undo_.undo();
    const auto after = appearanceRows();
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [&](const AppearanceRecord& r) {
      return r.scope == c.row && r.subject == c.subject;
    }));
    // The next case works out its draft from the model's settings, so the undo has to reach the
    // model first.
    ASSERT_TRUE(until([&] { return model_->snapshot().appearance == appearanceRows(); }));
  }
  // A reader model offers no reader scope, and choosing one while it was chosen goes to the book.
  window.setTarget(desk);
  window.setScope(ApplyScope::reader);
  window.setTarget(x4);
  EXPECT_EQ(window.scope(), ApplyScope::book);
  EXPECT_FALSE(window.controls().scopeRow(ApplyScope::reader)->isVisible());
}

// Forgetting the reader while "every book on" it is chosen: the scope falls back to this book at
// once, and Apply writes that book's own appearance, before the window has recomposed for the
// reader's model and after, never the model's default.
TEST_F(WindowTest, AScopeWhoseReaderIsGoneFallsBackToTheBook) {
  ASSERT_TRUE(openOnDesk());
  auto& window = *window_;
  window.setScope(ApplyScope::reader);
  model_->forgetReader("r1", nullptr);
  // Waits for the model alone. The first pass of the loop is meant to meet the window before it
  // has loaded again, so nothing here may wait for it to settle.
  ASSERT_TRUE(until([&] { return !model_->reader("r1"); }));
  for (const bool recomposed : {false, true}) {
    SCOPED_TRACE(recomposed ? "after the window recomposed" : "before the window recomposed");
    if (recomposed) {
      ASSERT_TRUE(settled());
    }
    EXPECT_EQ(window.scope(), ApplyScope::book);
    EXPECT_EQ(window.controls().inputs().scope, ApplyScope::book) << "the controls show what Apply writes";
    auto draft = window.preview().draft();
    // Each pass needs a draft that differs from the one it starts with, or there would be nothing
    // new to apply.
    draft.size = draft.size == 4 ? 1 : 4;
    window.editDraft(draft);
    window.apply();
    EXPECT_EQ(window.result(), QStringLiteral("Applied to Mill Letters."));
    // Looks at every row, so a stray reader or model default written beside the book's row fails
    // too. With no rows the loop would check nothing, which is why the check after it asks for at
    // least one.
    for (const AppearanceRecord& row : appearanceRows()) {
      EXPECT_EQ(row.scope, AppearanceRecord::Scope::book);
      EXPECT_EQ(row.subject, QStringLiteral("greek"));
    }
    EXPECT_FALSE(appearanceRows().empty());
  }
}

TEST_F(WindowTest, AFailedApplyKeepsTheDraftAndADefaultLeavesABookWithItsOwnRowAlone) {
  ASSERT_TRUE(openOnDesk());
  auto& window = *window_;

  // The book's own row on this reader.
  auto own = window.preview().draft();
  // A size of 1 here and 4 for the default below make it plain from the number which of the two
  // rows the window follows.
  own.size = 1;
  window.editDraft(own);
  window.apply();
  ASSERT_TRUE(until([&] { return appearanceRows().size() == 1 && window.running() == 0; }));

  // The default for the model: the book's own row still wins, so its draft stays a draft.
  auto other = own;
  other.size = 4;
  window.editDraft(other);
  window.setScope(ApplyScope::future);
  window.apply();
  // The row for this book on this reader outranks the model's default, so the applied size is 1
  // although 4 was just saved. The draft of 4 therefore still differs, and the checks below expect
  // it to be marked and applicable.
  ASSERT_TRUE(until([&] { return window.preview().applied().size == 1; }));
  EXPECT_EQ(window.preview().draft().size, 4);
  EXPECT_TRUE(window.draftPill()->isVisible());
  EXPECT_TRUE(window.controls().applyButton()->isEnabled());

  // A failed write changes nothing but the result.
  database().writer->write([](DatabaseConnection& c) {
    // Makes each later insert into `library_op` abort, and with it the apply that needs one. The
    // trigger stays for the rest of the test, so steps that must write belong before it.
    c.executeScript("CREATE TRIGGER no_journal BEFORE INSERT ON library_op BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  });
  window.setScope(ApplyScope::book);
  // Turned on before the failing apply, so that the check below can tell whether the failure ended
  // comparing.
  window.setCompare(true);
  const int undoIndex = undo_.index();
  window.apply();
  EXPECT_EQ(window.result(), QStringLiteral("That change couldn’t be saved."));
  EXPECT_EQ(window.preview().draft().size, 4);
  EXPECT_EQ(window.preview().applied().size, 1);
  EXPECT_TRUE(window.compare());
  EXPECT_TRUE(window.draftPill()->isVisible());
  // A failed apply must not leave an entry that would undo something never written.
  EXPECT_EQ(undo_.index(), undoIndex);
  model_->setProblemAlert(std::nullopt);
}

TEST_F(WindowTest, ArrowsTurnPagesAndTheLabelGroupsOnlyTheCount) {
  addRealBook("greek", "Mill Letters", test::greekBook());
  model_->setAppearanceBookID("greek");
  // Set before the window opens, so that its first load starts there.
  model_->setAppearancePlace(0);
  auto& window = openWindow();
  ASSERT_TRUE(settled());
  EXPECT_EQ(model_->appearancePlace(), std::nullopt) << "the place is used once";
  EXPECT_EQ(window.preview().draftPage().page, 0);
  EXPECT_TRUE(arrowsOn(window));
  for (int i = 1; i <= 3; ++i) {
    // The key goes to the stage, which handles the arrows. Each press is waited for before the
    // next, so every single turn is checked.
    QTest::keyClick(window.stage(), Qt::Key_Right);
    ASSERT_TRUE(until([&] { return window.running() == 0 && window.preview().draftPage().page == i; }));
  }
  // Turning a page leaves the passage that was jumped to, so no jump is current and none of the
  // actions below stays checked.
  EXPECT_FALSE(window.jump());
  // Pages count from 0 inside and from 1 in the label, so page 3 reads "Page 4". `QString::number`
  // doesn't group digits, so this comparison relies on the fixture book having fewer than 1,000
  // pages.
  EXPECT_EQ(window.pageLabel(),
            QStringLiteral("Page 4 of ") + QString::number(window.preview().draftPage().pageCount));
  for (QAction* action : window.jumps()->actions()) EXPECT_FALSE(action->isChecked());

  window.goTo(Jump::hardest);
  ASSERT_TRUE(settled());
  // The page's own text shows where the jump landed, whatever number that page has in this layout.
  EXPECT_TRUE(window.preview().draftPage().text.contains(QStringLiteral("φίλε")));
  EXPECT_TRUE(window.jumps()->checkedAction());
  EXPECT_EQ(window.controlsButton()->toolTip(), QStringLiteral("Hide controls"));
  window.controlsButton()->click();
  EXPECT_EQ(window.controlsButton()->toolTip(), QStringLiteral("Show controls"));
  EXPECT_FALSE(window.controls().isVisible());
}

TEST_F(WindowTest, ProblemsAndAnEmptyWindowSayWhatIsWrong) {
  auto& window = openWindow();
  EXPECT_EQ(window.subtitle(), QStringLiteral("No book chosen"));
  EXPECT_EQ(window.pageLabel(), QStringLiteral("—"));
  EXPECT_FALSE(arrowsOn(window)) << "no pages to turn";
  window::writeScreenshots(window, QStringLiteral("appearance-no-book"));

  // Begins as a ZIP file does, which is what an EPUB is, but holds no archive. The space after
  // `\x04` ends the escape; without it the "b" would be read as another hex digit.
  const QByteArray notABook("PK\x03\x04 broken");
  addRealBook("broken", "Broken", std::vector<std::uint8_t>(notABook.begin(), notABook.end()));
  model_->setAppearanceBookID("broken");
  // `settled()` would time out here, since it asks for a drawn page; the end of this load is the
  // problem.
  ASSERT_TRUE(until([&] { return window.running() == 0 && window.preview().problem(); }));
  EXPECT_EQ(window.bookPicker()->currentText(), QStringLiteral("Broken"));
  window::writeScreenshots(window, QStringLiteral("appearance-problem"));
}

// A library with no book chosen has no "this book": the choices and Apply are for the books
// added from now on, and nothing is written for a book that isn't there.
TEST_F(WindowTest, WithNoBookChosenApplyIsForBooksAddedFromNowOn) {
  auto& window = openWindow();
  ASSERT_EQ(window.subtitle(), QStringLiteral("No book chosen"));
  // `isVisibleTo` asks whether the row is hidden within the window, whatever the state of the
  // window itself.
  EXPECT_FALSE(window.controls().scopeRow(ApplyScope::book)->isVisibleTo(&window));
  EXPECT_TRUE(window.controls().scopeRow(ApplyScope::future)->isVisibleTo(&window));
  EXPECT_EQ(window.scope(), ApplyScope::future);
  EXPECT_EQ(window.controls().inputs().scope, ApplyScope::future) << "the controls show what Apply writes";
  EXPECT_EQ(window.controls().applyButton()->text(), QStringLiteral("Save as Default for New Books"));
  auto draft = window.preview().draft();
  draft.size = draft.size == 4 ? 1 : 4;
  window.editDraft(draft);
  window.apply();
  const auto rows = appearanceRows();
  // The loop below would pass on an empty list, so a missing write has to be caught here.
  ASSERT_FALSE(rows.empty());
  for (const AppearanceRecord& row : rows) EXPECT_EQ(row.scope, AppearanceRecord::Scope::profile);
  window::writeScreenshots(window, QStringLiteral("appearance-no-book-chosen"));

  // Once a book is chosen, "this book" is offered again, as the person left it.
  addRealBook("greek", "Mill Letters", test::greekBook());
  model_->setAppearanceBookID("greek");
  ASSERT_TRUE(settled());
  EXPECT_TRUE(window.controls().scopeRow(ApplyScope::book)->isVisibleTo(&window));
  // The test never sets a scope. The future scope was the answer for want of a book, not a stored
  // choice, so the book scope returns once there is a book.
  EXPECT_EQ(window.scope(), ApplyScope::book);
}

// No library could be opened (a full disk at opening): the window has no book to show and
// nothing to apply to, so it shows no sample page and no Apply To choices.
TEST_F(WindowTest, WithoutALibraryThereIsNoBookAndNothingToApplyTo) {
  // Replaces the model from `SetUp` with one launched on a problem. It has to happen before the
  // window opens, since the window takes its model when it is built.
  model_ = std::make_unique<shell::AppModel>(
      shell::LaunchResult(LaunchProblem::unreadable(QStringLiteral("The disk is full."))), shell::AppModel::Services{});
  auto& window = openWindow();
  EXPECT_FALSE(window.draftPage()->content().sample);
  // Empty here, whereas an open library with no book chosen shows a dash.
  EXPECT_TRUE(window.pageLabel().isEmpty());
  EXPECT_FALSE(arrowsOn(window));
  for (ApplyScope scope : {ApplyScope::book, ApplyScope::reader, ApplyScope::future})
    EXPECT_FALSE(window.controls().scopeRow(scope)->isVisibleTo(&window));
  EXPECT_FALSE(window.controls().applyButton()->isVisibleTo(&window));
  // Nor does it take choices that could never be applied, or tell of a draft.
  const AppearanceSettings before = window.preview().draft();
  for (QAbstractButton* tile : window.controls().sizeTiles()) {
    EXPECT_FALSE(tile->isEnabled());
    // Qt ignores `click` on a disabled button, so the draft must come out unchanged below.
    tile->click();
  }
  window.controls().marginTiles().front()->click();
  EXPECT_EQ(window.preview().draft(), before);
  EXPECT_FALSE(window.controls().statusLabel()->isVisibleTo(&window));
  EXPECT_FALSE(window.controls().resetButton()->isVisibleTo(&window));
  EXPECT_FALSE(window.draftPill()->isVisibleTo(&window));
  window::writeScreenshots(window, QStringLiteral("appearance-no-library"));
}

// Every Tab stop of the window shows the focus: the stage, whose arrow keys turn the pages, rings
// its page bar, and the side panel's scroll area is no stop of its own.
TEST_F(WindowTest, EveryStopShowsTheFocus) {
  auto& window = openWindow();
  window.activateWindow();
  // A widget has the focus only while its window is active; without this wait the checks on
  // `hasFocus` would depend on timing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const auto stops = shell::focusOrder(&window);
  EXPECT_FALSE(stops.empty());
  for (QWidget* stop : stops) EXPECT_FALSE(qobject_cast<QScrollArea*>(stop)) << stop->metaObject()->className();
  QWidget* stage = window.stage();
  ASSERT_TRUE(std::find(stops.begin(), stops.end(), stage) != stops.end());
  // The picture to compare with must be taken without the focus, and the stage may already have it
  // when the window opens.
  stage->clearFocus();
  ASSERT_FALSE(stage->hasFocus());
  const QImage plain = stage->grab().toImage();
  // Gives the focus as the Tab key would, which is the case the ring is for.
  stage->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(stage->hasFocus());
  EXPECT_NE(stage->grab().toImage(), plain);
}

// A book of a very long title doesn't widen the book picker until the reader picker, the sizes
// and Compare with Applied fall into the toolbar's overflow, where no Tab reaches them.
TEST_F(WindowTest, ALongTitleLeavesTheToolbarWhole) {
  // Added before `openOnDesk`, which then chooses the other book: the long title only has to be in
  // the picker's list, not selected, to threaten its width.
  addRealBook("long", QStringLiteral("The Salt Meadow Tide Mirror Paper Silence: A Very Long Subtitle About the Many "
                                     "Things That Happened Before the Storm"),
              test::notedBook());
  ASSERT_TRUE(openOnDesk());
  // Both books must be in the picker before its width means anything.
  ASSERT_TRUE(until([&] { return window_->bookPicker()->count() == 2; }));
  QTest::qWait(0);  // the toolbar lays out again
  // Widgets that a toolbar moves into its overflow are hidden, so being visible shows that they
  // still fit.
  EXPECT_TRUE(window_->readerPicker()->isVisible());
  EXPECT_TRUE(window_->compareToggle()->isVisible());
  EXPECT_LE(window_->bookPicker()->width(), 320);
}

TEST_F(WindowTest, TheShownReaderIsSelectedFromTheResult) {
  addReader("r1", "Desk");
  ASSERT_TRUE(until([&] { return model_->reader("r1").has_value(); }));
  // Works on the model alone, so no window is opened and `TearDown` has none to destroy.
  showTheReader(*model_);
  EXPECT_EQ(model_->sidebar(), library::SidebarItem::ofReader("r1"));
}

TEST_F(WindowTest, ScreenshotsOfACorpusBook) {
  const QString path = qEnvironmentVariable("VESK_SHARED_DIR", QString::fromUtf8(vesk::test::sharedDir())) +
                       QStringLiteral("/corpus/moby-dick.epub");
  // Runs only on request and only where the corpus is present; otherwise the test is skipped and
  // not failed.
  if (qEnvironmentVariableIsEmpty("VESK_SCREENSHOTS") || !QFile::exists(path)) GTEST_SKIP() << "no screenshots asked";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  addRealBook("moby", "Moby-Dick", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  model_->setAppearanceBookID("moby");
  auto& window = openWindow();
  ASSERT_TRUE(settled());
  window::writeScreenshots(window, QStringLiteral("appearance-corpus-fit"));
  window.controls().sizeTiles()[3]->click();
  window.setCompare(true);
  ASSERT_TRUE(until([&] { return window.running() == 0 && window.preview().appliedPage().bitmap; }));
  window::writeScreenshots(window, QStringLiteral("appearance-corpus-comparing"));
  window.setCompare(false);
  window.setZoom(library::PreviewZoom::pixels);
  // The page's image can arrive after the zoom has changed, so the screenshot waits for it.
  ASSERT_TRUE(imageShown(window.draftPage()));
  window::writeScreenshots(window, QStringLiteral("appearance-corpus-pixels"));
  window::writeScreenshots(*window.draftPage(), QStringLiteral("appearance-corpus-page"));
  window.setZoom(library::PreviewZoom::fit);
  window.goTo(Jump::note);
  ASSERT_TRUE(settled());
  window::writeScreenshots(window, QStringLiteral("appearance-corpus-note"));
  window::writeScreenshots(window.controls(), QStringLiteral("appearance-controls-before"));
  window.apply();
  window::writeScreenshots(window.controls(), QStringLiteral("appearance-controls-after"));
}

TEST_F(WindowTest, TheTargetFollowsTheChosenReaderThenTheShownOneThenTheFocusedOne) {
  // A preview without a window, so that nothing reloads by itself and each rule for the target can
  // be tried with exactly the state set here.
  AppearancePreview preview;
  const Target x4{Target::Kind::model, "x4"};
  const Target x3{Target::Kind::model, "x3"};
  const Target desk{Target::Kind::reader, "r1"};
  model_->setAppearanceBookID("b1");
  preview.setTarget(x4);
  preview.setBookID("b1");
  EXPECT_EQ(composeTarget(*model_, preview), x4) << "a model stays while no reader is known";
  preview.setBookID("b2");
  // The preview still holds book "b2" while the model has "b1", so its X4 target belongs to
  // another book and isn't kept; the default model answers.
  EXPECT_EQ(composeTarget(*model_, preview), x3);

  addReader("r1", "Desk");
  ASSERT_TRUE(until([&] { return model_->reader("r1").has_value(); }));
  preview.setBookID("b1");
  EXPECT_EQ(composeTarget(*model_, preview), desk) << "with a reader known, the one in focus";
  model_->setAppearanceReader(QStringLiteral("gone"));
  // The missing reader is now both the chosen one and the one composed for, so both of those rules
  // must pass it over before the focused reader is reached.
  preview.setTarget({Target::Kind::reader, "gone"});
  EXPECT_EQ(composeTarget(*model_, preview), desk) << "a forgotten reader gives way";
  model_->setAppearanceReader(QStringLiteral("r1"));
  EXPECT_EQ(composeTarget(*model_, preview), desk);
  model_->setAppearanceBookID("b1");
  // The key is the book, the target's kind and id, and the place, joined by bars. The last part
  // stays empty when no place is set, so the same book and target with a place of 42 count as
  // another load.
  EXPECT_EQ(taskKey(*model_, desk), QStringLiteral("b1|reader:r1|"));
  model_->setAppearancePlace(42);
  EXPECT_EQ(taskKey(*model_, x4), QStringLiteral("b1|model:x4|42"));
}

TEST(WindowValues, PageScaleFollowsTheZoom) {
  struct Case {
    library::PreviewZoom zoom;
    int pages;
    QSizeF stage;
    double scale;
  };
  // Each case uses a canvas of 480 by 800 at 217 per inch. To fit, the tighter side decides: two
  // pages on a stage 700 wide give 584 / 2 / 524 = 0.557, less than the 0.746 that the height
  // allows. Small and empty stages stop at 0.3. The other zooms ignore the stage: larger is 0.95,
  // 1:1 is the pixel scale of 0.5, and actual size is 100 / 217 = 0.461.
  for (const Case& c : {Case{library::PreviewZoom::fit, 1, {1200, 800}, 630.0 / 844},
                        Case{library::PreviewZoom::fit, 2, {1200, 800}, 630.0 / 844},
                        Case{library::PreviewZoom::fit, 2, {700, 800}, 584.0 / 2 / 524},
                        Case{library::PreviewZoom::fit, 1, {1200, 300}, 0.3},
                        Case{library::PreviewZoom::fit, 1, {0, 0}, 0.3},
                        Case{library::PreviewZoom::larger, 2, {300, 300}, 0.95},
                        Case{library::PreviewZoom::pixels, 1, {300, 300}, 0.5},
                        Case{library::PreviewZoom::actual, 1, {300, 300}, 100.0 / 217}})
    EXPECT_NEAR(previewScale({c.zoom, c.pages, c.stage, 480, 800, 217, 0.5, 100}), c.scale, 1e-9)
        << zoomText(c.zoom).toStdString() << " " << c.stage.width() << "x" << c.stage.height();
  EXPECT_NEAR(630.0 / 844, 0.746, 5e-4);
  EXPECT_NEAR(584.0 / 2 / 524, 0.557, 5e-4);

  // A width in points over a width in millimetres: 1280 × 25.4 / 286 = 113.7.
  EXPECT_NEAR(pointsPerInch(1280, 286), 113.7, 0.05);
  // A screen that reports no physical width would mean dividing by zero, so 110 is used, as it is
  // when there is no screen.
  EXPECT_EQ(pointsPerInch(1280, 0), 110);
  EXPECT_EQ(screenPointsPerInch(static_cast<const QScreen*>(nullptr)), 110);
  // The offscreen screen reports 100 points per inch: the X4's 480 pixels at 217 per inch.
  const double ppi = screenPointsPerInch(QGuiApplication::primaryScreen());
  EXPECT_NEAR(ppi, 100, 0.5);
  // 480 × 100 / 217 = 221.2, so the page is 221 points wide at actual size.
  EXPECT_EQ(std::lround(480 * ppi / 217), 221);
}

TEST(WindowValues, PageLabels) {
  // A fixed locale, so the commas expected below don't depend on the machine.
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  struct Case {
    bool sample;
    Rendered page;
    int count;
    const char* text;
  };
  // Page 3 reads as 4 and page 11 as 12, because pages count from 0. Only the ordinary count is
  // grouped: 1,018, but 1200 for a note page. A count of 0 gives the dash. The sample reads page
  // 214 whatever page it is given, and its count follows the size step: 1,160 for step 1 and 1,018
  // for step 2.
  for (const Case& c : {Case{false, {std::nullopt, {}, 3, 1018, false}, 1018, "Page 4 of 1,018"},
                        Case{false, {std::nullopt, {}, 11, 1200, true}, 1200, "Note page 12 of 1200"},
                        Case{false, {}, 0, "—"},
                        Case{true, {}, sampleCount(1), "Page 214 of 1,160"},
                        Case{true, {}, sampleCount(2), "Page 214 of 1,018"}})
    EXPECT_EQ(pageLabel(c.sample, c.page, c.count, english), QString::fromUtf8(c.text));
  const auto x4 = library::ReaderProfile(*library::DeviceProfile::profile(QStringLiteral("x4")), std::nullopt, 0);
  EXPECT_EQ(draftLabel(x4, library::PreviewZoom::pixels), QStringLiteral("Xteink X4 · 480 × 800 · 1:1 pixels"));
  EXPECT_EQ(draftLabel(x4, library::PreviewZoom::actual), QStringLiteral("Xteink X4 · 480 × 800 · actual size"));
  EXPECT_EQ(pageDescription({std::nullopt, "Call me.", 0, 3, false}, "Moby-Dick", "Desk"),
            QStringLiteral("Page 1 of Moby-Dick as Desk composes it. Call me."));
}

}  // namespace
}  // namespace vesk::appearance
