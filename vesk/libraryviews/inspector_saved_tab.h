#pragma once

#include "vesk/library/book.h"
#include "vesk/shell/app_model.h"

#include <QWidget>

class QPushButton;

namespace vesk::libraryviews {

// The passages and bookmarks saved in one book: the first eight, then the way to all of them.
class SavedTab final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kShown = 8;

  SavedTab(shell::AppModel& model, const library::Book& book, QWidget* parent = nullptr);
  int rows() const { return rows_; }
  QPushButton* openAll() const { return openAll_; }

 private:
  int rows_ = 0;
  QPushButton* openAll_;
};

}  // namespace vesk::libraryviews
