/*
 * Checks that focus, typed text, cursor and selection outlive a view that is thrown away and built
 * anew. Tests build views inside one shown host window, put the focus somewhere, take a KeptFocus
 * from the view and call restoreIn on its replacement or, in the last test, on the same view. What
 * counts is then read from QApplication::focusWidget and the control itself. The host has to be
 * the active window for that, so SetUp waits for it.
 */
#include "vesk/shell/kept_focus.h"

#include "vesk/shell/shell_test_application.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vesk::shell {
namespace {

// A view as a model change builds it: a button, two unnamed line edits, a named note, and
// optionally a new button in front of everything.
struct ViewText {
  QString first, second, note;
  bool extraButton = false;
};

// Children are made in the order they are laid out, which is also the order findChildren gives
// them in, so nth can find them by position. The extra button moves the other button from 0 to 1
// and leaves the line edits at 0 and 1.
QWidget* buildView(QWidget* host, const ViewText& text) {
  auto* view = new QWidget(host);
  auto* layout = new QVBoxLayout(view);
  if (text.extraButton) layout->addWidget(new QPushButton(QStringLiteral("New"), view));
  layout->addWidget(new QPushButton(QStringLiteral("Act"), view));
  layout->addWidget(new QLineEdit(text.first, view));
  layout->addWidget(new QLineEdit(text.second, view));
  auto* note = new QTextEdit(view);
  note->setAccessibleName(QStringLiteral("note"));
  note->setPlainText(text.note);
  layout->addWidget(note);
  host->layout()->addWidget(view);
  view->show();
  return view;
}

class KeptFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    new QVBoxLayout(&host_);
    host_.resize(300, 400);
    outside_ = new QLineEdit(&host_);
    host_.layout()->addWidget(outside_);
    host_.show();
    host_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host_));
  }

  // Builds the view again as the views do: the new one first, then the old one goes.
  QWidget* rebuild(QWidget* old, const ViewText& text) {
    // Taken while the old view still has its controls and the focus: after the delete there would
    // be nothing to read.
    const KeptFocus kept = KeptFocus::in(old);
    QWidget* next = buildView(&host_, text);
    // The focus moves before the old view is hidden, because Qt passes the focus on by itself when
    // the widget holding it is hidden.
    kept.restoreIn(next);
    old->hide();
    delete old;
    return next;
  }

  template <class W>
  static W* nth(QWidget* view, int n) {
    return view->findChildren<W*>().at(n);
  }

  // Declared before host_, as a widget can be made only once the application object exists and
  // must go before it does.
  vesk::test::WidgetApplication app_;
  QWidget host_;
  QLineEdit* outside_ = nullptr;
};

TEST_F(KeptFocusTest, TypedTextAndCursorGoToTheSameFieldOfTheNewView) {
  QWidget* view = buildView(&host_, {QStringLiteral("a"), QStringLiteral("b"), QString()});
  QLineEdit* second = nth<QLineEdit>(view, 1);
  second->setFocus();
  // A line edit made with "b" has its cursor at the end, so typing gives "book", and position 2
  // then lies between the two o's.
  QTest::keyClicks(second, QStringLiteral("ook"));
  second->setCursorPosition(2);
  view = rebuild(view, {QStringLiteral("a"), QStringLiteral("b (saved)"), QString(), true});
  QLineEdit* now = nth<QLineEdit>(view, 1);
  ASSERT_EQ(QApplication::focusWidget(), now);
  EXPECT_EQ(now->text(), "book");
  EXPECT_EQ(now->cursorPosition(), 2);
  // Still the person's text: a second rebuild keeps it too.
  view = rebuild(view, {QStringLiteral("a"), QStringLiteral("b (saved)"), QString(), true});
  EXPECT_EQ(nth<QLineEdit>(view, 1)->text(), "book");
}

TEST_F(KeptFocusTest, AFieldNotTypedInShowsTheNewTextWithTheCursorKeptWithinIt) {
  QWidget* view = buildView(&host_, {QStringLiteral("a long value"), QString(), QString()});
  QLineEdit* first = nth<QLineEdit>(view, 0);
  first->setFocus();
  first->setCursorPosition(9);
  view = rebuild(view, {QStringLiteral("short"), QString(), QString()});
  ASSERT_EQ(QApplication::focusWidget(), nth<QLineEdit>(view, 0));
  EXPECT_EQ(nth<QLineEdit>(view, 0)->text(), "short");
  EXPECT_EQ(nth<QLineEdit>(view, 0)->cursorPosition(), 5);
}

TEST_F(KeptFocusTest, ANamedNoteKeepsItsSelectionWhereverItMoves) {
  QWidget* view = buildView(&host_, {QString(), QString(), QStringLiteral("a note")});
  auto* note = view->findChild<QTextEdit*>();
  note->setFocus();
  QTextCursor cursor = note->textCursor();
  cursor.setPosition(6);
  // The anchor stays at 6 and the position goes back to 2, a selection made backwards over "note";
  // both ends are compared later, so its direction has to survive too.
  cursor.setPosition(2, QTextCursor::KeepAnchor);
  note->setTextCursor(cursor);
  view = rebuild(view, {QString(), QString(), QStringLiteral("a note"), true});
  auto* now = view->findChild<QTextEdit*>();
  ASSERT_EQ(QApplication::focusWidget(), now);
  EXPECT_EQ(now->textCursor().anchor(), 6);
  EXPECT_EQ(now->textCursor().position(), 2);
  EXPECT_EQ(now->textCursor().selectedText(), "note");
}

TEST_F(KeptFocusTest, WithoutItsControlTheFocusStaysInTheViewAtTheSamePlace) {
  QWidget* view = buildView(&host_, {QString(), QString(), QString(), true});
  // New is button 0 and Act is button 1. The lean view has no button, so the control at place 1,
  // `other`, is expected.
  QPushButton* act = nth<QPushButton>(view, 1);
  act->setFocus();
  auto* lean = new QWidget(&host_);
  auto* layout = new QVBoxLayout(lean);
  auto* only = new QLineEdit(lean);
  auto* other = new QLineEdit(lean);
  layout->addWidget(only);
  layout->addWidget(other);
  host_.layout()->addWidget(lean);
  lean->show();
  KeptFocus::in(view).restoreIn(lean);
  EXPECT_EQ(QApplication::focusWidget(), other);
}

TEST_F(KeptFocusTest, AFocusOutsideTheViewIsLeftAlone) {
  QWidget* view = buildView(&host_, {QString(), QString(), QString()});
  outside_->setFocus();
  const KeptFocus kept = KeptFocus::in(view);
  EXPECT_TRUE(kept.empty());
  kept.restoreIn(view);
  EXPECT_EQ(QApplication::focusWidget(), outside_);
}

}  // namespace
}  // namespace vesk::shell
