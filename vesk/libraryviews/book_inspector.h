#pragma once

#include "vesk/library/book.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/sidebar.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vesk::libraryviews {

class InspectorTabPicker;

// The inspector of one book: who and where it is, what can be done with it, and its tabs.
class SingleBookInspector final : public QWidget {
  Q_OBJECT
 public:
  SingleBookInspector(shell::AppModel& model, const window::WindowActions& actions, const library::Book& book,
                      QWidget* parent = nullptr);

  const QString& bookID() const { return bookID_; }
  QScrollArea* scroll() const { return scroll_; }
  QLabel* title() const { return title_; }
  QLabel* series() const { return series_; }
  QPushButton* putBack() const { return putBack_; }
  QPushButton* preview() const { return preview_; }
  QAbstractButton* onReaders() const { return onReaders_; }
  QToolButton* more() const { return more_; }
  InspectorTabPicker* picker() const { return picker_; }
  QWidget* tab() const { return tab_; }

 private:
  QWidget* header(const library::Book& book, QWidget* parent);
  QWidget* trashBlock(const library::Book& book, QWidget* parent);
  QWidget* actionsRow(const library::Book& book, QWidget* parent);

  shell::AppModel& model_;
  window::WindowActions actions_;
  QString bookID_;
  QScrollArea* scroll_;
  QLabel* title_ = nullptr;
  QLabel* series_ = nullptr;
  QPushButton* putBack_ = nullptr;
  QPushButton* preview_ = nullptr;
  QAbstractButton* onReaders_ = nullptr;
  QToolButton* more_ = nullptr;
  InspectorTabPicker* picker_ = nullptr;
  QWidget* tab_ = nullptr;
};

// The inspector column beside the books: nothing selected, one book, or several. It follows
// the model's selection and books and builds what it shows afresh on every change.
class BookInspector final : public QWidget {
  Q_OBJECT
 public:
  BookInspector(shell::AppModel& model, window::WindowActions actions, QWidget* parent = nullptr);

  // What is shown now: the empty state, a SingleBookInspector or a SeveralBooksInspector.
  QWidget* content() const { return content_; }

  // Builds the column again, or once an open pop-up (a menu, a combo box's list) has closed.
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void booksChanged();

  shell::AppModel& model_;
  window::WindowActions actions_;
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
  std::vector<library::Book> shown_;  // the selected books the column was built from
  QPointer<QWidget> waitingFor_;      // the pop-up a rebuild waits for
};

}  // namespace vesk::libraryviews
