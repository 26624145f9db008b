/*
 * Carries focus, unsaved text and cursor across the rebuilding of a view. The method in()
 * describes the focused control by class, name and position in the focus order, and restoreIn()
 * looks for its counterpart in the new view. Only values are stored, no widget pointers, so the
 * old view may be destroyed between the two calls.
 */
#include "vesk/shell/kept_focus.h"

#include "vesk/shell/tab_order.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace vesk::shell {
namespace {

QString nameOf(const QWidget* widget) {
  return widget->accessibleName().isEmpty() ? widget->objectName() : widget->accessibleName();
}

bool alike(const QWidget* a, const QByteArray& kind, const QString& name) {
  return kind == a->metaObject()->className() && name == nameOf(a);
}

template <class Edit>
void setCursor(Edit* edit, int anchor, int position) {
  // The character count includes the closing paragraph separator: "abc" counts 4, so its last
  // cursor position is 3.
  const int end = static_cast<int>(edit->document()->characterCount()) - 1;
  QTextCursor cursor = edit->textCursor();
  cursor.setPosition(std::clamp(anchor, 0, end));
  // The first call moved both ends of the cursor; keeping the anchor here selects the range,
  // backwards too.
  cursor.setPosition(std::clamp(position, 0, end), QTextCursor::KeepAnchor);
  edit->setTextCursor(cursor);
}

}  // namespace

KeptFocus KeptFocus::in(QWidget* root) {
  KeptFocus kept;
  QWidget* focus = QApplication::focusWidget();
  if (!root || !focus || !root->isAncestorOf(focus)) return kept;
  const std::vector<QWidget*> order = focusOrder(root, Qt::NoFocus);
  const auto at = std::find(order.begin(), order.end(), focus);
  if (at == order.end()) return kept;
  kept.kind_ = focus->metaObject()->className();
  kept.name_ = nameOf(focus);
  kept.place_ = static_cast<int>(at - order.begin());
  // Counts the like controls before the focused one, so the second of two gets rank 1. Until this
  // line rank_ is -1, which makes each early return above yield an empty result.
  kept.rank_ = static_cast<int>(std::count_if(order.begin(), at, [&](const QWidget* w) { return alike(w, kept.kind_, kept.name_); }));
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    // Unmodified text isn't kept, so the new control shows its own, perhaps fresher, value.
    if (line->isModified()) kept.typed_ = line->text();
    kept.anchor_ = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
    kept.position_ = line->hasSelectedText() ? line->selectionEnd() : line->cursorPosition();
    // A line edit reports its selection from left to right. With characters 2 to 5 selected and
    // the cursor at 2, the swap gives anchor 5 and position 2.
    if (line->hasSelectedText() && line->cursorPosition() == line->selectionStart()) std::swap(kept.anchor_, kept.position_);
  } else if (auto* text = qobject_cast<QTextEdit*>(focus)) {
    if (text->document()->isModified() && !text->isReadOnly()) kept.typed_ = text->toPlainText();
    kept.anchor_ = text->textCursor().anchor();
    kept.position_ = text->textCursor().position();
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
    if (plain->document()->isModified() && !plain->isReadOnly()) kept.typed_ = plain->toPlainText();
    kept.anchor_ = plain->textCursor().anchor();
    kept.position_ = plain->textCursor().position();
  }
  return kept;
}

void KeptFocus::restoreIn(QWidget* root) const {
  if (empty() || !root) return;
  const std::vector<QWidget*> order = focusOrder(root, Qt::NoFocus);
  if (order.empty()) return;
  QWidget* target = nullptr;
  int rank = 0;
  for (QWidget* widget : order) {
    if (!alike(widget, kind_, name_)) continue;
    if (rank++ == rank_) {
      target = widget;
      break;
    }
  }
  if (!target) {
    // The place is capped to the new order: place 4 among three controls becomes index 2. This may
    // be a different control, so it gets the focus but neither text nor cursor.
    target = order[static_cast<std::size_t>(std::min(place_, static_cast<int>(order.size()) - 1))];
    target->setFocus(Qt::OtherFocusReason);
    return;
  }
  target->setFocus(Qt::OtherFocusReason);
  if (auto* line = qobject_cast<QLineEdit*>(target)) {
    if (typed_ && line->text() != *typed_) {
      line->setText(*typed_);
      // Setting the text clears the modified flag; without this, another rebuild would lose the
      // typed text.
      line->setModified(true);
    }
    // Measured after the text is set, as that moves the cursor and may change the length.
    const int length = static_cast<int>(line->text().size());
    const int anchor = std::clamp(anchor_, 0, length), position = std::clamp(position_, 0, length);
    // A negative length selects backwards: anchor 5 and position 2 give -3, leaving the cursor at
    // 2.
    if (anchor == position) line->setCursorPosition(position);
    else line->setSelection(anchor, position - anchor);
  } else if (auto* text = qobject_cast<QTextEdit*>(target)) {
    if (typed_ && text->toPlainText() != *typed_) {
      text->setPlainText(*typed_);
      text->document()->setModified(true);
    }
    setCursor(text, anchor_, position_);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) {
    if (typed_ && plain->toPlainText() != *typed_) {
      plain->setPlainText(*typed_);
      plain->document()->setModified(true);
    }
    setCursor(plain, anchor_, position_);
  }
}

}  // namespace vesk::shell
