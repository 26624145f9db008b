#pragma once

class QApplication;

namespace vesk::app {

// Gives the application its look and lets every view subsystem that is built register the
// content of its windows. Runs once, before the first window opens.
void installViews(QApplication& application);

}  // namespace vesk::app
