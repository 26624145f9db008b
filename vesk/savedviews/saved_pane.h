#pragma once

namespace vesk::savedviews {

// Makes the Saved view the Library window's page for the sidebar's Saved row.
void registerSavedPane();

}  // namespace vesk::savedviews
