#pragma once

#include "vesk/library/activity.h"

#include <QToolButton>
#include <QWidget>

class QListView;

namespace vesk::shell {
class AppModel;
}

namespace vesk::window {

class ActivityRowsModel;

// Running work ("Now": syncing readers, preparation jobs, each with progress and Cancel) and
// finished work ("Earlier"). The Activity window's content and the toolbar popover's.
class ActivityList final : public QWidget {
  Q_OBJECT
 public:
  explicit ActivityList(shell::AppModel& model, QWidget* parent = nullptr);

  // For tests: the rows' texts, section by section.
  QStringList texts() const;
  QListView* view() const { return view_; }
  ActivityRowsModel* rows() const { return rows_; }
  // Where a row of running work draws its Cancel button, in the view's viewport.
  QRect cancelRect(int row) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ActivityRowsModel* rows_;
  QListView* view_;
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
  void refreshProgress();
  void showSummary();
  void toggle();

  shell::AppModel& model_;
  std::vector<library::ActivityJob> jobs_;
  std::optional<int> stage_;
  QWidget* popover_ = nullptr;
  double progress_ = 0;
  bool busy_ = false;
};

}  // namespace vesk::window
