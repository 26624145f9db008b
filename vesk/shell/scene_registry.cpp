/*
 * Maps each scene identifier to the factory for its content; a later registration replaces an
 * earlier one.
 */
#include "vesk/shell/scene_registry.h"

#include <QHash>

namespace vesk::shell {
namespace {

QHash<QString, SceneContentFactory>& factories() {
  static QHash<QString, SceneContentFactory> table;
  return table;
}

}  // namespace

void setSceneContent(const QString& scene, SceneContentFactory make) { factories().insert(scene, std::move(make)); }

// An unregistered scene yields an empty function.
SceneContentFactory sceneContent(const QString& scene) { return factories().value(scene); }

}  // namespace vesk::shell
