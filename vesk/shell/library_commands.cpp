/*
 * Builds a window's menu bar and keeps its titles, check marks and enabled states in step with the
 * application model. Choosing an item calls the model, the window or the app; the model's signals
 * then lead back to refresh(), which reruns a list of small update closures registered while the
 * menus were built. The first closure condenses the model into one shared availability record, and
 * later ones copy its flags and titles onto the actions, so registration order matters. Actions
 * read the selection or focused reader when chosen, not when the menu was built.
 */
#include "vesk/shell/library_commands.h"

#include <QAction>
#include <QActionGroup>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QToolBar>
#include <QUndoStack>

#include "vesk/shell/app_model.h"
#include "vesk/shell/inspector_rule.h"
#include "vesk/shell/menu_state.h"
#include "vesk/shell/scene_registry.h"
#include "vesk/shell/scene_window.h"
#include "vesk/shell/vesk_app.h"

namespace vesk::shell {
namespace {

using library::LibrarySort;
using library::LibraryViewMode;
using library::ReadingStatus;
using library::SidebarItem;

// Menu texts show "&" as itself.
QString menuText(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

// Takes a snapshot of the model as plain values, so that the enabling rules work on one consistent
// input. It is used by each refresh and again when the eject or connect item is chosen.
MenuInput menuInput(const AppModel& model) {
  MenuInput in;
  in.libraryOpen = model.scenario() != library::Scenario::recovery;
  in.sidebar = model.sidebar();
  // Selected ids and the books found for them are counted separately, so nothing here assumes that
  // the two numbers agree.
  in.selectionSize = int(model.selection().size());
  const std::vector<const library::Book*> selected = model.selectedBookRefs();
  in.selectedCount = int(selected.size());
  const auto onReaders = [](const library::Book* b) { return b->onReaders; };
  in.anySelectedOnReaders = std::any_of(selected.begin(), selected.end(), onReaders);
  // std::all_of is true for an empty range, so without the emptiness check an empty selection
  // would count as fully on readers. With two books selected and one on readers, "any" is true and
  // "all" is false.
  in.allSelectedOnReaders = !selected.empty() && std::all_of(selected.begin(), selected.end(), onReaders);
  in.hasFilters = model.hasFilters();
  // With no focused reader the optional field stays unset, and no sync state is looked up.
  if (const auto reader = model.focusedReader()) {
    const auto sync = model.sync(reader->id);
    in.focusedReader = MenuInput::FocusedReader{reader->name, model.connectedReaderIDs().contains(reader->id),
                                                sync.phase, sync.stage};
  }
  return in;
}

const QString kMoveToTrash = QStringLiteral("moveToTrash");

}  // namespace

// Lets a view reuse the menu item instead of repeating its rules: the action is found by object
// name in the view's window and is subject to the same enabled state. The result is true when the
// action was triggered and false when it is absent or disabled; it does not say whether any book
// moved.
bool LibraryCommands::moveToTrashFrom(const QWidget& view) {
  QWidget* window = view.window();
  auto* trash = window ? window->findChild<QAction*>(kMoveToTrash) : nullptr;
  if (!trash || !trash->isEnabled()) return false;
  trash->trigger();
  return true;
}

LibraryCommands::LibraryCommands(SceneWindow& window, AppModel& model, VeskApp& app)
    : QObject(&window), window_(window), model_(model), app_(app) {}

// The returned object is a child of the window, which deletes it, so callers must not. The menus
// have to be built before the first refresh(), because building registers the updates that
// refresh() runs.
LibraryCommands* LibraryCommands::install(SceneWindow& window, AppModel& model, VeskApp& app,
                                          const AppActions& actions) {
  auto* commands = new LibraryCommands(window, model, app);
  commands->build(actions);
  // Every change signal of the model: the items are cheap to recompute.
  const QMetaObject* meta = model.metaObject();
  // The slot is looked up by its text signature, which the compiler can't check: renaming
  // refresh() or dropping its slot declaration would make the lookup fail at run time.
  const QMetaMethod refresh = commands->metaObject()->method(commands->metaObject()->indexOfSlot("refresh()"));
  // Starting at methodOffset() leaves out inherited methods, such as QObject's destroyed() signal,
  // which must not cause a refresh while the model is going away.
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    const QMetaMethod signal = meta->method(i);
    // A new model signal is picked up here without further work only if it has no parameters; one
    // that carries arguments won't refresh the menus.
    if (signal.methodType() == QMetaMethod::Signal && signal.parameterCount() == 0)
      connect(&model, signal, commands, refresh);
  }
  commands->refresh();
  return commands;
}

void LibraryCommands::refresh() {
  for (const auto& update : updates_) update();
}

// The action belongs to the menu, and the connection ends with this object. An empty key sequence
// means no shortcut. While an action is disabled its shortcut does nothing either, so the enabled
// state guards both ways of choosing it.
QAction* LibraryCommands::item(QMenu* menu, const QString& title, const QKeySequence& keys, std::function<void()> run) {
  QAction* a = menu->addAction(title);
  a->setShortcut(keys);
  connect(a, &QAction::triggered, this, std::move(run));
  return a;
}

// Only registers the update; nothing runs until the next refresh(). Updates run in the order they
// were added, so one that reads a shared value must come after the one that writes it.
void LibraryCommands::follow(std::function<void()> update) { updates_.push_back(std::move(update)); }

// Has to run once per object, since a second run would add another set of menus and updates.
void LibraryCommands::build(const AppActions& actions) {
  AppModel& m = model_;
  QUndoStack* undo = window_.undoStack();
  // Shared ownership keeps the record alive after build() returns, because the stored closures go
  // on reading it.
  auto availability = std::make_shared<MenuAvailability>();
  // Must stay the first update: those below read the record, and would show the state of the
  // previous refresh if they ran before it.
  follow([this, availability] { *availability = menuAvailability(menuInput(model_)); });
  const auto enabledBy = [this, availability](QAction* a, bool MenuAvailability::*flag) {
    follow([a, availability, flag] { a->setEnabled((*availability).*flag); });
  };
  QMenuBar* bar = window_.menuBar();

  // File
  QMenu* file = bar->addMenu(tr("&File"));
  // Actions taken from AppActions are only placed in the menus; no update registered here changes
  // their text or state.
  file->addAction(actions.newWindow);
  file->addSeparator();
  enabledBy(item(file, tr("New Collection…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
                 [&m] { m.setNewCollectionSheet(true); }),
            &MenuAvailability::newCollection);
  file->addSeparator();
  enabledBy(item(file, tr("Add Books…"), QKeySequence(Qt::CTRL | Qt::Key_O), [&m] { m.setFileImporterShown(true); }),
            &MenuAvailability::addBooks);
  file->addSeparator();
  file->addAction(actions.close);
  file->addAction(actions.quit);

  // Edit: the window's own undo stack.
  QMenu* edit = bar->addMenu(tr("&Edit"));
  edit->addAction(actions.undo);
  edit->addAction(actions.redo);
  edit->addSeparator();
  edit->addAction(actions.settings);

  // View
  QMenu* view = bar->addMenu(tr("&View"));
  // An action group is exclusive by default, so checking one view mode unchecks the others.
  auto* modes = new QActionGroup(this);
  const std::pair<LibraryViewMode, const char*> modeTitles[] = {
      {LibraryViewMode::list, "as List"}, {LibraryViewMode::covers, "as Covers"}, {LibraryViewMode::compact, "as Compact"}};
  int digit = 0;
  for (const auto& [modeValue, title] : modeTitles) {
    const LibraryViewMode mode = modeValue;  // a copy: clang 14 can't capture a structured binding
    // The digit counts up from 0, giving Ctrl+1 for the list, Ctrl+2 for covers and Ctrl+3 for
    // compact; reordering the table moves the shortcuts.
    QAction* a = item(view, tr(title), QKeySequence(Qt::CTRL | (Qt::Key_1 + digit++)), [&m, mode] { m.setViewMode(mode); });
    a->setCheckable(true);
    modes->addAction(a);
    enabledBy(a, &MenuAvailability::viewChoices);
    // setChecked() doesn't emit triggered, so copying the model's mode to the check mark can't
    // call setViewMode() again.
    follow([a, &m, mode] { a->setChecked(m.viewMode() == mode); });
  }
  QMenu* sortBy = view->addMenu(tr("Sort By"));
  auto* sorts = new QActionGroup(this);
  const std::pair<LibrarySort, const char*> sortTitles[] = {{LibrarySort::added, "Recently Added"},
                                                           {LibrarySort::read, "Recently Read"},
                                                           {LibrarySort::title, "Title"},
                                                           {LibrarySort::author, "Author"}};
  for (const auto& [sortValue, title] : sortTitles) {
    const LibrarySort sort = sortValue;
    QAction* a = item(sortBy, tr(title), {}, [&m, sort] { m.setSort(sort); });
    a->setCheckable(true);
    sorts->addAction(a);
    follow([a, &m, sort] { a->setChecked(m.sort() == sort); });
  }
  // One flag turns off the whole submenu, so the sort items need no enabling of their own.
  follow([sortBy, availability] { sortBy->setEnabled(availability->viewChoices); });
  QMenu* filter = view->addMenu(tr("Filter"));
  QAction* attention = item(filter, tr("Needs Attention"), {}, [&m] {
    m.setFilterAttention(!m.filterAttention());
  });
  // On Readers and Library Only exclude each other, but both may be off, which an exclusive action
  // group would not allow. With On Readers set, choosing Library Only sets it and clears On
  // Readers; choosing it again leaves both off.
  QAction* onReaders = item(filter, tr("On Readers"), {}, [&m] {
    const bool on = !m.filterOnReaders();
    m.setFilterOnReaders(on);
    if (on) m.setFilterLibraryOnly(false);
  });
  QAction* libraryOnly = item(filter, tr("Library Only"), {}, [&m] {
    const bool on = !m.filterLibraryOnly();
    m.setFilterLibraryOnly(on);
    if (on) m.setFilterOnReaders(false);
  });
  for (QAction* a : {attention, onReaders, libraryOnly}) a->setCheckable(true);
  // The check marks are set from the model, because turning on one filter can clear another whose
  // action was not clicked.
  follow([=, &m] {
    attention->setChecked(m.filterAttention());
    onReaders->setChecked(m.filterOnReaders());
    libraryOnly->setChecked(m.filterLibraryOnly());
  });
  filter->addSeparator();
  QAction* clear = item(filter, tr("Clear Filters"), {}, [&m] {
    m.setFilterAttention(false);
    m.setFilterOnReaders(false);
    m.setFilterLibraryOnly(false);
  });
  enabledBy(clear, &MenuAvailability::clearFilters);
  follow([filter, availability] { filter->setEnabled(availability->viewChoices); });
  view->addSeparator();
  // The platform's sidebar, toolbar and inspector toggles.
  QAction* sidebar = item(view, tr("Hide Sidebar"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), [this] {
    if (auto* host = dynamic_cast<SidebarHost*>(window_.content())) host->setSidebarShown(!host->sidebarShown());
    refresh();
  });
  follow([this, sidebar] {
    auto* host = dynamic_cast<SidebarHost*>(window_.content());
    sidebar->setVisible(host != nullptr);
    sidebar->setText(host && !host->sidebarShown() ? tr("Show Sidebar") : tr("Hide Sidebar"));
  });
  QAction* toolbar = item(view, tr("Hide Toolbar"), {}, [this] {
    const auto bars = window_.findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly);
    // The toolbars switch together: if one of two is visible, the first choice hides both and the
    // next shows both. Only direct children of the window count, not toolbars nested in its
    // content.
    const bool show = std::none_of(bars.begin(), bars.end(), [](QToolBar* b) { return b->isVisible(); });
    for (QToolBar* b : bars) b->setVisible(show);
    refresh();
  });
  follow([this, toolbar] {
    const auto bars = window_.findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly);
    toolbar->setVisible(!bars.isEmpty());
    // isVisible() is false for all toolbars while the window itself is not shown; isHidden() tells
    // whether the toolbar itself is hidden.
    const bool shown = std::any_of(bars.begin(), bars.end(), [](QToolBar* b) { return !b->isHidden(); });
    toolbar->setText(shown ? tr("Hide Toolbar") : tr("Show Toolbar"));
  });
  QAction* inspector = item(view, tr("Hide Inspector"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I),
                            [&m] { setInspectorPresented(m, !inspectorPresented(m)); });
  follow([inspector, &m] {
    inspector->setText(inspectorPresented(m) ? tr("Hide Inspector") : tr("Show Inspector"));
    inspector->setEnabled(inspectorWishKept(m));
  });

