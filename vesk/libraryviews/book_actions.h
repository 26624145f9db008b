#pragma once

#include "vesk/shell/app_model.h"
#include "vesk/window/sidebar.h"

#include <QSet>
#include <QString>

#include <vector>

class QKeyEvent;
class QMenu;
class QWidget;

namespace vesk::libraryviews {

// One entry of the books' menu: a command, a divider, or the collections submenu.
struct BookAction {
  enum class Kind {
    getInfo, editInformation, previewAppearance, putOnReaders, takeOffReaders, addToCollection, collection,
    newCollection, showOriginal, exportOriginals, moveToTrash, putBack, divider
  };
  Kind kind = Kind::divider;
  QString text;        // as shown (data verbatim; menus double the '&')
  QString collection;  // for `collection`
  std::vector<BookAction> children;  // for `addToCollection`
  bool operator==(const BookAction&) const = default;
};

// What the menu offers for these books, from the model's sidebar row, books and collections.
std::vector<BookAction> bookActions(const shell::AppModel& model, const QSet<QString>& ids);

// Carries out one entry for these books.
void runBookAction(shell::AppModel& model, const window::WindowActions& actions, const BookAction& action,
                   const QSet<QString>& ids);

// Adds bookActions' entries to `menu`, each running its entry.
void addBookActions(QMenu* menu, shell::AppModel& model, const window::WindowActions& actions,
                    const QSet<QString>& ids);

// The menu built from bookActions; each item runs its entry. Owned by `parent`.
QMenu* bookActionsMenu(shell::AppModel& model, const window::WindowActions& actions, const QSet<QString>& ids,
                       QWidget* parent);

// Delete with no modifier but the keypad's: a book list moves its selection to Trash with it.
bool isTrashKey(const QKeyEvent& event);

// A menu or button text that shows data as it is: '&' is not a mnemonic.
QString menuText(const QString& text);

}  // namespace vesk::libraryviews
