#pragma once

#include <QString>
#include <QUndoCommand>

#include <functional>

class QUndoStack;

namespace vesk::shell {

// An action already done, offered to the window's undo stack: its first redo does nothing.
// `undo` reverses it and answers whether anything changed; a command without `redo`, or whose
// undo or redo changed nothing, takes itself off the stack.
class ModelCommand : public QUndoCommand {
 public:
  using Step = std::function<bool()>;
  ModelCommand(const QString& name, Step undo, Step redo = {});
  void undo() override;
  void redo() override;

  // Offers the done action to `stack`; without a stack nothing is kept.
  static void push(QUndoStack* stack, const QString& name, Step undo, Step redo = {});

 private:
  Step undo_, redo_;
  bool done_ = true;  // pushed after the action ran
};

}  // namespace vesk::shell
