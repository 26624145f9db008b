#pragma once

namespace vesk::shell {

class AppModel;

// The inspector column is presented only in the everyday library and never beside Saved.
bool inspectorPresented(const AppModel& model);
// The user opens or closes the inspector (the toggle, its menu command): the wish is kept only
// where it counts, so choosing Saved hides the inspector without forgetting that it was open.
void setInspectorPresented(AppModel& model, bool shown);
// Whether the user's open or close would be kept now.
bool inspectorWishKept(const AppModel& model);

}  // namespace vesk::shell
