#include "vesk/shell/model_undo.h"

#include <QUndoStack>

namespace vesk::shell {

ModelCommand::ModelCommand(const QString& name, Step undo, Step redo)
    : QUndoCommand(name), undo_(std::move(undo)), redo_(std::move(redo)) {}

void ModelCommand::undo() {
  const bool changed = undo_();
  done_ = false;
  if (!changed || !redo_) setObsolete(true);
}

void ModelCommand::redo() {
  if (done_) return;
  done_ = true;
  if (!redo_()) setObsolete(true);
}

void ModelCommand::push(QUndoStack* stack, const QString& name, Step undo, Step redo) {
  if (stack) stack->push(new ModelCommand(name, std::move(undo), std::move(redo)));
}

}  // namespace vesk::shell