  // Book
  QMenu* book = bar->addMenu(tr("&Book"));
  enabledBy(item(book, tr("Get Info"), QKeySequence(Qt::CTRL | Qt::Key_I),
                 [&m] {
                   // Sets the inspector to shown rather than toggling it, so choosing the item
                   // again leaves it open on the overview tab.
                   m.setShowInspector(true);
                   m.setInspectorTab(library::InspectorTab::overview);
                 }),
            &MenuAvailability::getInfo);
  enabledBy(item(book, tr("Edit Book Information…"), {},
                 [&m] {
                   const auto selected = m.selectedBooks();
                   // With several books selected, the first one is edited; with none, the sheet's
                   // book is set to empty.
                   m.setBookInfoSheet(selected.empty() ? std::nullopt : std::optional<QString>(selected.front().id));
                 }),
            &MenuAvailability::editBookInformation);
  enabledBy(item(book, tr("Preview Reading Appearance…"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P),
                 [this, &m] {
                   const auto selected = m.selectedBooks();
                   // The book is set before the window is opened, so the model already holds the
                   // new choice by then. With nothing selected the earlier id is kept.
                   if (!selected.empty()) m.setAppearanceBookID(selected.front().id);
                   app_.openWindow(scene::appearance);
                 }),
            &MenuAvailability::previewAppearance);
  book->addSeparator();
  // The window's undo stack is passed along with these changes, as it is for Move to Trash and Put
  // Back below.
  enabledBy(item(book, tr("Put on Readers"), QKeySequence(Qt::CTRL | Qt::Key_K),
                 [&m, undo] { m.setOnReaders(m.selection(), true, undo); }),
            &MenuAvailability::putOnReaders);
  enabledBy(item(book, tr("Take Off Readers"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K),
                 [&m, undo] { m.setOnReaders(m.selection(), false, undo); }),
            &MenuAvailability::takeOffReaders);
  QMenu* addTo = book->addMenu(tr("Add to Collection"));
  follow([addTo, availability] { addTo->setEnabled(availability->addToCollection); });
  // Rebuilt each time it opens, so it lists the collections of that moment. clear() also deletes
  // the old actions and with them their connections. The handler keeps the raw name: "Q&A" is
  // displayed through the doubled form, but the model receives "Q&A".
  connect(addTo, &QMenu::aboutToShow, this, [addTo, &m] {
    addTo->clear();
    for (const QString& name : m.collections())
      QObject::connect(addTo->addAction(menuText(name)), &QAction::triggered, addTo,
                       [&m, name] { m.addToCollection(m.selection(), name); });
    addTo->addSeparator();
    QObject::connect(addTo->addAction(tr("New Collection…")), &QAction::triggered, addTo,
                     [&m] { m.setNewCollectionSheet(true); });
  });
  QMenu* status = book->addMenu(tr("Reading Status"));
  follow([status, availability] { status->setEnabled(availability->readingStatus); });
  const std::pair<ReadingStatus, const char*> statuses[] = {{ReadingStatus::unread, "Unread"},
                                                           {ReadingStatus::reading, "Reading"},
                                                           {ReadingStatus::paused, "Paused"},
                                                           {ReadingStatus::finished, "Finished"}};
  for (const auto& [statusValue, title] : statuses)
    item(status, tr(title), {}, [&m, value = statusValue] {
      // One write per book: a failure is shown for that book and the others still change.
      for (const QString& id : m.selection()) m.setReadingStatus(value, id);
    });
  book->addSeparator();
  enabledBy(item(book, tr("Show Original in Files"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
                 [&m] {
                   const auto selected = m.selectedBooks();
                   if (!selected.empty()) m.showOriginalInFiles(selected.front().id);
                 }),
            &MenuAvailability::showOriginal);
  enabledBy(item(book, tr("Export Originals…"), {}, [&m] { m.exportOriginals(m.selection()); }),
            &MenuAvailability::exportOriginals);
  book->addSeparator();
  QAction* trash = item(book, tr("Move to Trash"), QKeySequence(Qt::CTRL | Qt::Key_Backspace),
                        [&m, undo] { m.moveToTrash(m.selection(), undo); });
  // moveToTrashFrom() finds the action by this name, so no other action in the window may use it.
  trash->setObjectName(kMoveToTrash);
  enabledBy(trash, &MenuAvailability::moveToTrash);
  enabledBy(item(book, tr("Put Back"), {}, [&m, undo] { m.putBack(m.selection(), undo); }),
            &MenuAvailability::putBack);

  // Reader: acts on the reader focused when the item is chosen.
  QMenu* reader = bar->addMenu(tr("&Reader"));
  QAction* show = item(reader, tr("Show Reader"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_0), [&m] {
    if (const auto id = m.focusedReaderID()) m.setSidebar(SidebarItem::ofReader(*id));
  });
  // The title comes from the availability record, whose input includes the reader's name, so any
  // "&" in it has to be doubled to be displayed.
  follow([show, availability] {
    show->setText(menuText(availability->showReaderTitle));
    show->setEnabled(availability->showReader);
  });
  reader->addSeparator();
  enabledBy(item(reader, tr("Sync Now"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
                 [&m] {
                   if (const auto r = m.focusedReader()) m.syncNow(r->id);
                 }),
            &MenuAvailability::syncNow);
  enabledBy(item(reader, tr("Stop Syncing"), {},
                 [&m] {
                   if (const auto r = m.focusedReader()) m.stopSync(r->id);
                 }),
            &MenuAvailability::stopSyncing);
  reader->addSeparator();
  // One item serves two commands and has no title until the first refresh. The choice between them
  // is worked out anew from the model at the moment of the click, not taken from the record of the
  // last refresh.
  QAction* ejectOrConnect = item(reader, QString(), QKeySequence(Qt::CTRL | Qt::Key_E), [&m] {
    const MenuAvailability now = menuAvailability(menuInput(m));
    if (now.ejectShown) {
      if (const auto r = m.focusedReader()) m.eject(r->id);
    } else {
      m.showConnectSheet(now.connectGoesToDone);
    }
  });
  follow([ejectOrConnect, availability] {
    ejectOrConnect->setText(menuText(availability->ejectOrConnectTitle));
    ejectOrConnect->setEnabled(availability->ejectOrConnect);
  });
  reader->addSeparator();
  // Unlike Preview Reading Appearance, this opens the window without changing which book is set,
  // and it has no enabling rule.
  item(reader, tr("Reading Appearance…"), {}, [this] { app_.openWindow(scene::appearance); });
  item(reader, tr("Install vesk on a Reader…"), {}, [this] { app_.openWindow(scene::install); });

  // Window
  QMenu* windows = bar->addMenu(tr("&Window"));
  windows->addAction(actions.activity);

  // Help
  QMenu* help = bar->addMenu(tr("&Help"));
  // Checked once, while the menu is built: without a valid address the item is left out, and a
  // later change of address has no effect here.
  if (app_.webAddress().isValid()) {
    const QUrl address = app_.webAddress();
    item(help, tr("vesk on the Web"), {}, [address] { QDesktopServices::openUrl(address); });
  }
  help->addAction(actions.checkForUpdates);
}

}  // namespace vesk::shell
