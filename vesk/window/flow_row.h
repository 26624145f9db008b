#pragma once

#include <QLayout>
#include <QList>

#include <optional>
#include <vector>

namespace vesk::window {

// Children placed left to right at their ideal size, wrapping when the next would cross
// `maxWidth` (strictly: landing exactly on it stays). A child wider than the row gets a row
// to itself and overflows. Always at least one (maybe empty) row of child indexes.
std::vector<std::vector<int>> flowRows(const std::vector<double>& widths, double maxWidth, double spacing);

// The height the rows need: tallest child per row plus the gaps between rows; the width is
// the proposed one (0 when unspecified), never the widest row's.
struct FlowSize {
  double width;
  double height;
};
FlowSize flowSize(const std::vector<QSizeF>& sizes, std::optional<double> proposedWidth, double spacing);

// A layout of wrapping rows; `spacing` is both the gap in a row and between rows.
class FlowRow final : public QLayout {
 public:
  explicit FlowRow(double spacing, QWidget* parent = nullptr);
  ~FlowRow() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Each item's size hint; with `width`, none wider than the row.
  std::vector<QSizeF> idealSizes(std::optional<int> width = std::nullopt) const;

  double spacing_;
  QList<QLayoutItem*> items_;
};

}  // namespace vesk::window
