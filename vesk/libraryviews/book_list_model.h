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
// the same books in the same order is a change of data (scroll, current row and selection
// stay); any other is a reset.
class BookListModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit BookListModel(shell::AppModel& model, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  const std::vector<library::Book>& books() const { return *books_; }
  const library::Book& book(int row) const { return (*books_)[static_cast<std::size_t>(row)]; }
  // The row of a book, or -1.
  int rowOf(const QString& id) const;
  shell::AppModel& appModel() const { return model_; }

  // The ids of the rows a selection covers, range by range.
  QSet<QString> ids(const QItemSelection& selection) const;
  // The rows holding these ids, joined into ranges of neighbouring rows.
  QItemSelection selection(const QSet<QString>& ids) const;

  // Reads `AppModel::visibleBooks` again.
  void refresh();

 signals:
  // Before a reset: views note what they show so that they keep it in view.
  void aboutToReplace();
  void replaced();

 private:
  shell::AppModel& model_;
  std::shared_ptr<const std::vector<library::Book>> books_ = std::make_shared<std::vector<library::Book>>();
  QHash<QString, int> rows_;
};

}  // namespace vesk::libraryviews
