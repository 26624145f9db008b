#pragma once

#include <QWidget>

class QButtonGroup;
class QComboBox;
class QToolButton;

namespace vesk::shell {
class AppModel;
}

namespace vesk::savedviews {

// Type, Book, From and To Check above the saved items; every choice lives in the model.
class SavedFilterBar final : public QWidget {
  Q_OBJECT

 public:
  explicit SavedFilterBar(shell::AppModel& model, QWidget* parent = nullptr);

  QButtonGroup* typeButtons() const { return type_; }
  QComboBox* bookChoice() const { return book_; }
  QComboBox* fromChoice() const { return from_; }
  QToolButton* toCheck() const { return toCheck_; }

 private:
  void refresh();

  shell::AppModel& model_;
  QButtonGroup* type_;
  QComboBox* book_;
  QComboBox* from_;
  QToolButton* toCheck_;
  bool refreshing_ = false;
};

}  // namespace vesk::savedviews
