#pragma once

#include "vesk/libraryviews/several_books_summary.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/sidebar.h"

#include <QSet>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QToolButton;

namespace vesk::libraryviews {

// The first four covers of a selection, fanned out, each turned about its centre.
class CoverFan final : public QWidget {
  Q_OBJECT
 public:
  CoverFan(shell::AppModel& model, std::vector<library::Book> books, QWidget* parent = nullptr);
  void setBooks(std::vector<library::Book> books);
  int covers() const { return static_cast<int>(books_.size()); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  shell::AppModel& model_;
  std::vector<library::Book> books_;  // at most four: what this picture was made from
};

// Several books selected: their covers, how many and where they are, and what can be done with
// all of them at once.
class SeveralBooksInspector final : public QWidget {
  Q_OBJECT
 public:
  // `books` are the model's own, read while the view is made.
  SeveralBooksInspector(shell::AppModel& model, const window::WindowActions& actions,
                        const std::vector<const library::Book*>& books, QWidget* parent = nullptr);

  // Shows another selection of several books in the same controls.
  void setBooks(const std::vector<const library::Book*>& books);

  CoverFan* fan() const { return fan_; }
  QLabel* title() const { return title_; }
  QLabel* summary() const { return summary_; }
  // Null when no book of the selection is off readers (on readers).
  QPushButton* putOn() const;
  QPushButton* takeOff() const;
  QToolButton* addTo() const { return addTo_; }
  QPushButton* exportOriginals() const { return export_; }
  QPushButton* moveToTrash() const { return trash_; }

 private:
  shell::AppModel& model_;
  QSet<QString> ids_;
  CoverFan* fan_;
  QLabel* title_;
  QLabel* summary_;
  QPushButton* putOn_;
  QPushButton* takeOff_;
  QToolButton* addTo_;
  QPushButton* export_;
  QPushButton* trash_;
};

}  // namespace vesk::libraryviews
