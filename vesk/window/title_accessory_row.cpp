/*
 * Lays out a title and an accessory on one line when both ideal widths fit, otherwise stacked.
 * oneLine() makes that choice for both heightForWidth() and setGeometry(), so the height reserved
 * matches the arrangement drawn. Once either item has been taken out, the size methods return
 * early and setGeometry() places nothing.
 */
#include "vesk/window/title_accessory_row.h"

#include <QLabel>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>

namespace vesk::window {

// The limit is inclusive: 100 + 8 + 50 fits an offer of 158 but not one of 157.
bool titleAndAccessoryFitOneLine(double titleWidth, double accessoryWidth, double offeredWidth) {
  return titleWidth + TitleAccessoryRow::kLineSpacing + accessoryWidth <= offeredWidth;
}

int idealWidth(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->wordWrap()) {
    const QMargins m = label->contentsMargins();
    // Measured as the label breaks its lines: fractional advances, and a last glyph reaching past
    // its advance counts too. A rounded advance can fall a pixel short, and the title wraps.
    const QFontMetricsF metrics(label->font(), label);
    qreal widest = 0;
    for (const QString& line : label->text().split(QLatin1Char('\n'))) {
      if (line.isEmpty()) continue;
      // A negative right bearing means the last glyph's ink extends past its advance; only that
      // overhang is added.
      widest = std::max(widest, metrics.horizontalAdvance(line) + std::max<qreal>(0, -metrics.rightBearing(line.back())));
    }
    // Rounded up, since truncating 80.2 to 80 would leave the longest line too little room.
    return static_cast<int>(std::ceil(widest)) + m.left() + m.right() + 2 * label->margin();
  }
  return widget->sizeHint().width();
}

TitleAccessoryRow::TitleAccessoryRow(QWidget* title, QWidget* accessory, QWidget* parent)
    : QLayout(parent), title_(new QWidgetItem(title)), accessory_(new QWidgetItem(accessory)) {
  setContentsMargins(0, 0, 0, 0);
  if (parent) {
    title->setParent(parent);
    accessory->setParent(parent);
  }
  addChildWidget(title);
  addChildWidget(accessory);
}

TitleAccessoryRow::~TitleAccessoryRow() {
  // A QWidgetItem does not own its widget, so only the wrappers go here; a taken item is null by
  // now and belongs to its taker.
  delete title_;
  delete accessory_;
}

int TitleAccessoryRow::count() const { return (title_ ? 1 : 0) + (accessory_ ? 1 : 0); }

QLayoutItem* TitleAccessoryRow::itemAt(int index) const {
  // With the title gone the accessory moves up to index 0, so a caller that takes index 0 until
  // null reaches both.
  if (index == 0) return title_ ? title_ : accessory_;
  if (index == 1 && title_) return accessory_;
  return nullptr;
}

QLayoutItem* TitleAccessoryRow::takeAt(int index) {
  QLayoutItem* item = itemAt(index);
  if (item == title_) title_ = nullptr;
  else if (item == accessory_) accessory_ = nullptr;
  return item;
}

bool TitleAccessoryRow::oneLine(int width) const {
  if (!title_ || !accessory_) return true;
  return titleAndAccessoryFitOneLine(idealWidth(title_->widget()), idealWidth(accessory_->widget()), width);
}

int TitleAccessoryRow::heightForWidth(int width) const {
  if (!title_ || !accessory_) return 0;
  const QSize a = accessory_->sizeHint();
  if (oneLine(width)) return std::max(title_->sizeHint().height(), a.height());
  const int titleHeight = title_->hasHeightForWidth() ? title_->heightForWidth(width) : title_->sizeHint().height();
  return titleHeight + kStackSpacing + a.height();
}

QSize TitleAccessoryRow::sizeHint() const {
  if (!title_ || !accessory_) return {};
  // Exactly the width at which oneLine() starts to hold, so the preferred height is the
  // single-line one.
  const int w = idealWidth(title_->widget()) + kLineSpacing + idealWidth(accessory_->widget());
  return {w, heightForWidth(w)};
}

QSize TitleAccessoryRow::minimumSize() const {
  if (!title_ || !accessory_) return {};
  // Asks for little, so a parent layout may squeeze the row below its one-line width and make it
  // stack.
  return {std::min(accessory_->sizeHint().width(), 40), 0};
}

void TitleAccessoryRow::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  if (!title_ || !accessory_) return;
  const QSize a = accessory_->sizeHint();
  if (oneLine(rect.width())) {
    const int tw = idealWidth(title_->widget());
    const int h = std::max(title_->sizeHint().height(), a.height());
    title_->setGeometry(QRect(rect.left(), rect.top() + (h - title_->sizeHint().height()) / 2, tw,
                              title_->sizeHint().height()));
    // QRect::right() is left + width - 1, hence the + 1: in a 200 wide rect from 0, a 50 wide
    // accessory starts at 150 and ends on pixel 199.
    accessory_->setGeometry(QRect(rect.right() + 1 - a.width(), rect.top() + (h - a.height()) / 2, a.width(), a.height()));
    return;
  }
  const int th = title_->hasHeightForWidth() ? title_->heightForWidth(rect.width()) : title_->sizeHint().height();
  title_->setGeometry(QRect(rect.left(), rect.top(), rect.width(), th));
  accessory_->setGeometry(QRect(rect.left(), rect.top() + th + kStackSpacing, a.width(), a.height()));
}

}  // namespace vesk::window
