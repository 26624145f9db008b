#pragma once

#include <QToolButton>
#include <QWidget>

class QVBoxLayout;

namespace vesk::shell {
class AppModel;
}

namespace vesk::window {

// Running work ("Now": syncing readers, preparation jobs, each with progress and Cancel) and
// finished work ("Earlier"). The Activity window's content and the toolbar popover's.
class ActivityList final : public QWidget {
  Q_OBJECT
 public:
  explicit ActivityList(shell::AppModel& model, QWidget* parent = nullptr);

  // For tests: the rows' texts, section by section.
  QStringList texts() const;

 private:
  void refresh();

  shell::AppModel& model_;
  QVBoxLayout* rows_;
};

// Shows whether the library is busy (a ring of the overall progress) and opens the list in
// a 380 × 440 popover.
class ActivityToolbarButton final : public QToolButton {
  Q_OBJECT
 public:
  explicit ActivityToolbarButton(shell::AppModel& model, QWidget* parent = nullptr);

  double progress() const { return progress_; }
  bool busy() const { return busy_; }
  QWidget* popover() const { return popover_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void toggle();

  shell::AppModel& model_;
  QWidget* popover_ = nullptr;
  double progress_ = 0;
  bool busy_ = false;
};

}  // namespace vesk::window
