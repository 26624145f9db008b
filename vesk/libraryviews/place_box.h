#pragma once

#include "vesk/libraryviews/inspector_widgets.h"
#include "vesk/library/book.h"
#include "vesk/library/display_texts.h"

#include <QDateTime>

class QLabel;

namespace vesk::libraryviews {

// A reading place in a card-coloured box: "40% · read on Desk, yesterday", then where.
class PlaceBox final : public RoundedBox {
  Q_OBJECT
 public:
  PlaceBox(const library::BookPlace& place, const QDateTime& now,
           const library::Calendar& calendar = library::Calendar::current(), QWidget* parent = nullptr);
  // Shows another place, or the same one read at another moment.
  void set(const library::BookPlace& place, const QDateTime& now,
           const library::Calendar& calendar = library::Calendar::current());
  QLabel* line() const { return line_; }
  // Null when the place doesn't say where.
  QLabel* where() const { return where_->isHidden() ? nullptr : where_; }

 private:
  QLabel* line_;
  QLabel* where_;
};

}  // namespace vesk::libraryviews
