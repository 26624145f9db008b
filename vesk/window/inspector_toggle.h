#pragma once

#include <QToolButton>

namespace vesk::shell {
class AppModel;
}

namespace vesk::window {

// Shows or hides the inspector column; its label and help follow the model. The library's and
// the reader page's toolbars both end with it.
class InspectorToggle final : public QToolButton {
  Q_OBJECT
 public:
  InspectorToggle(shell::AppModel& model, QWidget* parent = nullptr);

 private:
  void refresh();
  shell::AppModel& model_;
};

}  // namespace vesk::window
