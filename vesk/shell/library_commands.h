#pragma once

#include <QObject>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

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
// is a thin front for the model; enabled and checked states are recomputed on each of its
// change signals.
class LibraryCommands : public QObject {
  Q_OBJECT
 public:
  static LibraryCommands* install(SceneWindow& window, AppModel& model, VeskApp& app, const AppActions& actions);
  // Delete in a book list: the window's "Move to Trash" item, when it is enabled. Answers
  // whether it ran.
  static bool moveToTrashFrom(const QWidget& view);

 public slots:
  void refresh();

 private:
  LibraryCommands(SceneWindow& window, AppModel& model, VeskApp& app);
  void build(const AppActions& actions);
  QAction* item(QMenu* menu, const QString& title, const QKeySequence& keys, std::function<void()> run);
  void follow(std::function<void()> update);

  SceneWindow& window_;
  AppModel& model_;
  VeskApp& app_;
  std::vector<std::function<void()>> updates_;
};

}  // namespace vesk::shell
