#pragma once

#include "vesk/window/palette.h"

#include <QLabel>

#include <optional>

namespace vesk::window {

// One of our symbols shown as a label, in a palette colour (the secondary style when none is
// given). It is drawn again whenever the appearance changes, so it never keeps the colours of
// the appearance it was made in.
class SymbolLabel final : public QLabel {
  Q_OBJECT
 public:
  SymbolLabel(const QString& name, int size, std::optional<PaletteColor> color = std::nullopt,
              QWidget* parent = nullptr);
  void setSymbol(const QString& name, std::optional<PaletteColor> color);
  const QString& symbol() const { return name_; }
  // The colour it is drawn in under the current appearance.
  QColor color() const;

 private:
  void redraw();

  QString name_;
  int size_;
  std::optional<PaletteColor> color_;
};

// Gives `widget`'s text a palette colour (the secondary style when none), now and after every
// change of the appearance.
void followTint(QWidget* widget, std::optional<PaletteColor> color = std::nullopt);

}  // namespace vesk::window
