/*
 * Supplies the content widgets for the main and activity scenes. registerWindowScenes() hands the
 * shell a builder for each, and both builders dereference context.model, so it has to be set by
 * the time they run.
 */
#include "vesk/window/window_scenes.h"

#include "vesk/shell/scene_registry.h"
#include "vesk/shell/vesk_app.h"
#include "vesk/window/activity_list.h"
#include "vesk/window/root_view.h"

#include <QPointer>

namespace vesk::window {

namespace {

WindowActions actionsOf(const shell::SceneContext& context) {
  // The callbacks may outlive the app, so they hold a QPointer and do nothing once it is gone.
  QPointer<shell::VeskApp> app(context.app);
  return {context.undoStack,
          [app](const QString& scene) {
            if (app) app->openWindow(scene);
          },
          [app] {
            if (app) app->openWindow(shell::scene::settings);
          }};
}

}  // namespace

void registerWindowScenes() {
  shell::setSceneContent(shell::scene::main, [](const shell::SceneContext& context) -> QWidget* {
    return new RootView(*context.model, actionsOf(context));
  });
  shell::setSceneContent(shell::scene::activity, [](const shell::SceneContext& context) -> QWidget* {
    return new ActivityList(*context.model);
  });
}

}  // namespace vesk::window
