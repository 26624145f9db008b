#pragma once

namespace vesk::shell {
class AppModel;
}
namespace vesk::firmware {
class InstallSession;
}

namespace vesk::installwindow {

// The process's one install-or-restore session, made on first use; the reader inspector sets it
// up before it opens the window.
firmware::InstallSession& installSession(shell::AppModel* model);

// Fills the "install" window with the install window's content.
void registerInstallScene();

}  // namespace vesk::installwindow
