#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace vesk::shell {
class AppModel;
}

namespace vesk::window {

// Names a new collection, made of the selected books or of those the current search lists;
// the new collection is then selected.
class NewCollectionSheet final : public QDialog {
  Q_OBJECT
 public:
  explicit NewCollectionSheet(shell::AppModel& model, QWidget* parent = nullptr);

  QLineEdit* nameField() const { return name_; }
  QCheckBox* smartToggle() const { return smart_; }
  QPushButton* createButton() const { return create_; }

  // Create needs a name with more than spaces and tabs.
  static bool canCreate(const QString& name);

 private:
  void refresh();
  void create();

  shell::AppModel& model_;
  QLineEdit* name_;
  QCheckBox* smart_;
  QPushButton* create_;
};

}  // namespace vesk::window
