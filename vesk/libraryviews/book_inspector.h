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

namespace vesk::window {
class ReaderStatusList;
}

namespace vesk::libraryviews {

class BookCover;
class InspectorTabPicker;

// The inspector of one book: who and where it is, what can be done with it, and its tabs.
class SingleBookInspector final : public QWidget {
  Q_OBJECT
 public:
  SingleBookInspector(shell::AppModel& model, const window::WindowActions& actions, const library::Book& book,
                      QWidget* parent = nullptr);

  // Whether `book` can be shown in these widgets: a book in Trash has other actions.
  bool canShow(const library::Book& book) const { return book.trashed == trashed_; }
  // Shows another book, or the same one changed, in place; the open tab follows the model.
  void setBook(const library::Book& book);

  const QString& bookID() const { return bookID_; }
  QScrollArea* scroll() const { return scroll_; }
  QLabel* title() const { return title_; }
  // Null when the book belongs to no series.
  QLabel* series() const;
  QPushButton* putBack() const { return putBack_; }
  QPushButton* preview() const { return preview_; }
  QAbstractButton* onReaders() const { return onReaders_; }
  QToolButton* more() const { return more_; }
  InspectorTabPicker* picker() const { return picker_; }
  QWidget* tab() const { return tab_; }

 private:
  QWidget* header(const library::Book& book, QWidget* parent);
  QWidget* trashBlock(QWidget* parent);
  QWidget* actionsRow(QWidget* parent);
  void showTab(const library::Book& book);

  shell::AppModel& model_;
  window::WindowActions actions_;
  QString bookID_;
  bool trashed_;
  QScrollArea* scroll_;
  BookCover* cover_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* author_ = nullptr;
  QLabel* series_ = nullptr;
  window::ReaderStatusList* status_ = nullptr;
  QPushButton* putBack_ = nullptr;
  QPushButton* preview_ = nullptr;
  QAbstractButton* onReaders_ = nullptr;
  QToolButton* more_ = nullptr;
  InspectorTabPicker* picker_ = nullptr;
  QVBoxLayout* rest_ = nullptr;
  QWidget* tab_ = nullptr;
  library::InspectorTab shownTab_ = library::InspectorTab::overview;
};

// The inspector column beside the books: nothing selected, one book, or several. It follows
// the model's selection and books; what it shows is changed in place, and built anew only when
// the kind of content changes.
class BookInspector final : public QWidget {
  Q_OBJECT
 public:
  BookInspector(shell::AppModel& model, window::WindowActions actions, QWidget* parent = nullptr);

  // What is shown now: the empty state, a SingleBookInspector or a SeveralBooksInspector.
  QWidget* content() const { return content_; }

  // Shows the selection as the model holds it now, or once an open pop-up (a menu, a combo
  // box's list) has closed.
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
