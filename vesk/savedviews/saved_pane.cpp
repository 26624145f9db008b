#include "vesk/savedviews/saved_pane.h"

#include "vesk/savedviews/saved_view.h"
#include "vesk/window/window_panes.h"

namespace vesk::savedviews {

void registerSavedPane() {
  window::registerPane(QStringLiteral("saved"), [](const window::PaneContext& context) -> QWidget* {
    return new SavedView(*context.model, context.actions.undo, context.actions.openWindow);
  });
}

}  // namespace vesk::savedviews
