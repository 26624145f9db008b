#pragma once

#include "vesk/library/book.h"
#include "vesk/shell/app_model.h"

#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vesk::window {
class Callout;
class FlowRow;
class InfoRow;
}  // namespace vesk::window

namespace vesk::libraryviews {

class InspectorSection;
class PlaceBox;

// The first tab of one book: what needs attention, its reading status, its last place, its
// collections and three lines about it. Built from the book as the model holds it now.
class OverviewTab final : public QWidget {
  Q_OBJECT
 public:
  OverviewTab(shell::AppModel& model, const library::Book& book, QWidget* parent = nullptr);

  // Shows another book, or the same one changed, in the same controls.
  void setBook(const library::Book& book);

  QComboBox* status() const { return status_; }
  QToolButton* addMenu() const { return add_; }

 private:
  void showCallouts(const library::Book& book);
  void showPlace(const library::Book& book);
  void showCollections(const library::Book& book);

  shell::AppModel& model_;
  QVBoxLayout* layout_;
  QString bookID_;
  library::ReadingStatus shownStatus_ = library::ReadingStatus::unread;
  std::vector<QString> collections_;
  // The callouts with the texts they were made from; null when they don't apply.
  window::Callout* problem_ = nullptr;
  QString problemText_;
  window::Callout* letters_ = nullptr;
  QString lettersText_;
  QComboBox* status_;
  InspectorSection* place_;
  PlaceBox* placeBox_ = nullptr;
  QWidget* chips_;
  window::FlowRow* flow_;
  QToolButton* add_;
  window::InfoRow* language_;
  window::InfoRow* added_;
  window::InfoRow* format_;
};

}  // namespace vesk::libraryviews
