#pragma once

#include <QString>
#include <optional>

#include "vesk/library/enumerations.h"

namespace vesk::shell {

using library::SidebarItem;
using library::SyncPhase;

// What the menus read of the model, gathered in one value so that every enabled and checked
// state is a plain function of it.
struct MenuInput {
  bool libraryOpen = true;             // false while the window shows the recovery screen
  std::optional<SidebarItem> sidebar;  // none: nothing selected in the sidebar
  int selectionSize = 0;               // ids in `selection`, whatever side of Trash
  int selectedCount = 0;               // the selected books on the sidebar row's side of Trash
  bool anySelectedOnReaders = false;
  bool allSelectedOnReaders = false;
  bool hasFilters = false;

  struct FocusedReader {
    QString name;
    bool connected = false;
    SyncPhase phase = SyncPhase::idle;
    int stage = 0;
  };
  std::optional<FocusedReader> focusedReader;
};

struct MenuAvailability {
  // File menu: they open a sheet or a chooser of the library window
  bool newCollection = false;
  bool addBooks = false;
  // View menu
  bool viewChoices = false;  // "as List/Covers/Compact", "Sort By", "Filter"
  bool clearFilters = false;
  // Book menu
  bool getInfo = false;
  bool editBookInformation = false;
  bool previewAppearance = false;
  bool putOnReaders = false;
  bool takeOffReaders = false;
  bool addToCollection = false;
  bool readingStatus = false;
  bool showOriginal = false;
  bool exportOriginals = false;
  bool moveToTrash = false;
  bool putBack = false;
  // Reader menu
  QString showReaderTitle;
  bool showReader = false;
  bool syncNow = false;
  bool stopSyncing = false;
  bool ejectShown = false;  // else the Connect item stands in its place
  QString ejectOrConnectTitle;
  bool ejectOrConnect = false;
  bool connectGoesToDone = false;
};

MenuAvailability menuAvailability(const MenuInput& input);

}  // namespace vesk::shell
