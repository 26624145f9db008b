/*
 * Paints a reader with its keys, a cable below it and a caption. The setters store the caption and
 * the key to light, and ask for a repaint only when something changed. Painting works from the top
 * down, placing each part by the one before it, so a changed size moves what follows.
 */
#include "vesk/installwindow/device_illustration.h"

#include "vesk/shell/vesk_mark.h"
#include "vesk/window/fonts.h"
#include "vesk/window/palette.h"

#include <QPainter>
#include <QPainterPath>

namespace vesk::installwindow {

using window::PaletteColor;
using window::paletteColor;

namespace {

constexpr qreal bodyWidth = 160, bodyHeight = 250, cableHeight = 22, spacing = 10, top = 8;
const QColor screenBorder(189, 182, 166);
const QColor unlitKey(207, 200, 184);

// A rounded rectangle whose border sits inside its edge.
void drawRounded(QPainter& p, const QRectF& r, qreal radius, const QColor& fill, const std::optional<QColor>& border) {
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(r, radius, radius);
  // A 1-pixel pen is centred on its path, so the path is drawn half a pixel in to keep the whole
  // border inside the rectangle.
  if (border) {
    p.setPen(QPen(*border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  }
}

}  // namespace

DeviceIllustration::DeviceIllustration(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(QString());
  // The 160 of the body and 6 on either side: the side key fills the left margin exactly, from x =
  // 0 to 6.
  setFixedWidth(172);
}

void DeviceIllustration::setLabel(const QString& label) {
  if (label_ == label) return;
  label_ = label;
  update();
}

void DeviceIllustration::setHighlight(const std::optional<QString>& position) {
  const auto lit = litKey(position);
  // Compares the key and not the position, so a move between two side positions repaints nothing.
  if (lit_ == lit) return;
  lit_ = lit;
  update();
}

std::optional<QString> DeviceIllustration::litKey(const std::optional<QString>& position) {
  if (!position) return std::nullopt;
  // The front key needs an exact match, while any position that starts with "side" lights the one
  // side key. Other positions light nothing.
  if (*position == QLatin1String("front-1")) return QStringLiteral("front-1");
  if (position->startsWith(QLatin1String("side"))) return QStringLiteral("side");
  return std::nullopt;
}

void DeviceIllustration::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal left = (width() - bodyWidth) / 2;
  const QRectF body(left, top, bodyWidth, bodyHeight);
  const QColor green = paletteColor(PaletteColor::green);

  // The side key sits just outside the leading edge, above the middle.
  const QRectF side(body.left() - 6, body.center().y() - 13 - 20, 6, 26);
  drawRounded(p, side, 2, lit_ == QLatin1String("side") ? green : unlitKey, std::nullopt);
  drawRounded(p, body, 16, paletteColor(PaletteColor::bezel), paletteColor(PaletteColor::neutralGlyph));

  const QRectF screen(body.center().x() - 64, body.top() + 18, 128, 192);
  drawRounded(p, screen, 2, window::einkPaper(), screenBorder);
  shell::paintVeskMark(p, QRectF(screen.center().x() - 20, screen.center().y() - 20, 40, 40), window::einkInk(), false);

  const qreal keysTop = screen.bottom() + 12;
  // Three keys of 20 and two gaps of 8 make 76, so the row starts 38 left of the centre; the step
  // of 28 below is one key and one gap.
  const qreal keysLeft = body.center().x() - (3 * 20 + 2 * 8) / 2.0;
  for (int i = 0; i < 3; ++i) {
    const bool lit = i == 0 && lit_ == QLatin1String("front-1");
    drawRounded(p, QRectF(keysLeft + i * 28, keysTop, 20, 10), 3, lit ? green : unlitKey,
                paletteColor(PaletteColor::pencil));
  }

  const qreal cableTop = body.bottom() + spacing;
  p.fillRect(QRectF(body.center().x() - 1.5, cableTop, 3, cableHeight), paletteColor(PaletteColor::ink));

  p.setFont(window::textFont(window::TextStyle::caption));
  p.setPen(green);
  // With the sizes above the caption starts at y = 300 and gets what is left of the widget's
  // height.
  const QRectF caption(0, cableTop + cableHeight + spacing, width(), height() - cableTop - cableHeight - spacing);
  p.drawText(caption, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, label_);
}

}  // namespace vesk::installwindow
