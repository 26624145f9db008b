#pragma once

#include "vesk/shell/app_model.h"
#include "vesk/window/sidebar.h"

#include <QFrame>

class QLabel;
class QPushButton;
class QToolButton;

namespace vesk::libraryviews {

// The last finished import in one line, with the Activity window one click away; it stays
// until dismissed.
class ImportBanner final : public QFrame {
  Q_OBJECT
 public:
  ImportBanner(shell::AppModel& model, window::WindowActions actions, QWidget* parent = nullptr);

  QLabel* text() const { return text_; }
  // Whether the import kept something: a book added, already here or given its original back.
  bool kept() const { return kept_; }
  // Whether the banner shows the tick: the import kept a book that can go to a reader.
  bool ticked() const { return ticked_; }
  QPushButton* showActivity() const { return activity_; }
  QToolButton* dismiss() const { return dismiss_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  shell::AppModel& model_;
  window::WindowActions actions_;
  QLabel* mark_;
  QLabel* text_;
  QPushButton* activity_;
  QToolButton* dismiss_;
  bool kept_ = true;
  bool ticked_ = true;
};

}  // namespace vesk::libraryviews
