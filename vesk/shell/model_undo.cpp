#include "vesk/shell/model_undo.h"

#include <QUndoCommand>
#include <QUndoStack>

namespace vesk::shell {
namespace {

class DoneCommand : public QUndoCommand {
 public:
  DoneCommand(const QString& name, std::function<void()> undo) : QUndoCommand(name), undo_(std::move(undo)) {}
  // The action ran before it was registered.
  void redo() override {}
  void undo() override {
    if (undo_) undo_();
    // An obsolete command leaves the stack: the undo registers no redo.
    setObsolete(true);
  }

 private:
  std::function<void()> undo_;
};

}  // namespace

void registerUndo(QUndoStack* stack, const QString& name, std::function<void()> undo) {
  if (stack) stack->push(new DoneCommand(name, std::move(undo)));
}

}  // namespace vesk::shell
