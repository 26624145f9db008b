#pragma once

#include "vesk/library/book.h"
#include "vesk/shell/app_model.h"

#include <QStringList>
#include <QWidget>

class QPushButton;

namespace vesk::libraryviews {

// The passages and bookmarks saved in one book: the first eight, then the way to all of them.
class SavedTab final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kShown = 8;

  SavedTab(shell::AppModel& model, const library::Book& book, QWidget* parent = nullptr);
  // Shows another book's items, or this book's after a change; the rows are made again only
  // when what they say differs.
  void setBook(const library::Book& book);
  int rows() const { return rows_; }
  QPushButton* openAll() const { return openAll_; }

 private:
  shell::AppModel& model_;
  QString bookID_;
  QWidget* list_;
  QStringList shown_;  // each row's text and caption
  int rows_ = 0;
  QPushButton* openAll_;
};

}  // namespace vesk::libraryviews
