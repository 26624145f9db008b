#pragma once

namespace vesk::window {

// Fills the "main" (the Library window) and "activity" scenes; runs once before the first
// window opens.
void registerWindowScenes();

}  // namespace vesk::window
