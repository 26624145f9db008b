#pragma once

namespace vesk::appearance {

// Fills the "appearance" window with the Reading Appearance window's content.
void registerAppearanceScene();

}  // namespace vesk::appearance
