#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QAction;

namespace vesk {
class Updates;
}

namespace vesk::shell {

class AppModel;
class QuitGate;
class SceneWindow;

// The application: the one model, created on first use by running the launch once, and the
// windows of every scene, opened by identifier. Single windows are raised when already open;
// "main" windows may be opened any number of times and all share the model.
class VeskApp : public QObject {
  Q_OBJECT
 public:
  using ModelFactory = std::function<std::shared_ptr<AppModel>()>;

  explicit VeskApp(ModelFactory makeModel, QObject* parent = nullptr);
  ~VeskApp() override;

  // The one model; the first call runs the factory (the launch), later calls return it.
  AppModel& model();
  bool hasModel() const { return model_ != nullptr; }

  // Opens the scene's window, or raises the open one of a single scene. Unknown ids give none.
  SceneWindow* openWindow(const QString& scene);
  SceneWindow* newMainWindow();
  QList<SceneWindow*> windows() const;
  SceneWindow* window(const QString& scene) const;

  // Quit vesk: carried out whatever is open or running, also when asked again meanwhile.
  void quit();

  // The software-update controller's owner, created on first use like the model.
  Updates& updates();

  // The maker's web site for Help › "vesk on the Web"; the item is hidden without one.
  void setWebAddress(const QUrl& address);
  const QUrl& webAddress() const { return webAddress_; }

  // Adds the menus and the application's shortcuts to a new window. The application's own
  // commands (New Window, Settings…, Activity, Quit vesk) are one action each, shared by every
  // window: a key press runs one command once, whichever window has the keys.
  void installCommands(SceneWindow& window);

  // Writes every visible top-level window as "<scene>.png" ("main-2.png" for a second library
  // window, "<name>.png" for dialogs) into `folder`. Returns the files written, or an error text.
  QStringList writeScreenshots(const QString& folder, QString* error = nullptr) const;

 signals:
  void windowOpened(vesk::shell::SceneWindow* window);

 private:
  ModelFactory makeModel_;
  std::shared_ptr<AppModel> model_;
  QPointer<QuitGate> quitGate_;  // goes with the model
  QAction* newWindow_ = nullptr;
  QAction* settings_ = nullptr;
  QAction* activity_ = nullptr;
  QAction* quit_ = nullptr;
  QList<QPointer<SceneWindow>> windows_;
  std::unique_ptr<Updates> updates_;
  QUrl webAddress_;
};

}  // namespace vesk::shell
