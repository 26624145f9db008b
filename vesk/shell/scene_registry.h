#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QMainWindow;
class QUndoStack;
class QWidget;

namespace vesk::shell {

class AppModel;
class VeskApp;

// What a window's content receives from the window that holds it.
struct SceneContext {
  AppModel* model = nullptr;        // the one model, shared by every window
  VeskApp* app = nullptr;           // opens other windows by identifier
  QMainWindow* window = nullptr;    // the frame; content may add its tool bars here
  QUndoStack* undoStack = nullptr;  // this window's undo stack
};

using SceneContentFactory = std::function<QWidget*(const SceneContext&)>;

// The view subsystems fill the windows: each registers the content of its scene before the
// first window opens. A scene without content shows a plain placeholder.
void setSceneContent(const QString& scene, SceneContentFactory make);
SceneContentFactory sceneContent(const QString& scene);

// A content widget that also derives from this gets View › Show/Hide Sidebar.
class SidebarHost {
 public:
  virtual ~SidebarHost() = default;
  virtual bool sidebarShown() const = 0;
  virtual void setSidebarShown(bool shown) = 0;
};

// A content widget that also derives from this is pictured once per page by --screenshots
// ("<scene>-<page>.png"), and shows its own page again afterwards.
class ScreenshotPages {
 public:
  virtual ~ScreenshotPages() = default;
  virtual QStringList screenshotPages() const = 0;
  virtual QString currentScreenshotPage() const = 0;
  virtual void showScreenshotPage(const QString& page) = 0;
};

namespace scene {
inline const QString main = QStringLiteral("main");
inline const QString appearance = QStringLiteral("appearance");
inline const QString install = QStringLiteral("install");
inline const QString activity = QStringLiteral("activity");
inline const QString settings = QStringLiteral("settings");
}  // namespace scene

}  // namespace vesk::shell
