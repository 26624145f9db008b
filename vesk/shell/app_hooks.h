#pragma once

#include "vesk/shell/app_model.h"
#include "vesk/shell/prototype_library.h"
#include "vesk/shell/vesk_app.h"

namespace vesk::shell {

// The panels the model asks for, as the platform's file dialogs.
AppModelHooks dialogHooks();

// The model on the person's library: the launch runs when the first window asks for it.
VeskApp::ModelFactory libraryModel(AppModelServices services = {});

// The model on the prototype's sample library, in the prototype mode: no hub, no lock, the
// sample reader standing in for a device.
VeskApp::ModelFactory prototypeModel(const PrototypeLibrary& sample, AppModelServices services = {});

}  // namespace vesk::shell
