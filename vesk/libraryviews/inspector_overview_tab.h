#pragma once

#include "vesk/library/book.h"
#include "vesk/shell/app_model.h"

#include <QWidget>

class QComboBox;
class QToolButton;

namespace vesk::libraryviews {

// The first tab of one book: what needs attention, its reading status, its last place, its
// collections and three lines about it. Built from the book as the model holds it now.
class OverviewTab final : public QWidget {
  Q_OBJECT
 public:
  OverviewTab(shell::AppModel& model, const library::Book& book, QWidget* parent = nullptr);

  QComboBox* status() const { return status_; }
  QToolButton* addMenu() const { return add_; }

 private:
  QComboBox* status_;
  QToolButton* add_;
};

}  // namespace vesk::libraryviews
