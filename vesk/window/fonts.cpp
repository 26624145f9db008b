#include "vesk/window/fonts.h"

#include <QFontDatabase>

namespace vesk::window {

namespace {

int pixels(TextStyle style) {
  switch (style) {
    case TextStyle::caption: return 10;
    case TextStyle::callout: return 12;
    case TextStyle::body:
    case TextStyle::headline: return 13;
    case TextStyle::title3: return 15;
  }
  return 13;
}

}  // namespace

QFont textFont(TextStyle style, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(pixels(style));
  font.setWeight(style == TextStyle::headline && weight == QFont::Normal ? QFont::DemiBold : weight);
  return font;
}

QFont serifFont(qreal pixels) {
  QFont font(QStringLiteral("Noto Serif"));
  font.setStyleHint(QFont::Serif);
  font.setPixelSize(qRound(pixels));
  font.setWeight(QFont::Normal);
  return font;
}

QFont monoFont(qreal pixels) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(qRound(pixels));
  return font;
}

}  // namespace vesk::window
