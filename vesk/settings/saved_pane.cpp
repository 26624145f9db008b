/*
 * Registers the “saved” pane; its factory makes a new SavedView and dereferences context.model,
 * which must therefore be set.
 */
#include "vesk/settings/saved_pane.h"

#include "vesk/settings/saved_view.h"
#include "vesk/window/window_panes.h"

namespace vesk::settings {

void registerSavedPane() {
  window::registerPane(QStringLiteral("saved"), [](const window::PaneContext& context) -> QWidget* {
    return new SavedView(*context.model, context.actions.undo, context.actions.openWindow);
  });
}

}  // namespace vesk::settings
