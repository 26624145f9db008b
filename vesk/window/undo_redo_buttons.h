#pragma once

#include <QPointer>
#include <QWidget>

class QToolButton;
class QUndoStack;

namespace vesk::window {

// Undo and Redo for a window's undo stack, titled by the stack ("Undo Move to Trash");
// both stay off without a stack.
class UndoRedoButtons final : public QWidget {
  Q_OBJECT
 public:
  explicit UndoRedoButtons(QUndoStack* stack, QWidget* parent = nullptr);

  QToolButton* undoButton() const { return undo_; }
  QToolButton* redoButton() const { return redo_; }

 private:
  void refresh();

  QPointer<QUndoStack> stack_;
  QToolButton* undo_;
  QToolButton* redo_;
};

}  // namespace vesk::window
