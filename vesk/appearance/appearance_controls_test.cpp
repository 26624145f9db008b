// The appearance controls: their texts for each scope and reader, the draft's marks, what
// enables the buttons, Return, and the result's link.
#include "vesk/appearance/appearance_controls.h"

#include "vesk/library/device_profile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

namespace vesk::appearance {
namespace {

using Footer = AppearanceSettings::Footer;
using Margins = AppearanceSettings::Margins;

// The lookup's result is dereferenced without a check, so these tests need "x4" to be a known
// profile id.
const library::DeviceProfile& x4() { return *library::DeviceProfile::profile(QStringLiteral("x4")); }

// Switches the profile and the hasReader flag together so that they agree. The count of 1 given
// with "Desk" is what later appears as "1 book" and "Apply to 1 Book".
ControlsInputs inputs(bool hasReader, ApplyScope scope = ApplyScope::book) {
  ControlsInputs in;
  in.profile = hasReader ? library::ReaderProfile(x4(), QStringLiteral("Desk"), 1) : library::ReaderProfile(x4(), std::nullopt, 0);
  in.bookTitle = QStringLiteral("Middle & March");
  in.applied = {2, Margins::medium, Footer::page};
  // With draft equal to applied, changed() is false, so a test starts with nothing to apply until
  // it edits one of them.
  in.draft = in.applied;
  in.scope = scope;
  in.hasReader = hasReader;
  return in;
}

TEST(AppearanceControlsTexts, ScopesAndButtonsForReadersAndModels) {
  const ControlsInputs reader = inputs(true);
  const ControlsInputs model = inputs(false);
  EXPECT_EQ(controlsSubtitle(reader.profile), QStringLiteral("Times, vesk’s hand-tuned type, set for Desk (X4)."));
  EXPECT_EQ(controlsSubtitle(model.profile), QStringLiteral("Times, vesk’s hand-tuned type, set for the X4."));
  struct Case {
    const ControlsInputs& in;
    ApplyScope scope;
    const char* title;
    const char* detail;
    const char* button;
  };
  // The model has no row for the reader scope, because that scope isn't offered without a reader.
  // The last row shows the book's title losing its "on Desk".
  for (const Case& c :
       {Case{reader, ApplyScope::book, "Middle & March on Desk", "A new copy is prepared for this book only.",
             "Apply to This Book"},
        Case{reader, ApplyScope::reader, "Every book on Desk",
             "1 book gets a new copy. It stays readable until its replacement goes on.", "Apply to 1 Book"},
        Case{reader, ApplyScope::future, "Books you add from now on",
             "For every X4. Books without their own appearance change too.", "Save as Default for New Books"},
        Case{model, ApplyScope::book, "Middle & March", "A new copy is prepared for this book only.",
             "Apply to This Book"}}) {
    EXPECT_EQ(scopeTitle(c.scope, c.in), QString::fromUtf8(c.title));
    EXPECT_EQ(scopeDetail(c.scope, c.in), QString::fromUtf8(c.detail));
    EXPECT_EQ(applyTitle(c.scope, c.in.profile), QString::fromUtf8(c.button));
  }
  // The comparison covers order as well as content: the book comes first, and the reader scope is
  // left out rather than moved.
  EXPECT_EQ(offeredScopes(false), (std::vector<ApplyScope>{ApplyScope::book, ApplyScope::future}));
  const AppearanceSettings applied{2, Margins::medium, Footer::hairline};
  // The suffix depends on the footer asked about matching applied.footer: hairline matches and
  // gets it, page in the next check doesn't.
  EXPECT_EQ(footerText(Footer::hairline, applied), QStringLiteral("Progress hairline  ·  applied"));
  EXPECT_EQ(footerText(Footer::page, applied), QStringLiteral("Page of the chapter"));
  EXPECT_EQ(marginsText(Margins::narrow), QStringLiteral("Narrow"));
}

// Plays the window's part: an edit in the panel goes out through a callback into in_, and comes
// back through setInputs. Apply, reset and show only count their calls, so in_ keeps its draft
// after them.
class ControlsPanel : public ::testing::Test {
 protected:
  ControlsPanel()
      : controls_({[this](const AppearanceSettings& d) {
                     // The draft must be stored before setInputs, which shows what in_ holds. The
                     // callbacks use controls_ itself, so they may run only once it is
                     // constructed.
                     in_.draft = d;
                     controls_.setInputs(in_);
                   },
                   [this](ApplyScope s) {
                     in_.scope = s;
                     controls_.setInputs(in_);
                   },
                   [this] { ++applied_; }, [this] { ++reset_; }, [this] { ++shown_; }}) {
    controls_.setInputs(in_);
    controls_.resize(340, 900);
    controls_.show();
    // Keyboard focus needs an active window; without the wait, the hasFocus and focusWidget checks
    // in the tests could fail by timing.
    controls_.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&controls_));
  }
  // Members are initialised in the order declared, so in_ and the counters come before controls_,
  // whose callbacks refer to them.
  ControlsInputs in_ = inputs(true);
  int applied_ = 0, reset_ = 0, shown_ = 0;
  AppearanceControls controls_;
};

