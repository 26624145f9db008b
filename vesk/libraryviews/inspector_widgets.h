#pragma once

#include "vesk/window/palette.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QAbstractButton>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vesk::libraryviews {

// Small pieces the inspector and its sheets are built from. Colours that a piece doesn't
// follow itself are read when it is made.

// A wrapping label that shows data as typed; a word wider than its line breaks inside.
QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent);
// The same in the secondary style.
QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent);
void setTextColor(QWidget* widget, const QColor& color);
// The colour again whenever the appearance changes.
void followTextColor(QWidget* widget, std::function<QColor()> color);
// A text the person can select and copy.
void makeSelectable(QLabel* label);
// A secondary action inside a view: a flat button drawn as a link in the callout font.
QPushButton* linkButton(const QString& text, QWidget* parent);
// A one-pixel horizontal rule in `line`.
QWidget* divider(QWidget* parent);
// Takes `widget` out of the view at once and deletes it later: the change that retires it may
// come from one of its own controls.
void retire(QWidget* widget);
// Rich text whose data parts are escaped: the only way data reaches a rich-text label.
QString escaped(const QString& data);

// The window's sheet holds a pane in a plain layout: the pane brings its own padding and
// width, and the sheet takes the pane's size and `title`.
void fitSheet(QWidget* pane, const QString& title);

// A box with corners of 8 and 10 of padding, filled (or not) and outlined inside its edge.
class RoundedBox : public QWidget {
  Q_OBJECT
 public:
  RoundedBox(std::optional<window::PaletteColor> fill, window::PaletteColor outline, double outlineOpacity,
             QWidget* parent = nullptr);
  QVBoxLayout* body() const { return body_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::optional<window::PaletteColor> fill_;
  window::PaletteColor outline_;
  double outlineOpacity_;
  QVBoxLayout* body_;
};

// A capsule with a name on it, not interactive.
class Chip final : public QWidget {
  Q_OBJECT
 public:
  Chip(const QString& text, QWidget* parent = nullptr);
  QString text() const { return text_; }
  QSize sizeHint() const override;
  // Narrower than its name, the name ends in "…".
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
};

// A switch drawn as a track and a knob, with its label beside it.
class SwitchButton final : public QAbstractButton {
  Q_OBJECT
 public:
  SwitchButton(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Symbols of the inspector and its sheets that the shared icons lack: "ellipsis",
// "exclamationmark.circle" and "character.textbox", drawn in `color`.
QPixmap symbol(const QString& name, int size, const QColor& color, qreal devicePixelRatio);

}  // namespace vesk::libraryviews
