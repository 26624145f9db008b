#pragma once

#include "vesk/library/book.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace vesk::window {

using library::Book;
using library::CopyStatus;

// One status label of the list: its glyph's status, its text, progress while preparing and
// whether it keeps to one line.
struct StatusListRow {
  CopyStatus status;
  QString text;
  std::optional<double> progress;
  bool oneLine = false;
  bool operator==(const StatusListRow&) const = default;
};

enum class StatusListStyle { full, short_, inline_ };

// Where a book's copies stand: "Needs attention" first when it does, a row per reader (or
// per status, readers joined with " & ", inline), else one line saying it stays in the library.
std::vector<StatusListRow> statusListRows(const Book& book, StatusListStyle style);

// The rows as labels with 9-pt glyphs: stacked (full 3 apart, short 2) or in a line 12 apart.
class ReaderStatusList final : public QWidget {
  Q_OBJECT
 public:
  ReaderStatusList(const Book& book, StatusListStyle style, QWidget* parent = nullptr);

  void setBook(const Book& book);
  const std::vector<StatusListRow>& rows() const { return rows_; }

 private:
  void rebuild();

  StatusListStyle style_;
  std::vector<StatusListRow> rows_;
};

}  // namespace vesk::window
