#pragma once

#include "vesk/libraryviews/cover_grid.h"
#include "vesk/libraryviews/empty_state.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/sidebar.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QStackedWidget;

namespace vesk::window {
class FileDropTarget;
}

namespace vesk::libraryviews {

class BookListModel;
class BookTable;
class FilterBar;
class ImportBanner;
class LibraryToolbar;

// The detail column for a shelf, a collection or the Trash: the toolbar, the filter bar and
// the import banner on top, then the books as a list, covers or a compact list, or an empty
// state; files dropped on it are imported.
class LibraryColumn final : public QWidget {
  Q_OBJECT
 public:
  LibraryColumn(shell::AppModel& model, window::WindowActions actions, QWidget* parent = nullptr);
  ~LibraryColumn() override;

  enum class Content { table, grid, trashEmpty, noMatch };
  Content content() const { return content_; }

  BookListModel& rows() const { return *rows_; }
  BookTable* table() const { return table_; }
  CoverGrid* grid() const { return grid_; }
  EmptyState* emptyState() const { return empty_; }
  LibraryToolbar* toolbar() const { return toolbar_; }
  FilterBar* filterBar() const { return filterBar_; }
  ImportBanner* banner() const { return banner_; }
  window::FileDropTarget* dropTarget() const { return drop_; }
  // Whether the banner is in (or entering) the top bar.
  bool bannerShown() const { return bannerShown_; }

  // The window title for a list title: "[*]" is Qt's mark and must be doubled.
  static QString windowTitle(const QString& listTitle);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void refreshTopBar();
  void refreshTitle();
  void slideBanner(bool shown);

  shell::AppModel& model_;
  window::WindowActions actions_;
  BookListModel* rows_;
  LibraryToolbar* toolbar_;
  FilterBar* filterBar_;
  QWidget* bannerBox_;
  ImportBanner* banner_;
  QPropertyAnimation* slide_;
  QStackedWidget* stack_;
  BookTable* table_;
  QPointer<CoverGrid> grid_;
  EmptyState* empty_;
  window::FileDropTarget* drop_;
  Content content_ = Content::noMatch;
  bool bannerShown_ = false;
};

// Registers the column as the Library window's "library" pane.
void registerLibraryPane();

}  // namespace vesk::libraryviews
