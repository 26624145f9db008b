/*
 * Sets up a tool button that flips the inspector's shown state in AppModel and words itself from
 * that state.
 */
#include "vesk/window/inspector_toggle.h"

#include "vesk/shell/app_model.h"
#include "vesk/shell/inspector_rule.h"
#include "vesk/window/icon_registry.h"

namespace vesk::window {

InspectorToggle::InspectorToggle(shell::AppModel& model, QWidget* parent) : QToolButton(parent), model_(model) {
  setIcon(icons::icon(QStringLiteral("sidebar.right")));
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  // A click changes only the model; the wording follows through showInspectorChanged, so it is
  // also right when something else changes the state.
  connect(this, &QToolButton::clicked, this, [this] { shell::setInspectorPresented(model_, !model_.showInspector()); });
  connect(&model_, &shell::AppModel::showInspectorChanged, this, &InspectorToggle::refresh);
  // The signal reports changes only, so the first wording is set here.
  refresh();
}

void InspectorToggle::refresh() {
  const bool shown = model_.showInspector();
  setText(shown ? QStringLiteral("Hide Inspector") : QStringLiteral("Show Inspector"));
  setToolTip(shown ? QStringLiteral("Hide the inspector (Ctrl+Alt+I)") : QStringLiteral("Show the inspector (Ctrl+Alt+I)"));
  setAccessibleName(text());
}

}  // namespace vesk::window
