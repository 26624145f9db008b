#include "vesk/window/find_shortcut.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>

namespace vesk::window {

void addFindShortcut(QLineEdit& field) {
  // A window shortcut of the field itself: a hidden view's field never answers it.
  auto* find = new QShortcut(QKeySequence::Find, &field);
  find->setContext(Qt::WindowShortcut);
  QObject::connect(find, &QShortcut::activated, &field, [&field] {
    field.setFocus(Qt::ShortcutFocusReason);
    field.selectAll();
  });
}

}  // namespace vesk::window
