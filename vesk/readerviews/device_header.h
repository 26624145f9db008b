#pragma once

#include "vesk/readerviews/capacity_bar.h"
#include "vesk/readerviews/identity_line.h"
#include "vesk/readerviews/page_state.h"
#include "vesk/window/status_glyph.h"

#include <QWidget>

class QLabel;

namespace vesk::readerviews {

// The connected page's header: how the reader is reached, what it is, its books and card.
class DeviceHeader final : public QWidget {
  Q_OBJECT
 public:
  explicit DeviceHeader(QWidget* parent = nullptr);
  void set(const PageState& state);

  QLabel* stateText() const { return state_; }
  IdentityLine* identity() const { return identity_; }
  QLabel* notice() const { return notice_; }
  QLabel* booksCount() const { return booksCount_; }
  QLabel* booksWords() const { return booksWords_; }
  QLabel* cardFree() const { return cardFree_; }
  CapacityBar* bar() const { return bar_; }

 private:
  window::StatusGlyph* glyph_;
  QLabel* state_;
  IdentityLine* identity_;
  QLabel* notice_;
  QLabel* booksCount_;
  QLabel* booksWords_;
  QLabel* cardFree_;
  QLabel* cardTotal_;
  CapacityBar* bar_;
};

}  // namespace vesk::readerviews
