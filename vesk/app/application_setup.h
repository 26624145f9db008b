#pragma once

#include "vesk/core/clock.h"
#include "vesk/firmware/install_session.h"
#include "vesk/hub/hub_platform.h"
#include "vesk/shell/vesk_app.h"

#include <functional>
#include <memory>

class QApplication;

namespace vesk::shell {
class PrototypeLibrary;
}

namespace vesk::app {

// What vesk is set up with besides the computer's own.
struct ApplicationSetup {
  // The prototype's sample library; none: the person's library, opened by the launch.
  const shell::PrototypeLibrary* prototype = nullptr;
  // The reader ports, cards, network and keyring the hub reaches; the computer's when unset.
  std::function<hub::HubPlatform()> readerPlatform;
  // The library's clock; the system's when unset.
  std::shared_ptr<Clock> clock;
  // The install session's ports and loader; the computer's serial ports when unset.
  firmware::InstallSession::Options install;
};

// Sets vesk up as it runs: the application's names, its look and every window's content, the
// desktop's dialogs and reveal, the reader hub, and the model the launch opens for the first
// Library window, which is open when this returns.
std::unique_ptr<shell::VeskApp> setUpApplication(QApplication& application, const ApplicationSetup& setup = {});

}  // namespace vesk::app
