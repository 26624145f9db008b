/*
 * Registers a factory with the shell that makes a new AppearanceWindow from the scene context's
 * undo stack and its model, which must not be null.
 */
#include "vesk/appearance/appearance_scene.h"

#include "vesk/appearance/appearance_window.h"
#include "vesk/shell/scene_registry.h"

#include <QMainWindow>

namespace vesk::appearance {

void registerAppearanceScene() {
  shell::setSceneContent(shell::scene::appearance, [](const shell::SceneContext& context) -> QWidget* {
    return new AppearanceWindow(*context.model, context.undoStack);
  });
}

}  // namespace vesk::appearance
