#pragma once

#include "vesk/shell/scene_registry.h"
#include "vesk/window/preferences.h"
#include "vesk/window/sidebar.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QDialog;

class QSplitter;
class QStackedWidget;

namespace vesk::window {

class FirstRunView;

// The everyday frame: sidebar, detail and inspector columns, and every sheet, the file
// chooser and the problem alert of the window, each following its model property.
class MainSplitView final : public QWidget {
  Q_OBJECT
 public:
  MainSplitView(shell::AppModel& model, WindowActions actions, QWidget* parent = nullptr);

  QSplitter* splitter() const { return splitter_; }
  Sidebar* sidebar() const { return sidebar_; }
  QWidget* detail() const { return detail_; }
  QWidget* inspector() const { return inspectorHost_; }
  bool inspectorShown() const;
  // The user opens or closes the inspector (the toggle and its menu command).
  void setInspectorShown(bool shown);

  QDialog* sheet() const { return sheet_; }
  QMessageBox* alert() const { return alert_; }
  QDialog* fileChooser() const { return chooser_; }

  bool sidebarShown() const;
  void setSidebarShown(bool shown);
  // The backup warning at the window's foot, shown while the sidebar that tells it is not.
  SidebarStatus* backupFoot() const { return foot_; }

  // With the sidebar or the inspector given way, as a narrow window has one of them.
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Where the three columns don't fit side by side, one gives way until the window is wide
  // enough again: the sidebar, unless the person asked for it last, then the inspector.
  void fitColumns();
  int columnNeed(const QWidget* column) const;
  void updateFoot();
  int footHeight() const;
  void placeChildren();
  void updateDetail();
  void updateInspector();
  void updateSheets();
  void updateAlert();
  void updateChooser();
  void openSheet(QDialog* dialog, std::function<void()> clear);

  shell::AppModel& model_;
  WindowActions actions_;
  SceneStorage storage_;
  QSplitter* splitter_;
  Sidebar* sidebar_;
  QStackedWidget* detailStack_;
  QWidget* detail_ = nullptr;
  QString detailKey_;
  QHash<QString, QPointer<QWidget>> keptPages_;
  QWidget* inspectorHost_;
  SidebarStatus* foot_;
  QWidget* inspectorContent_ = nullptr;
  QString inspectorKey_;
  QPointer<QDialog> sheet_;
  QString sheetKey_;
  QPointer<QMessageBox> alert_;
  QPointer<QDialog> chooser_;
  bool sidebarWished_ = true;
  bool sidebarYields_ = true;  // else the inspector does
};

// The main window's content: the recovery screen while the library can't open, the split
// view otherwise.
class RootView final : public QWidget, public shell::SidebarHost {
  Q_OBJECT
 public:
  RootView(shell::AppModel& model, WindowActions actions, QWidget* parent = nullptr);

  bool sidebarShown() const override { return split_ && split_->sidebarShown(); }
  void setSidebarShown(bool shown) override {
    if (split_) split_->setSidebarShown(shown);
  }

  MainSplitView* splitView() const { return split_; }
  QWidget* recovery() const { return recovery_; }

 private:
  void update();

  shell::AppModel& model_;
  WindowActions actions_;
  QStackedWidget* stack_;
  QPointer<MainSplitView> split_;
  QPointer<QWidget> recovery_;
};

}  // namespace vesk::window
