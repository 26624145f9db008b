#pragma once

class QAction;

namespace vesk::shell {

class AppModel;
class SceneWindow;
class VeskApp;

// The application's own commands, made per window: every window answers their shortcuts.
struct AppActions {
  QAction* newWindow = nullptr;
  QAction* close = nullptr;
  QAction* quit = nullptr;
  QAction* settings = nullptr;
  QAction* activity = nullptr;
  QAction* undo = nullptr;
  QAction* redo = nullptr;
  QAction* checkForUpdates = nullptr;
};

// The menu bar of a library window: File, Edit, View, Book, Reader, Window and Help. Every item
// is a thin front for the model; enabled and checked states follow its change signals.
class LibraryCommands {
 public:
  static void install(SceneWindow& window, AppModel& model, VeskApp& app, const AppActions& actions);
};

}  // namespace vesk::shell
