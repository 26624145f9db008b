#pragma once

#include <QLayout>

namespace vesk::window {

// The title and its accessory share one line (8 apart, accessory at the trailing edge) when
// both fit at their ideal widths; otherwise the accessory goes 4 below the title, which wraps.
bool titleAndAccessoryFitOneLine(double titleWidth, double accessoryWidth, double offeredWidth);

class TitleAccessoryRow final : public QLayout {
 public:
  TitleAccessoryRow(QWidget* title, QWidget* accessory, QWidget* parent = nullptr);
  ~TitleAccessoryRow() override;

  bool oneLine(int width) const;

  void addItem(QLayoutItem*) override {}
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

  static constexpr int kLineSpacing = 8;
  static constexpr int kStackSpacing = 4;

 private:
  QLayoutItem* title_;
  QLayoutItem* accessory_;
};

// A widget's width when nothing wraps (a wrapping label's longest line).
int idealWidth(const QWidget* widget);

}  // namespace vesk::window