// The longest Apply title is read whole in the panel's own width: Reset goes under it then,
// and beside it again when the title is short.
TEST_F(ControlsPanel, ApplyAndResetAreNeverClipped) {
  // The long title goes first, so the second pass also proves that Reset comes back up beside
  // Apply.
  for (const ApplyScope scope : {ApplyScope::future, ApplyScope::book}) {
    in_.scope = scope;
    controls_.setInputs(in_);
    // Lets the pending layout work run before the geometry is read.
    QApplication::processEvents();
    QPushButton* apply = controls_.applyButton();
    QPushButton* reset = controls_.resetButton();
    SCOPED_TRACE(apply->text().toStdString());
    EXPECT_GE(apply->width(), apply->sizeHint().width());
    EXPECT_GE(reset->width(), reset->sizeHint().width());
    // Checks both directions: Reset must be lower than Apply for the future scope and must not be
    // lower for the book scope.
    EXPECT_EQ(reset->y() > apply->y(), scope == ApplyScope::future);
  }
}

// Each type-size and margin tile shows when it has the keyboard's focus: a ring in the
// highlight around it, which its selected neighbour doesn't wear.
TEST_F(ControlsPanel, TilesShowTheKeyboardFocus) {
  const QColor highlight = controls_.palette().color(QPalette::Active, QPalette::Highlight);
  // Scans the pixel row at y = 1 for one pixel of exactly the highlight colour, where the top of
  // the ring is expected.
  const auto ringed = [&](const QImage& image) {
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, 1) == highlight) return true;
    return false;
  };
  // A copy, so adding the margin tiles leaves the panel's own list alone.
  std::vector<OptionTile*> tiles = controls_.sizeTiles();
  tiles.insert(tiles.end(), controls_.marginTiles().begin(), controls_.marginTiles().end());
  ASSERT_GE(tiles.size(), 4u);
  for (OptionTile* tile : tiles) {
    tile->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tile->hasFocus());
    EXPECT_TRUE(ringed(tile->grab().toImage())) << tile->accessibleName().toStdString();
    // Earlier tiles in the list had the focus before this one, so this also proves that the ring
    // goes away when focus leaves.
    for (OptionTile* other : tiles) {
      if (other != tile) {
        EXPECT_FALSE(ringed(other->grab().toImage())) << other->accessibleName().toStdString();
      }
    }
  }
}

