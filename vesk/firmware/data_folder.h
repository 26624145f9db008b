#pragma once

#include <filesystem>

namespace vesk::firmware {

// The application's data folder: "data" beside the executable, else the installed
// "share/vesk", else the build tree's own (tests and runs from the build tree).
std::filesystem::path dataFolder();

}  // namespace vesk::firmware
