#pragma once

#include "vesk/library/saved_item.h"

#include <QWidget>

#include <functional>

class QLabel;
class QGraphicsOpacityEffect;
class QTextEdit;
class QUndoStack;
class QMenu;
class QVBoxLayout;

namespace vesk::shell {
class AppModel;
}

class QLayout;

namespace vesk::savedviews {

class NoteField;

// The height a layout needs at `width`, also when none of its items wraps.
int layoutHeightFor(const QLayout* layout, int width);

// One saved passage or bookmark: the passage with its surroundings, where and when, the note,
// and its actions. Selection lives in the model; the row only reads it.
class SavedRow final : public QWidget {
  Q_OBJECT

 public:
  using OpenWindow = std::function<void(const QString& scene)>;

  SavedRow(shell::AppModel& model, QUndoStack* undo, OpenWindow openWindow, const library::SavedItem& item,
           QWidget* parent = nullptr);

  const library::SavedItem& item() const { return item_; }
  // Shows a newer copy of the item in place: a note being typed keeps its text and cursor.
  void setItem(const library::SavedItem& item);
  bool selected() const;
  bool hovering() const { return hovering_; }
  // The action line's opacity: hidden (but in place and reachable) unless hovered or selected.
  double actionsOpacity() const;
  NoteField* noteField() const { return noteField_; }
  // The passage's selectable text; absent for a bookmark.
  QTextEdit* passageText() const;
  QWidget* actions() const { return actions_; }

  void showInBook();
  void copy();
  void remove();
  void removeFromMenu();
  // Show in the Book, Copy as Quote and Remove; the caller owns it.
  QMenu* contextMenu();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildPassage();
  void buildPlace();
  void buildNoteArea();
  void refreshSelection();
  // The click selection: alone, or with Ctrl or Shift added to or taken from the others.
  void clickSelect(Qt::KeyboardModifiers modifiers);

  shell::AppModel& model_;
  QUndoStack* undo_;
  OpenWindow openWindow_;
  library::SavedItem item_;
  bool hovering_ = false;
  QVBoxLayout* layout_;
  QWidget* passage_ = nullptr;
  QWidget* place_ = nullptr;
  QWidget* noteArea_ = nullptr;
  NoteField* noteField_ = nullptr;
  QWidget* actions_;
  QGraphicsOpacityEffect* actionsOpacity_;
  QPoint pressedAt_;
  bool pressedOnText_ = false;
};

}  // namespace vesk::savedviews
