#pragma once

#include "vesk/library/reader.h"

class QMessageBox;
class QUndoStack;
class QWidget;

namespace vesk::shell {
class AppModel;
}

namespace vesk::window {

// Asks, window-modal, before a reader is forgotten; "Forget Reader" hands it to the model,
// which checks again that it may.
QMessageBox* askForgetReader(QWidget* parent, shell::AppModel& model, const library::Reader& reader, QUndoStack* undo);

}  // namespace vesk::window
