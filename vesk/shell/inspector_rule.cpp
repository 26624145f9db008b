/*
 * Decides from the model's scenario and sidebar whether the inspector may show, keeping that apart
 * from the user's stored wish, which is left untouched wherever the inspector can't appear.
 */
#include "vesk/shell/inspector_rule.h"

#include "vesk/shell/app_model.h"

namespace vesk::shell {

namespace {

// No selection counts as not Saved.
bool isSaved(const std::optional<library::SidebarItem>& item) {
  return item && item->kind == library::SidebarItem::Case::saved;
}

}  // namespace

bool inspectorWishKept(const AppModel& model) {
  return model.scenario() == library::Scenario::everyday && !isSaved(model.sidebar());
}

bool inspectorPresented(const AppModel& model) { return model.showInspector() && inspectorWishKept(model); }

void setInspectorPresented(AppModel& model, bool shown) {
  if (inspectorWishKept(model)) model.setShowInspector(shown);
}

}  // namespace vesk::shell
