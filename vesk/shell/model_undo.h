#pragma once

#include <QString>
#include <functional>

class QUndoStack;

namespace vesk::shell {

// Registers an action that is already done under `name`: undoing it runs `undo` once, and no
// redo is offered afterwards. Nothing happens without a stack.
void registerUndo(QUndoStack* stack, const QString& name, std::function<void()> undo);

}  // namespace vesk::shell
