#include "vesk/window/message_width.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

#include <algorithm>

namespace vesk::window {

void giveReadableWidth(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid || box.informativeText().isEmpty()) return;
  // About sixty letters to a line, never past the screen.
  int width = box.fontMetrics().averageCharWidth() * 60;
  if (const QScreen* screen = box.screen()) width = std::min(width, screen->availableGeometry().width() * 2 / 3);
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

}  // namespace vesk::window
