#pragma once

namespace vesk::shell {
class AppModel;
}

namespace vesk::firmware {
class InstallSession;
}

namespace vesk::installwindow {

// Fills the "install" window with the install window's content.
void registerInstallScene();

// The model's one install session, which other views may set up before opening the window.
firmware::InstallSession& installSession(shell::AppModel* model);

}  // namespace vesk::installwindow
