#pragma once

namespace vesk::installwindow {

// Fills the "install" window with the install window's content.
void registerInstallScene();

}  // namespace vesk::installwindow
