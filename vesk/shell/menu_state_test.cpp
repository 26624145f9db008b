#include "vesk/shell/menu_state.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace vesk::shell {
namespace {

// The names of the book and view items that are enabled, in menu order.
QStringList enabledBookItems(const MenuAvailability& a) {
  QStringList on;
  const std::pair<const char*, bool> items[] = {
      {"view", a.viewChoices},           {"clearFilters", a.clearFilters},
      {"getInfo", a.getInfo},           {"edit", a.editBookInformation},
      {"preview", a.previewAppearance}, {"putOn", a.putOnReaders},
      {"takeOff", a.takeOffReaders},    {"addToCollection", a.addToCollection},
      {"status", a.readingStatus},      {"showOriginal", a.showOriginal},
      {"export", a.exportOriginals},    {"trash", a.moveToTrash},
      {"putBack", a.putBack},
  };
  for (const auto& [name, enabled] : items)
    if (enabled) on << name;
  return on;
}

MenuInput books(std::optional<SidebarItem> sidebar, int count, int onReaders = 0) {
  MenuInput in;
  in.sidebar = std::move(sidebar);
  in.selectionSize = count;
  in.selectedCount = count;
  in.anySelectedOnReaders = onReaders > 0;
  in.allSelectedOnReaders = count > 0 && onReaders == count;
  return in;
}

TEST(MenuStateTest, BookItemsFollowSidebarAndSelection) {
  struct Case {
    const char* name;
    MenuInput input;
    QStringList enabled;
  };
  MenuInput trashNothingOnItsSide = books(SidebarItem::trash(), 0);
  trashNothingOnItsSide.selectionSize = 2;  // books selected before switching to Trash
  MenuInput filtered = books(SidebarItem::ofShelf(library::Shelf::all), 0);
  filtered.hasFilters = true;
  const Case cases[] = {
      {"nothing selected in the sidebar acts as a shelf", books(std::nullopt, 1),
       {"view", "getInfo", "edit", "preview", "putOn", "addToCollection", "status", "showOriginal",
        "export", "trash"}},
      {"a shelf with no book selected", books(SidebarItem::ofShelf(library::Shelf::all), 0), {"view"}},
      {"filters can be cleared on a book list", filtered, {"view", "clearFilters"}},
      {"Trash with one book", books(SidebarItem::trash(), 1),
       {"view", "getInfo", "preview", "addToCollection", "status", "showOriginal", "export", "putBack"}},
      {"Put Back reads the selection itself", trashNothingOnItsSide, {"view", "putBack"}},
      {"a reader page with one book", books(SidebarItem::ofReader("r1"), 1),
       {"edit", "preview", "showOriginal"}},
      {"Saved with two books", books(SidebarItem::saved(), 2), {}},
      {"two books, one on readers", books(SidebarItem::ofCollection("Summer"), 2, 1),
       {"view", "getInfo", "putOn", "takeOff", "addToCollection", "status", "export", "trash"}},
      {"two books, both on readers", books(SidebarItem::ofShelf(library::Shelf::reading), 2, 2),
       {"view", "getInfo", "takeOff", "addToCollection", "status", "export", "trash"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(enabledBookItems(menuAvailability(c.input)), c.enabled) << c.name;
}

// The recovery screen has no sheet or chooser to open: the File items that open them wait.
TEST(MenuStateTest, FileItemsNeedAnOpenLibrary) {
  MenuInput open;
  EXPECT_TRUE(menuAvailability(open).newCollection);
  EXPECT_TRUE(menuAvailability(open).addBooks);
  MenuInput recovering;
  recovering.libraryOpen = false;
  EXPECT_FALSE(menuAvailability(recovering).newCollection);
  EXPECT_FALSE(menuAvailability(recovering).addBooks);
}

TEST(MenuStateTest, ReaderItemsFollowTheFocusedReader) {
  using Reader = MenuInput::FocusedReader;
  struct Case {
    const char* name;
    std::optional<Reader> reader;
    bool show, syncNow, stop, ejectShown, ejectOrConnect, goesToDone;
    const char* title;
  };
  const Case cases[] = {
      {"no known reader", std::nullopt, false, false, false, false, false, false, "Connect Reader…"},
      {"connected and idle", Reader{"myvesk", true, SyncPhase::idle, 0}, true, true, false, true, true,
       false, "Eject myvesk"},
      {"syncing at stage 3 can still stop", Reader{"myvesk", true, SyncPhase::syncing, 3}, true, false,
       true, true, false, false, "Eject myvesk"},
      {"syncing at stage 4 can't stop or eject", Reader{"myvesk", true, SyncPhase::syncing, 4}, true,
       false, false, true, false, false, "Eject myvesk"},
      {"away: Connect instead of Eject", Reader{"Desk", false, SyncPhase::done, 0}, true, false, false,
       false, true, false, "Connect Desk…"},
      {"outcome unknown: connecting goes to the end", Reader{"Desk", false, SyncPhase::unknown, 0}, true,
       false, false, false, true, true, "Connect Desk…"},
  };
  for (const Case& c : cases) {
    MenuInput in;
    in.focusedReader = c.reader;
    const MenuAvailability a = menuAvailability(in);
    EXPECT_EQ(a.showReader, c.show) << c.name;
    EXPECT_EQ(a.showReaderTitle, QString("Show ") + (c.reader ? c.reader->name : "Reader")) << c.name;
    EXPECT_EQ(a.syncNow, c.syncNow) << c.name;
    EXPECT_EQ(a.stopSyncing, c.stop) << c.name;
    EXPECT_EQ(a.ejectShown, c.ejectShown) << c.name;
    EXPECT_EQ(a.ejectOrConnect, c.ejectOrConnect) << c.name;
    EXPECT_EQ(a.connectGoesToDone, c.goesToDone) << c.name;
    EXPECT_EQ(a.ejectOrConnectTitle, QString::fromUtf8(c.title)) << c.name;
  }
}

}  // namespace
}  // namespace vesk::shell
