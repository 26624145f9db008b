#include "vesk/shell/menu_state.h"

#include <QCoreApplication>

namespace vesk::shell {
namespace {

using Case = SidebarItem::Case;

// Shelves, collections, Trash, or nothing selected.
bool isBookList(const std::optional<SidebarItem>& s) { return !s || (s->kind != Case::reader && s->kind != Case::saved); }
// A book list other than Trash.
bool isLibraryList(const std::optional<SidebarItem>& s) { return !s || s->kind == Case::shelf || s->kind == Case::collection; }
bool isReaderOrSaved(const std::optional<SidebarItem>& s) { return s && (s->kind == Case::reader || s->kind == Case::saved); }
bool isTrash(const std::optional<SidebarItem>& s) { return s && s->kind == Case::trash; }

QString tr(const char* text) { return QCoreApplication::translate("LibraryCommands", text); }

}  // namespace

MenuAvailability menuAvailability(const MenuInput& in) {
  MenuAvailability a;
  // The recovery screen has no sheet and no chooser: asked for there, they'd open only later.
  a.newCollection = a.addBooks = in.libraryOpen;
  const int count = in.selectedCount;
  a.viewChoices = isBookList(in.sidebar);
  a.clearFilters = a.viewChoices && in.hasFilters;

  a.getInfo = count > 0 && !isReaderOrSaved(in.sidebar);
  a.editBookInformation = count == 1 && !isTrash(in.sidebar);
  a.previewAppearance = count == 1;
  a.putOnReaders = count > 0 && isLibraryList(in.sidebar) && !in.allSelectedOnReaders;
  a.takeOffReaders = count > 0 && isLibraryList(in.sidebar) && in.anySelectedOnReaders;
  a.addToCollection = count > 0 && !isReaderOrSaved(in.sidebar);
  a.readingStatus = a.addToCollection;
  a.showOriginal = count == 1;
  a.exportOriginals = count > 0 && !isReaderOrSaved(in.sidebar);
  a.moveToTrash = count > 0 && isLibraryList(in.sidebar);
  // Put Back alone looks at the selection itself, not at the books on Trash's side.
  a.putBack = isTrash(in.sidebar) && in.selectionSize > 0;

  const auto& reader = in.focusedReader;
  const QString name = reader ? reader->name : tr("Reader");
  a.showReaderTitle = tr("Show %1").arg(name);
  a.showReader = reader.has_value();
  const bool syncing = reader && reader->phase == SyncPhase::syncing;
  a.syncNow = reader && reader->connected && !syncing;
  a.stopSyncing = syncing && reader->stage <= 3;
  a.ejectShown = reader && reader->connected;
  if (a.ejectShown) {
    a.ejectOrConnectTitle = tr("Eject %1").arg(name);
    a.ejectOrConnect = !syncing;
  } else {
    a.ejectOrConnectTitle = tr("Connect %1…").arg(name);
    a.ejectOrConnect = reader.has_value();
    a.connectGoesToDone = reader && reader->phase == SyncPhase::unknown;
  }
  return a;
}

}  // namespace vesk::shell
