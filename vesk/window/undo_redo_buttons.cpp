/*
 * Mirrors a QUndoStack in two tool buttons. Clicks go straight to the stack's undo and redo, and
 * the stack's signals come back through refresh(), which reads the whole state anew rather than
 * using the signal arguments. Without a stack only the initial refresh() runs, leaving both
 * buttons disabled with plain titles.
 */
#include "vesk/window/undo_redo_buttons.h"

#include "vesk/window/icon_registry.h"
#include "vesk/window/plain_tooltip.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QUndoStack>

namespace vesk::window {

namespace {

QToolButton* button(const QString& text, const QString& icon, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setText(text);
  b->setAccessibleName(text);
  b->setIcon(icons::icon(icon, std::nullopt));
  b->setAutoRaise(true);
  return b;
}

}  // namespace

UndoRedoButtons::UndoRedoButtons(QUndoStack* stack, QWidget* parent)
    : QWidget(parent), stack_(stack),
      undo_(button(QStringLiteral("Undo"), QStringLiteral("arrow.uturn.backward"), this)),
      redo_(button(QStringLiteral("Redo"), QStringLiteral("arrow.uturn.forward"), this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(undo_);
  layout->addWidget(redo_);
  if (stack) {
    connect(undo_, &QToolButton::clicked, stack, &QUndoStack::undo);
    connect(redo_, &QToolButton::clicked, stack, &QUndoStack::redo);
    // The signals are looped over in pairs because a braced list needs a single element type:
    // these two carry a bool, the next two a QString.
    for (auto signal : {&QUndoStack::canUndoChanged, &QUndoStack::canRedoChanged})
      connect(stack, signal, this, &UndoRedoButtons::refresh);
    for (auto signal : {&QUndoStack::undoTextChanged, &QUndoStack::redoTextChanged})
      connect(stack, signal, this, &UndoRedoButtons::refresh);
    connect(stack, &QUndoStack::indexChanged, this, &UndoRedoButtons::refresh);
  }
  refresh();
}

void UndoRedoButtons::refresh() {
  // The QPointer turns null when the stack is destroyed, so a later refresh sees nothing to undo.
  const bool canUndo = stack_ && stack_->canUndo();
  const bool canRedo = stack_ && stack_->canRedo();
  // An action without a text leaves the verb alone; "Undo" and "Move to Trash" give "Undo Move to
  // Trash".
  auto title = [](const QString& verb, const QString& action) {
    return action.isEmpty() ? verb : verb + QLatin1Char(' ') + action;
  };
  const QString undoTitle = canUndo ? title(QStringLiteral("Undo"), stack_->undoText()) : QStringLiteral("Undo");
  const QString redoTitle = canRedo ? title(QStringLiteral("Redo"), stack_->redoText()) : QStringLiteral("Redo");
  if (undo_->isEnabled() != canUndo) undo_->setEnabled(canUndo);
  if (redo_->isEnabled() != canRedo) redo_->setEnabled(canRedo);
  // Action names come from data (book titles): shown as written, never as markup.
  if (const QString tip = plainTooltip(undoTitle); undo_->toolTip() != tip) undo_->setToolTip(tip);
  if (const QString tip = plainTooltip(redoTitle); redo_->toolTip() != tip) redo_->setToolTip(tip);
}

}  // namespace vesk::window
