#pragma once

#include "vesk/library/saved_item.h"

#include <QWidget>

class QLabel;
class QTextEdit;

namespace vesk::shell {
class AppModel;
}

namespace vesk::savedviews {

// A saved item's note, typed in place: every edit goes to the model, which saves it after a
// pause; the line below says whether it is saved.
class NoteField final : public QWidget {
  Q_OBJECT

 public:
  NoteField(shell::AppModel& model, const library::SavedItem& item, QWidget* parent = nullptr);

  // Shows a newer copy of the item. The text is set only when it differs and nothing of it is
  // being typed, so typing, the cursor and focus survive every rebuild of the model.
  void setItem(const library::SavedItem& item);
  QTextEdit* editor() const { return editor_; }
  QString statusText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void colour();
  void refreshStatus();
  void fitHeight();

  shell::AppModel& model_;
  library::SavedItem item_;
  QTextEdit* editor_;
  QLabel* status_;
  bool applying_ = false;
};

}  // namespace vesk::savedviews
