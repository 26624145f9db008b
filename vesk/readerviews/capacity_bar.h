#pragma once

#include "vesk/readerviews/reader_view_texts.h"

#include <QWidget>

namespace vesk::readerviews {

// The bar the size of the card: in use now in ink, what the next sync sends in green.
class CapacityBar final : public QWidget {
  Q_OBJECT
 public:
  explicit CapacityBar(QWidget* parent = nullptr);
  void set(const Capacity& capacity);
  const Capacity& capacity() const { return capacity_; }
  QSize sizeHint() const override { return {200, 6}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Capacity capacity_;
};

}  // namespace vesk::readerviews
