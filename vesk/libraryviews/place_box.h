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
  QLabel* line() const { return line_; }
  QLabel* where() const { return where_; }

 private:
  QLabel* line_;
  QLabel* where_ = nullptr;
};

}  // namespace vesk::libraryviews
