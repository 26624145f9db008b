#pragma once

class QMessageBox;

namespace vesk::window {

// Gives a question's box the width of a readable line of its explanation: Qt sizes the box by
// its short title alone, and the explanation beneath then wraps over many short lines. Call once
// its texts and buttons are set.
void giveReadableWidth(QMessageBox& box);

}  // namespace vesk::window