// The "Apply To" rows are reached with Tab like the controls above them, wear the ring while
// focused, and Space chooses the focused one.
TEST_F(ControlsPanel, ScopesAreReachedAndChosenByTheKeyboard) {
  const QColor highlight = controls_.palette().color(QPalette::Active, QPalette::Highlight);
  const auto ringed = [&](QWidget* row) {
    const QImage image = row->grab().toImage();
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, 1) == highlight) return true;
    return false;
  };
  controls_.footerOption(Footer::page)->setFocus(Qt::TabFocusReason);
  // The scopes are in Tab order. Focus stays on the row just chosen, so each search carries on
  // forward from there.
  for (ApplyScope scope : {ApplyScope::book, ApplyScope::reader, ApplyScope::future}) {
    QWidget* row = controls_.scopeRow(scope);
    // The focused widget is looked up again for each key, since every Tab moves it. Ten presses is
    // the limit, so an unreachable row fails the assertion below instead of looping forever.
    for (int tabs = 0; tabs < 10 && QApplication::focusWidget() != row; ++tabs)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), row) << int(scope);
    EXPECT_TRUE(ringed(row)) << int(scope);
    // Space runs the setScope callback, which calls setInputs before the checks below. The row
    // pointer is used again afterwards, so setInputs has to keep the row widgets and not replace
    // them.
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_EQ(in_.scope, scope);
    EXPECT_TRUE(row->accessibleName().endsWith(QStringLiteral(", selected"))) << row->accessibleName().toStdString();
  }
  // Focus ended on the future row, so the book row, though chosen earlier, must have lost its
  // ring.
  EXPECT_FALSE(ringed(controls_.scopeRow(ApplyScope::book)));
}

// One continuous story: each step relies on the draft and scope left by the steps before it.
TEST_F(ControlsPanel, EditsMarkTheDraftAndEnableTheButtons) {
  EXPECT_EQ(controls_.statusLabel()->text(), QStringLiteral("Showing the applied appearance."));
  EXPECT_FALSE(controls_.applyButton()->isEnabled());
  EXPECT_FALSE(controls_.resetButton()->isEnabled());
  // Tiles count from 0 and sizes from 1, so the applied size 2 is tile 1, and tile 3 below sets
  // size 4.
  EXPECT_TRUE(controls_.sizeTiles()[1]->selected());
  EXPECT_TRUE(controls_.sizeTiles()[1]->applied());
  EXPECT_EQ(controls_.sizeTiles()[1]->accessibleName(), QStringLiteral("Medium, applied"));

  // Only the scope: a new title, nothing to apply.
  QTest::mouseClick(controls_.scopeRow(ApplyScope::reader), Qt::LeftButton);
  EXPECT_EQ(controls_.applyButton()->text(), QStringLiteral("Apply to 1 Book"));
  EXPECT_FALSE(controls_.applyButton()->isEnabled());
  // The key goes to the panel, not the button, so the panel itself has to respect the disabled
  // state.
  QTest::keyClick(&controls_, Qt::Key_Return);
  EXPECT_EQ(applied_, 0) << "Return applies only what can be applied";

  controls_.sizeTiles()[3]->click();
  EXPECT_EQ(in_.draft.size, 4);
  EXPECT_EQ(controls_.statusLabel()->text(), QStringLiteral("Previewing a draft. Nothing changes until you apply it."));
  EXPECT_TRUE(controls_.applyButton()->isEnabled());
  // The two marks now part: selected follows the draft, which is 4, while applied stays on size 2.
  EXPECT_TRUE(controls_.sizeTiles()[1]->applied());
  EXPECT_FALSE(controls_.sizeTiles()[1]->selected());
  controls_.footerOption(Footer::none)->click();
  controls_.marginTiles()[0]->click();
  // Comparing the whole struct shows that each click changed its own field and kept the others,
  // such as the size 4 set earlier.
  EXPECT_EQ(in_.draft, (AppearanceSettings{4, Margins::narrow, Footer::none}));
  EXPECT_EQ(controls_.footerOption(Footer::page)->text(), QStringLiteral("Page of the chapter  ·  applied"));
  QTest::keyClick(&controls_, Qt::Key_Return);
  EXPECT_EQ(applied_, 1);
  // click() does nothing on a disabled button, so the count also proves that Reset is enabled.
  controls_.resetButton()->click();
  EXPECT_EQ(reset_, 1);

  // Back to the applied values by hand: nothing is a draft any more.
  controls_.sizeTiles()[1]->click();
  controls_.footerOption(Footer::page)->click();
  controls_.marginTiles()[1]->click();
  // The draft is {2, medium, page} again. It is compared with applied by value, so having been
  // edited doesn't count.
  EXPECT_FALSE(controls_.applyButton()->isEnabled());

  // A step-0 size marks no tile.
  in_.draft.size = 0;
  // Both are cleared because the draft drives one mark and applied the other. Size 1 is tile 0, so
  // size 0 matches no tile.
  in_.applied.size = 0;
  controls_.setInputs(in_);
  for (auto* tile : controls_.sizeTiles()) EXPECT_FALSE(tile->selected() || tile->applied());
}

