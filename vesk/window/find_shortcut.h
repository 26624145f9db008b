#pragma once

class QLineEdit;

namespace vesk::window {

// Ctrl+F in the field's window puts the focus in the field, its text selected, while the field
// is shown.
void addFindShortcut(QLineEdit& field);

}  // namespace vesk::window
