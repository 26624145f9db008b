#pragma once

#include "vesk/library/saved_groups.h"
#include "vesk/savedviews/saved_row.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QUndoStack;

namespace vesk::shell {
class AppModel;
}

namespace vesk::window {
class SymbolLabel;
}

namespace vesk::savedviews {

class SavedFilterBar;

// The saved items by book, built lazily: only rows near the viewport exist as widgets, each
// kept by its item's id and updated in place, with heights remembered per item and width.
class SavedList final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  SavedList(shell::AppModel& model, QUndoStack* undo, SavedRow::OpenWindow openWindow, QWidget* parent = nullptr);

  // Groups refer into `items`, which the list keeps while it shows them.
  void setGroups(std::vector<library::BookGroupItems> groups, std::shared_ptr<const std::vector<library::SavedItem>> items);
  const std::vector<library::BookGroupItems>& groups() const { return groups_; }
  // The row of an item when it is built (near the viewport), else none.
  SavedRow* row(const QString& itemID) const;
  QWidget* header(const QString& title) const;
  int builtWidgets() const { return static_cast<int>(widgets_.size()); }
  // Scrolls so the item's row is built and shown.
  void reveal(const QString& itemID);

  static constexpr int maxColumnWidth = 860;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent*) override;
  bool viewportEvent(QEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    QString key;  // "book:" + title for a header, the item id for a row
    int group = 0;
    int item = -1;  // -1 for the group's header
    int y = 0;
    int height = 0;
  };

  void layoutEntries();
  void placeWidgets();
  // Scrolls the least that shows the focused widget, a note field or a button of a row.
  void showFocused(QWidget* focused);
  QWidget* build(const Entry& entry);
  int columnWidth() const;
  int columnLeft() const;
  int measuredHeight(const Entry& entry, QWidget* widget);

  shell::AppModel& model_;
  QUndoStack* undo_;
  SavedRow::OpenWindow openWindow_;
  std::shared_ptr<const std::vector<library::SavedItem>> items_;
  std::vector<library::BookGroupItems> groups_;
  std::vector<Entry> entries_;
  QHash<QString, QWidget*> widgets_;
  QHash<QString, std::pair<int, int>> heights_;  // key → (width, height)
  int contentHeight_ = 0;
  bool placing_ = false;
  bool remeasureQueued_ = false;
};

// The Saved view of the Library window: filter bar, the saved items by book, and its toolbar
// items (search, Undo and Redo, activity, Export), which the window frame takes.
class SavedView final : public QWidget {
  Q_OBJECT

 public:
  SavedView(shell::AppModel& model, QUndoStack* undo, SavedRow::OpenWindow openWindow, QWidget* parent = nullptr);

  QString title() const { return tr("Saved"); }
  QString subtitle() const;
  QWidget* toolbarItems() const { return toolbar_; }
  QLineEdit* searchField() const { return search_; }
  QToolButton* exportButton() const { return export_; }
  SavedFilterBar* filterBar() const { return filterBar_; }
  SavedList* list() const { return list_; }
  bool showsEmptyState() const;
  QWidget* emptyState() const { return empty_; }
  window::SymbolLabel* emptySymbol() const { return emptySymbol_; }
  QLabel* emptyTitle() const { return emptyTitle_; }
  QPushButton* showAllButton() const { return showAll_; }
  QToolButton* activityButton() const { return activity_; }
  // What the export menu's section header reads.
  QString exportHeader() const;

  void showAllSavedItems();
  void removeSelection();
  void showBookDetails(const QString& title);

 signals:
  void subtitleChanged(const QString& subtitle);

 private:
  void refresh();
  void fillExportMenu();

  shell::AppModel& model_;
  QUndoStack* undo_;
  SavedFilterBar* filterBar_;
  QStackedWidget* content_;
  SavedList* list_;
  QWidget* empty_;
  QWidget* toolbar_;
  class QLabel* subtitle_;
  QLineEdit* search_;
  QToolButton* export_;
  QToolButton* activity_ = nullptr;
  window::SymbolLabel* emptySymbol_ = nullptr;
  QLabel* emptyTitle_ = nullptr;
  QPushButton* showAll_ = nullptr;
};

}  // namespace vesk::savedviews
