#pragma once

#include "vesk/library/saved_item.h"

#include <QWidget>

class QUndoStack;

namespace vesk::shell {
class AppModel;
}

namespace vesk::savedviews {

// A note written in two places: its versions side by side, keep one or combine them.
class ConflictBox final : public QWidget {
  Q_OBJECT

 public:
  ConflictBox(shell::AppModel& model, QUndoStack* undo, const library::SavedItem& item, QWidget* parent = nullptr);

  // The versions joined by line feeds, in order, nothing trimmed.
  static QString combined(const library::SavedItem& item);

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace vesk::savedviews
