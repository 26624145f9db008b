#pragma once

#include "vesk/library/book.h"
#include "vesk/library/enumerations.h"
#include "vesk/shell/app_model.h"

#include <QAbstractTableModel>
#include <QItemSelection>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

namespace vesk::libraryviews {

// The table's columns, in their default order; the ids are their stored names.
enum class BookColumn { title, author, reading, copy, added, format };
inline constexpr int kBookColumnCount = 6;

struct BookColumnSpec {
  BookColumn column;
  const char* header;
  const char* id;
  int minimumWidth;
  int listWidth;
  int compactWidth;
};
const BookColumnSpec& bookColumn(BookColumn column);
std::optional<BookColumn> bookColumnFromId(const QString& id);

// The header a sort puts its indicator on, and the fixed direction it shows.
struct SortIndicator {
  BookColumn column;
  Qt::SortOrder order;
};
SortIndicator sortIndicator(library::LibrarySort sort);
// The sort a click on a column's header asks for.
library::LibrarySort sortForColumn(BookColumn column);

// The model's visible books as rows, for the table and the grid alike. A rebuild that keeps
// the same books in the same order is a change of data; one that adds or removes books and
// keeps the others' order is told as the rows inserted and removed (scroll, current row and
// selection stay); a new order, or a list changed in many places, is a reset.
class BookListModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit BookListModel(shell::AppModel& model, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  const library::Book& book(int row) const { return *shown_[static_cast<std::size_t>(row)]; }
  // The row of a book, or -1.
  int rowOf(const QString& id) const;
  // The first row, in the list's order, holding one of these ids, or -1.
  int firstRowOf(const QSet<QString>& ids) const;
  shell::AppModel& appModel() const { return model_; }

  // The ids of the rows a selection covers, range by range.
  QSet<QString> ids(const QItemSelection& selection) const;
  // The rows holding these ids, joined into ranges of neighbouring rows.
  QItemSelection selection(const QSet<QString>& ids) const;

  // Reads `AppModel::visibleBooks` again.
  void refresh();

 signals:
  // Around a reset or the rows inserted and removed for one rebuild: views note what they show
  // so that they keep it in view.
  void aboutToReplace();
  void replaced();

 private:
  // Tells the change as rows removed and inserted; false, having told nothing, when the kept
  // books changed order or the runs are too many to be worth telling one by one.
  bool insertAndRemove(const std::shared_ptr<const std::vector<library::Book>>& next);
  void reset(std::shared_ptr<const std::vector<library::Book>> next);
  void take(std::shared_ptr<const std::vector<library::Book>> next);

  shell::AppModel& model_;
  std::shared_ptr<const std::vector<library::Book>> books_ = std::make_shared<std::vector<library::Book>>();
  // The rows as views see them: `books_` in place, and while rows are inserted and removed, the
  // old list's kept books beside the new list's added ones.
  std::vector<const library::Book*> shown_;
  QHash<QString, int> rows_;
};

}  // namespace vesk::libraryviews
