#include "vesk/libraryviews/inspector_library_pieces.h"

#include "vesk/libraryviews/book_actions.h"

#include <QMenu>

namespace vesk::libraryviews {

void fillBookActions(shell::AppModel& model, const window::WindowActions& actions, const QSet<QString>& ids,
                     QMenu* menu) {
  // The items belong to a hidden menu of their own, replaced at every fill.
  for (QMenu* old : menu->findChildren<QMenu*>(QStringLiteral("bookActions"), Qt::FindDirectChildrenOnly))
    old->deleteLater();
  QMenu* items = bookActionsMenu(model, actions, ids, menu);
  items->setObjectName(QStringLiteral("bookActions"));
  menu->addActions(items->actions());
}

}  // namespace vesk::libraryviews