// The applied tile's mark says what it means when pointed at; the rest of the tile says nothing.
TEST_F(ControlsPanel, TheAppliedMarkHasItsHelp) {
  OptionTile* applied = controls_.sizeTiles()[1];
  OptionTile* other = controls_.sizeTiles()[2];
  ASSERT_TRUE(applied->applied());
  // A point 8 pixels in from the right edge and 8 down from the top: in a tile 80 wide, (72, 8).
  const QPoint mark(applied->width() - 1 - 4 - 3, 1 + 4 + 3);
  EXPECT_EQ(applied->helpAt(mark), QStringLiteral("Applied"));
  EXPECT_EQ(applied->helpAt(QPoint(applied->width() / 2, applied->height() - 4)), QString());
  EXPECT_EQ(other->helpAt(mark), QString()) << "no mark, no help";
  // Sent directly, the event needs no hovering or delay and is handled before sendEvent returns,
  // so the tip can be checked at once.
  QHelpEvent help(QEvent::ToolTip, mark, applied->mapToGlobal(mark));
  QApplication::sendEvent(applied, &help);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Applied"));
  // The tooltip is shared by the whole application, so it is dismissed here rather than left for
  // later tests.
  QToolTip::hideText();
}

// A result that makes the panel scroll: the body narrows with the viewport and every wrapped
// text keeps all its lines.
TEST_F(ControlsPanel, AResultThatMakesThePanelScrollCutsNoText) {
  controls_.resize(340, 520);
  in_.result = QStringLiteral("Saved as the default for new books on every Xteink X4. Books without their own "
                              "appearance get new copies; they go on at their next sync.");
  controls_.setInputs(in_);
  // A scroll bar that appears narrows the viewport, which can rewrap the labels and queue more
  // layout, so one pass may not settle it.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // Without a scroll bar the checks below would not cover the narrowed case.
  ASSERT_TRUE(controls_.verticalScrollBar()->isVisible());
  EXPECT_EQ(controls_.widget()->width(), controls_.viewport()->width());
  for (QLabel* label : controls_.widget()->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&controls_) || !label->wordWrap()) continue;
    // heightForWidth gives the height the wrapped text needs at the width the label really got;
    // anything less would cut lines.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    // The right edge is mapped into the body's coordinates because a label may sit inside nested
    // widgets.
    EXPECT_LE(label->mapTo(controls_.widget(), QPoint(label->width(), 0)).x(), controls_.viewport()->width())
        << label->text().toStdString();
  }
}

TEST_F(ControlsPanel, TheResultIsPlainTextWithItsOwnLink) {
  in_.result = QStringLiteral("Applied to <b>Middle</b> on Desk.");
  controls_.setInputs(in_);
  ASSERT_TRUE(controls_.resultCallout());
  auto* text = controls_.resultCallout()->findChild<QLabel*>();
  ASSERT_TRUE(text);
  // The message shares its label with a link, so tags in the result must be escaped to appear as
  // typed.
  EXPECT_TRUE(text->text().contains(QStringLiteral("&lt;b&gt;Middle&lt;/b&gt;")));
  // With this off, a click on the link emits linkActivated, which the panel turns into its
  // showReader action, instead of opening the address.
  EXPECT_FALSE(text->openExternalLinks());
  emit text->linkActivated(QStringLiteral("vesk://readers"));
  EXPECT_EQ(shown_, 1);
  in_.result.reset();
  controls_.setInputs(in_);
  // The callout exists only while there is a result, so its label, held in text, must not be used
  // from here on.
  EXPECT_FALSE(controls_.resultCallout());

  in_.hasReader = false;
  in_.profile = library::ReaderProfile(x4(), std::nullopt, 0);
  controls_.setInputs(in_);
  // The row is hidden, not removed: scopeRow must still return a widget here, as the result is
  // dereferenced.
  EXPECT_FALSE(controls_.scopeRow(ApplyScope::reader)->isVisible());
}

}  // namespace
}  // namespace vesk::appearance
