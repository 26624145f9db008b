#pragma once

#include "vesk/window/sidebar_sections.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class QUndoStack;

namespace vesk::shell {
class AppModel;
}

namespace vesk::window {

class SceneStorage;
class SidebarStatus;

// What a view of the main window reaches beyond the model: its window's undo stack and the
// application's other windows.
struct WindowActions {
  QUndoStack* undo = nullptr;
  std::function<void(const QString& scene)> openWindow;  // "install", "appearance", "activity"
  std::function<void()> openSettings;
};

SidebarFacts sidebarFacts(const shell::AppModel& model);

// The first column: shelves, Saved, collections with Trash, readers and the prompts for
// hardware not yet usable; its selection is the model's `sidebar`.
class Sidebar final : public QWidget {
  Q_OBJECT
 public:
  Sidebar(shell::AppModel& model, WindowActions actions, SceneStorage& storage, QWidget* parent = nullptr);
  ~Sidebar() override;

  QTreeView* list() const { return list_; }
  SidebarStatus* status() const { return status_; }
  const std::vector<SidebarSection>& sections() const { return sections_; }
  // The list's index of a row, for tests and menus.
  QModelIndex indexOf(const SidebarItem& item) const;
  QModelIndex indexOfRow(SidebarRow::Kind kind, int index = 0) const;
  QModelIndex sectionIndex(const QString& header) const;

  // Menus and actions of the rows (what a right click offers).
  QMenu* contextMenu(const QModelIndex& index);
  void startRename(const QModelIndex& index);
  void askEmptyTrash();
  void askForget(const QString& readerID);

 private:
  void refresh();
  bool reshape();
  void rebuild();
  void place(QStandardItem& item, int section, int row);
  void selectFromModel();
  void updateStatus();
  void activate(const QModelIndex& index);
  const SidebarRow* rowAt(const QModelIndex& index) const;
  QModelIndex findRow(const std::function<bool(const SidebarRow&)>& wanted) const;
  void commitRename(const QModelIndex& index, const QString& text);
  void rename(const SidebarItem& tag, const QString& title, const QString& text);
  void describe(QStandardItem& item, const SidebarRow& row) const;

  shell::AppModel& model_;
  WindowActions actions_;
  SceneStorage& storage_;
  QTreeView* list_;
  QStandardItemModel* items_;
  SidebarStatus* status_;
  SidebarFacts facts_;
  std::vector<SidebarSection> sections_;
  bool syncingSelection_ = false;
  bool closing_ = false;
  bool committing_ = false;
  // The name field open now, and the row it names.
  struct Naming {
    QPointer<QLineEdit> field;
    SidebarItem tag;
    QString title;
  };
  Naming naming_;

  friend class SidebarDelegate;
};

}  // namespace vesk::window
