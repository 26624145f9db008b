#pragma once

#include "vesk/shell/app_model.h"
#include "vesk/window/elided_label.h"
#include "vesk/window/inspector_toggle.h"
#include "vesk/window/sidebar.h"

#include <QToolButton>
#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vesk::libraryviews {

// The sort menu's help text: "Sort by " and the current order in lower case.
QString sortHelp(library::LibrarySort sort);
QString sortText(library::LibrarySort sort);

using window::InspectorToggle;

// The library column's toolbar: its title and subtitle, the view picker, the sort menu, Undo
// and Redo, activity, the search field, "Add Books" and the inspector button.
class LibraryToolbar final : public QWidget {
  Q_OBJECT
 public:
  LibraryToolbar(shell::AppModel& model, const window::WindowActions& actions, QWidget* parent = nullptr);

  QToolButton* viewButton(library::LibraryViewMode mode) const { return views_[static_cast<std::size_t>(mode)]; }
  QToolButton* sortButton() const { return sort_; }
  QLineEdit* search() const { return search_; }
  QPushButton* addBooks() const { return addBooks_; }
  InspectorToggle* inspectorToggle() const { return inspector_; }
  QLabel* heading() const { return title_; }
  // The label that shows the subtitle: beside the title, or under the controls where the room
  // beside them is narrow.
  QLabel* subheading() const { return wideSubtitle_->isVisibleTo(this) ? wideSubtitle_ : subtitle_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void refreshTitles();
  void placeSubtitle();

  shell::AppModel& model_;
  window::ElidedLabel* title_;
  QLabel* subtitle_;
  QLabel* wideSubtitle_;
  std::array<QToolButton*, 3> views_{};
  QToolButton* sort_;
  QLineEdit* search_;
  QPushButton* addBooks_;
  InspectorToggle* inspector_;
};

}  // namespace vesk::libraryviews
