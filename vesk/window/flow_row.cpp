#include "vesk/window/flow_row.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk::window {

std::vector<std::vector<int>> flowRows(const std::vector<double>& widths, double maxWidth, double spacing) {
  std::vector<std::vector<int>> rows(1);
  double x = 0;
  for (int i = 0; i < static_cast<int>(widths.size()); ++i) {
    const double w = widths[static_cast<std::size_t>(i)];
    if (x + w > maxWidth && !rows.back().empty()) {
      rows.emplace_back();
      x = 0;
    }
    rows.back().push_back(i);
    x += w + spacing;
  }
  return rows;
}

FlowSize flowSize(const std::vector<QSizeF>& sizes, std::optional<double> proposedWidth, double spacing) {
  std::vector<double> widths;
  for (const QSizeF& s : sizes) widths.push_back(s.width());
  const auto rows = flowRows(widths, proposedWidth.value_or(std::numeric_limits<double>::infinity()), spacing);
  double height = 0;
  for (const auto& row : rows) {
    double h = 0;
    for (int i : row) h = std::max(h, sizes[static_cast<std::size_t>(i)].height());
    height += h;
  }
  height += spacing * static_cast<double>(rows.size() - 1);
  return {proposedWidth.value_or(0), height};
}

FlowRow::FlowRow(double spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowRow::~FlowRow() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowRow::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowRow::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }

QLayoutItem* FlowRow::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<QSizeF> FlowRow::idealSizes(std::optional<int> width) const {
  std::vector<QSizeF> sizes;
  for (QLayoutItem* item : items_) {
    QSizeF size = item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint());
    // An item wider than the row takes the row, down to its least width.
    if (width && size.width() > *width) size.setWidth(std::max(*width, item->minimumSize().width()));
    sizes.push_back(size);
  }
  return sizes;
}

int FlowRow::heightForWidth(int width) const {
  return static_cast<int>(std::ceil(flowSize(idealSizes(width), width, spacing_).height));
}

QSize FlowRow::sizeHint() const {
  // Unproposed, everything sits in one row.
  const auto sizes = idealSizes();
  double w = 0;
  for (const QSizeF& s : sizes) w += s.width();
  w += spacing_ * std::max<double>(0, static_cast<double>(sizes.size()) - 1);
  return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(flowSize(sizes, std::nullopt, spacing_).height))};
}

QSize FlowRow::minimumSize() const {
  int w = 0;
  for (QLayoutItem* item : items_) w = std::max(w, item->sizeHint().width());
  return {std::min(w, 1), 0};
}

void FlowRow::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const auto sizes = idealSizes(rect.width());
  std::vector<double> widths;
  for (const QSizeF& s : sizes) widths.push_back(s.width());
  double y = rect.top();
  for (const auto& row : flowRows(widths, rect.width(), spacing_)) {
    double h = 0;
    for (int i : row) h = std::max(h, sizes[static_cast<std::size_t>(i)].height());
    double x = rect.left();
    for (int i : row) {
      const QSizeF s = sizes[static_cast<std::size_t>(i)];
      items_[i]->setGeometry(QRect(QPoint(qRound(x), qRound(y + (h - s.height()) * 0.5)), s.toSize()));
      x += s.width() + spacing_;
    }
    y += h + spacing_;
  }
}

}  // namespace vesk::window
