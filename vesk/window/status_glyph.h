#pragma once

#include "vesk/library/enumerations.h"
#include "vesk/window/palette.h"

#include <QIcon>
#include <QPainterPath>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace vesk::window {

using library::CopyStatus;

// Outline widths of a glyph: base b = max(size × 0.2, 1.5) × c, thin t = max(b × 0.75, 1.2),
// with c = 1.25 when more contrast is asked for.
struct GlyphLineWidths {
  double base;
  double thin;
};
GlyphLineWidths glyphLineWidths(double size, bool increasedContrast);

// The left half of the disc inscribed in `rect`'s width, closed by its vertical diameter.
QPainterPath halfDiscPath(const QRectF& rect);
// Apex at the top centre, base along the bottom.
QPainterPath trianglePath(const QRectF& rect);

// Draws the glyph of `status` in the square `rect`. `ringAngle` turns the dotted ring of a
// preparation without progress (degrees, clockwise). `tint`, when given, draws every part in
// that one colour: on a selected row, whose fill is the palette's own green.
void paintStatusGlyph(QPainter& painter, const QRectF& rect, CopyStatus status, std::optional<double> progress,
                      AppearanceKind kind, double ringAngle = 0, std::optional<QColor> tint = std::nullopt);

// The glyph as a square icon of `size` points, for a button's label.
QIcon statusGlyphIcon(CopyStatus status, double size, qreal devicePixelRatio, AppearanceKind kind,
                      std::optional<QColor> tint = std::nullopt);

// The drawn mark of where a book's copy stands. The dotted ring turns once in 6 s while
// shown, unless the desktop asks for less motion.
class StatusGlyph final : public QWidget {
  Q_OBJECT
 public:
  explicit StatusGlyph(CopyStatus status, double size = 10, std::optional<double> progress = std::nullopt,
                       QWidget* parent = nullptr);

  void setStatus(CopyStatus status, std::optional<double> progress = std::nullopt);
  CopyStatus status() const { return status_; }
  double glyphSize() const { return size_; }
  bool turning() const;
  double ringAngle() const { return angle_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void updateRing();

  CopyStatus status_;
  double size_;
  std::optional<double> progress_;
  double angle_ = 0;
  QVariantAnimation* ring_ = nullptr;
};

}  // namespace vesk::window
