#pragma once

// Small pieces the reader views share: plain-text labels in the secondary style, note rows,
// disclosure groups and the column every reader page is laid out in.

#include "vesk/readerviews/reader_view_texts.h"
#include "vesk/window/palette.h"

#include <QLabel>
#include <QWidget>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vesk::readerviews {

// A wrapping label that shows its text as typed, in `font`; secondary tones it down.
QLabel* textLabel(const QString& text, const QFont& font, bool secondary = false, QWidget* parent = nullptr);
// Colours a label's text: a palette colour, or the secondary style.
void tint(QWidget* widget, std::optional<window::PaletteColor> color);

// A symbol and a sentence that wraps: the warning, waiting and reassurance rows.
class NoteRow final : public QWidget {
  Q_OBJECT
 public:
  NoteRow(NoteIcon icon, const QString& text, QWidget* parent = nullptr);
  QString text() const;
  NoteIcon icon() const { return icon_; }

 private:
  NoteIcon icon_;
  QLabel* label_;
};

// A title that shows or hides its content, closed at first.
class Disclosure final : public QWidget {
  Q_OBJECT
 public:
  Disclosure(const QString& title, QWidget* content, QWidget* parent = nullptr);
  bool expanded() const;
  void setExpanded(bool expanded);
  QToolButton* button() const { return button_; }

 signals:
  void toggled(bool expanded);

 private:
  QToolButton* button_;
  QWidget* content_;
};

// A scrolling page whose column is at most 920 wide, centred, with the reader pages' margins.
// Answers the column's layout.
QVBoxLayout* pageColumn(QScrollArea* scroll, int spacing);

}  // namespace vesk::readerviews
