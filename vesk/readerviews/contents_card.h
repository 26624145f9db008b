#pragma once

#include "vesk/readerviews/reader_view_texts.h"
#include "vesk/window/keyed_rows_model.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace vesk::shell {
class AppModel;
}

namespace vesk::readerviews {

// The rows one tab of the contents card shows, changed in place as the reader's contents move.
class ContentsModel final : public window::KeyedRowsModel<library::ReaderContent> {
  Q_OBJECT
 public:
  using KeyedRowsModel::KeyedRowsModel;
  void setRows(std::vector<library::ReaderContent> rows, bool buttonsEnabled);
  const library::ReaderContent& entry(int row) const { return this->row(row); }
  bool buttonsEnabled() const { return buttonsEnabled_; }
  // The widest button of the rows: every row keeps that much room so their columns line up.
  int buttonColumn() const { return buttonColumn_; }

  QVariant data(const QModelIndex& index, int role) const override;
  // A copy from elsewhere opens an editor over its id, so the id can be selected and copied.
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 protected:
  QString rowKey(const library::ReaderContent& row) const override { return row.id; }

 private:
  bool buttonsEnabled_ = true;
  int buttonColumn_ = 0;
};

// Draws a contents row: title, author and the id of a book from elsewhere; its state; its
// place; and for a book from elsewhere the remove or cancel button.
class ContentsDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // The id of a copy from elsewhere, read-only and selectable.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Where a row's parts go. A row too narrow to leave the title its room beside the state and
  // place columns gives them a line of their own under the title, beside its own button only.
  struct RowGeometry {
    bool stacked = false;
    QRect text;  // title, author and id lines, from the row's top padding
    QRect state;
    QRect place;
    QRect button;  // none for a row without a button
  };
  static RowGeometry rowGeometry(const QRect& row, int buttonColumn, const library::ReaderContent& entry);
  // How tall a row of this entry is at this width.
  static int rowHeight(int width, int buttonColumn, const library::ReaderContent& entry);
  // Where a row's button and a copy's id sit in its rectangle.
  static QRect buttonRect(const QRect& row, int buttonColumn, const library::ReaderContent& entry);
  // Where the keyboard's ring goes while the row is current: around its button, else the row.
  static QRect ringRect(const QRect& row, int buttonColumn, const library::ReaderContent& entry);
  static QRect idRect(const QRect& row, const ContentsModel& model, const library::ReaderContent& entry);
  // The narrowest the title column gets beside the state and place columns.
  static constexpr int titleRoom = 200;

 signals:
  void buttonClicked(int row);
  void idPressed(int row);
};

// What the reader holds as this computer last read it, by tab, with removal of books from
// elsewhere. Set again only when what it shows changed.
class ContentsCard final : public QWidget {
  Q_OBJECT

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  ContentsCard(shell::AppModel& model, QWidget* parent = nullptr);
  void set(const shell::ReaderDetail& detail, SyncPhase phase, const QDateTime& now);

  ContentsTab tab() const { return tab_; }
  void setTab(ContentsTab tab);
  bool showingAll() const { return all_; }
  void showAll();
  // The toggle a row's button makes; what a click on it does.
  void toggle(int row);

  ContentsModel* rows() const { return model_; }
  QListView* list() const { return list_; }
  QLabel* readText() const { return readText_; }
  QLabel* emptyText() const { return empty_; }
  QPushButton* showAllButton() const { return showAll_; }
  QPushButton* tabButton(ContentsTab tab) const;

 private:
  void refresh();
  void fitHeight(int width);

  QPointer<shell::AppModel> app_;
  QString readerID_;
  std::vector<library::ReaderContent> contents_;
  SyncPhase phase_ = SyncPhase::idle;
  bool built_ = false;
  ContentsTab tab_ = ContentsTab::all;
  bool all_ = false;
  QLabel* heading_;
  QLabel* readText_;
  QButtonGroup* tabs_;
  QLabel* empty_;
  ContentsModel* model_;
  QListView* list_;
  QPushButton* showAll_;
};

}  // namespace vesk::readerviews
