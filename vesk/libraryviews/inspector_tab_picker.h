#pragma once

#include "vesk/shell/app_model.h"

#include <QWidget>

#include <array>
#include <cstdint>

class QButtonGroup;
class QComboBox;

namespace vesk::libraryviews {

// The inspector's three tabs, bound to the model's tab. It shows the first of three forms
// whose ideal width fits: segments; segments with the short "Copies"; a pop-up menu.
class InspectorTabPicker final : public QWidget {
  Q_OBJECT
 public:
  enum class Form { tabs, shortTabs, menu };

  InspectorTabPicker(shell::AppModel& model, std::int64_t savedCount, QWidget* parent = nullptr);

  // The count on the Saved tab, for another book or after a sync.
  void setSavedCount(std::int64_t savedCount);

  Form form() const { return form_; }
  QWidget* segments(Form form) const;  // tabs or shortTabs
  QComboBox* menu() const { return menu_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QWidget* makeSegments(std::int64_t savedCount, bool shortened, QButtonGroup*& group);
  void choose(library::InspectorTab tab);
  void showTab();
  void place();

  shell::AppModel& model_;
  std::array<QWidget*, 2> segments_{};
  std::array<QButtonGroup*, 2> groups_{};
  QComboBox* menu_;
  std::int64_t savedCount_;
  Form form_ = Form::tabs;
};

}  // namespace vesk::libraryviews
