#include "vesk/libraryviews/inspector_widgets.h"

#include "vesk/window/appearance.h"
#include "vesk/window/breaking_label.h"
#include "vesk/window/card.h"
#include "vesk/window/fonts.h"
#include "vesk/window/link_button.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <QVBoxLayout>

namespace vesk::libraryviews {

using window::PaletteColor;
using window::paletteColor;

QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new window::BreakingLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  label->setFont(font);
  return label;
}

QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent) {
  QLabel* label = textLabel(text, font, parent);
  followTextColor(label, [] { return window::secondaryColor(); });
  return label;
}

void followTextColor(QWidget* widget, std::function<QColor()> color) {
  setTextColor(widget, color());
  QObject::connect(&window::Appearance::current(), &window::Appearance::changed, widget,
                   [widget, color = std::move(color)] { setTextColor(widget, color()); });
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette pal = widget->palette();
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::Text, color);
  pal.setColor(QPalette::ButtonText, color);
  widget->setPalette(pal);
}

void makeSelectable(QLabel* label) {
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setCursor(Qt::IBeamCursor);
}

QPushButton* linkButton(const QString& text, QWidget* parent) {
  return new window::LinkButton(text, parent);
}

QWidget* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  const auto colour = [line] {
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, paletteColor(PaletteColor::line));
    line->setPalette(pal);
  };
  colour();
  QObject::connect(&window::Appearance::current(), &window::Appearance::changed, line, colour);
  return line;
}

void retire(QWidget* widget) {
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

QString escaped(const QString& data) { return data.toHtmlEscaped(); }

void fitSheet(QWidget* pane, const QString& title) {
  QWidget* sheet = pane->window();
  if (sheet == pane) return;
  sheet->setWindowTitle(title);
  if (QLayout* layout = sheet->layout()) {
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
  }
}

RoundedBox::RoundedBox(std::optional<PaletteColor> fill, PaletteColor outline, double outlineOpacity, QWidget* parent)
    : QWidget(parent), fill_(fill), outline_(outline), outlineOpacity_(outlineOpacity), body_(new QVBoxLayout(this)) {
  body_->setContentsMargins(10, 10, 10, 10);
  body_->setSpacing(0);
  connect(&window::Appearance::current(), &window::Appearance::changed, this, qOverload<>(&QWidget::update));
}

void RoundedBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor outline = paletteColor(outline_);
  outline.setAlphaF(outline.alphaF() * outlineOpacity_);
  window::paintRoundedBox(p, QRectF(rect()), 8, fill_ ? paletteColor(*fill_) : QColor(Qt::transparent), outline);
}

Chip::Chip(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setFont(window::textFont(window::TextStyle::callout));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(text);
}

QSize Chip::sizeHint() const {
  const QFontMetrics fm(font());
  return {fm.horizontalAdvance(text_) + 16, fm.height() + 4};
}

QSize Chip::minimumSizeHint() const { return {std::min(sizeHint().width(), 40), sizeHint().height()}; }

void Chip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = paletteColor(PaletteColor::ink);
  fill.setAlphaF(0.08);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  const double r = height() / 2.0;
  p.drawRoundedRect(QRectF(rect()), r, r);
  p.setPen(paletteColor(PaletteColor::ink));
  const QRect room = rect().adjusted(8, 2, -8, -2);
  p.drawText(room, Qt::AlignCenter | Qt::TextSingleLine, fontMetrics().elidedText(text_, Qt::ElideRight, room.width()));
}

SwitchButton::SwitchButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&window::Appearance::current(), &window::Appearance::changed, this, qOverload<>(&QWidget::update));
}

namespace {
constexpr int kTrackWidth = 32, kTrackHeight = 18, kGap = 8;
}  // namespace

QSize SwitchButton::sizeHint() const {
  const QFontMetrics fm(font());
  return {kTrackWidth + kGap + fm.horizontalAdvance(text()), std::max(kTrackHeight, fm.height()) + 4};
}

void SwitchButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track(1, (height() - kTrackHeight) / 2.0, kTrackWidth - 2, kTrackHeight);
  const QColor on = paletteColor(PaletteColor::green);
  QColor off = paletteColor(PaletteColor::ink);
  off.setAlphaF(0.18);
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? on : off);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const double knob = track.height() - 4;
  const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  p.setBrush(QColor(Qt::white));
  p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
  if (hasFocus()) {
    QColor ring = palette().color(QPalette::Highlight);
    p.setPen(QPen(ring, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
  }
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(QRectF(kTrackWidth + kGap, 0, width() - kTrackWidth - kGap, height()), Qt::AlignVCenter | Qt::AlignLeft,
             text());
}

QPixmap symbol(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 16.0, size / 16.0);
  QPen pen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  if (name == QLatin1String("ellipsis")) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (double x : {3.5, 8.0, 12.5}) p.drawEllipse(QPointF(x, 8), 1.4, 1.4);
  } else if (name == QLatin1String("exclamationmark.circle")) {
    p.drawEllipse(QPointF(8, 8), 6.6, 6.6);
    p.drawLine(QPointF(8, 4.6), QPointF(8, 8.8));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(8, 11.2), 0.9, 0.9);
  } else if (name == QLatin1String("character.textbox")) {
    p.drawRoundedRect(QRectF(1.6, 1.6, 12.8, 12.8), 2.5, 2.5);
    p.drawPolyline(QPolygonF({QPointF(5, 11.5), QPointF(8, 4.5), QPointF(11, 11.5)}));
    p.drawLine(QPointF(6.1, 9), QPointF(9.9, 9));
  }
  return pixmap;
}

}  // namespace vesk::libraryviews
