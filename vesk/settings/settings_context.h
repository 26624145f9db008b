#pragma once

#include <QString>

#include <filesystem>
#include <functional>

namespace vesk {
class Updates;
}

namespace vesk::shell {
class AppModel;
}

namespace vesk::settings {

// What the Settings window's panes take from the window that holds them.
struct SettingsContext {
  shell::AppModel* model = nullptr;
  Updates* updates = nullptr;  // none: the build checks for no updates
  // Opens another window by its scene identifier ("appearance").
  std::function<void(const QString&)> openWindow;
  // Brings the library window to the front, Settings staying open behind it.
  std::function<void()> showLibrary;
  // Where the carried reader firmware's manifest lives; empty: the data folder's "Firmware".
  std::filesystem::path firmwareFolder;
};

// Opens the folder or file's enclosing folder in Files with it selected, through the model's
// window hooks when they have a reveal.
void revealInFiles(const shell::AppModel& model, const QString& path);

}  // namespace vesk::settings
