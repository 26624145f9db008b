/*
 * Builds the sections, rows, labels, switches and buttons of a settings form. A pane is filled
 * from the outside in: FormPane::addSection makes a section, FormSection::addRow puts a row into
 * its box, and finish comes last. SectionBox reads the layout that holds those rows to place its
 * hairlines. Colours come from the palette in force, so labels and prominent buttons set theirs
 * again on Appearance::changed, while the switch only repaints. The row helpers return widgets
 * without a parent, which belong to the caller until a layout takes them.
 */
#include "vesk/settings/settings_form.h"

#include "vesk/shell/warning_box.h"
#include "vesk/window/appearance.h"
#include "vesk/window/card.h"
#include "vesk/window/palette.h"
#include "vesk/window/plain_tooltip.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk::settings {

using window::Appearance;
using window::PaletteColor;
using window::paletteColor;

namespace {

// The least a pane is given on a short screen: a few of its rows, the rest reached by scrolling.
constexpr int kLeastPaneHeight = 200;

// Looks the colour up at each call, so a widget that stores the result must ask again when the
// appearance changes.
QColor toneColor(Tone tone) {
  switch (tone) {
    case Tone::primary: return paletteColor(PaletteColor::ink);
    case Tone::secondary: return window::secondaryColor();
    case Tone::tertiary: {
      QColor c = paletteColor(PaletteColor::ink);
      c.setAlphaF(0.35);
      return c;
    }
    case Tone::rust: return paletteColor(PaletteColor::rust);
    case Tone::green: return paletteColor(PaletteColor::green);
  }
  // Reached only by a value outside the cases above; the colour is then an invalid one.
  return {};
}

// The box of a section's rows: card fill, a line border, and hairlines between rows.
class SectionBox final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    window::paintRoundedBox(p, QRectF(rect()), 8, paletteColor(PaletteColor::card), paletteColor(PaletteColor::line));
    p.setPen(QPen(paletteColor(PaletteColor::line), 1));
    // The box must have its layout before it is first painted; FormSection sets it right after
    // making the box.
    const auto* column = layout();
    // Starts at the second item, as the first has no row above it to be parted from.
    for (int i = 1; i < column->count(); ++i) {
      const QWidget* row = column->itemAt(i)->widget();
      if (!row || !row->isVisible()) continue;
      // Puts the line in the middle of the gap. With a spacing of 12 and a row starting at 50, the
      // gap runs from 38 to 49 and y is 50 - 6 - 1 = 43; the added half pixel lets the 1-wide pen
      // fill that one pixel row.
      const int y = row->geometry().top() - column->spacing() / 2 - 1;
      p.drawLine(QPointF(12, y + 0.5), QPointF(width() - 12, y + 0.5));
    }
  }
};

}  // namespace

ToneLabel::ToneLabel(const QString& text, Tone tone, window::TextStyle style, QWidget* parent)
    : QLabel(parent), tone_(tone) {
  // Plain text, so that a title or name containing markup is shown as written.
  setTextFormat(Qt::PlainText);
  setFont(window::textFont(style));
  setText(text);
  applyTone();
  connect(&Appearance::current(), &Appearance::changed, this, &ToneLabel::applyTone);
}

// Takes out zero-width spaces, so callers compare and copy text without break marks; any that the
// caller's own text held are gone too. QLabel's text and setText aren't virtual, so calls through
// a QLabel pointer pass by both of these.
QString ToneLabel::text() const { return QLabel::text().remove(QChar(0x200B)); }

void ToneLabel::setText(const QString& text) { QLabel::setText(shell::breakingLongWords(text)); }

void ToneLabel::setTone(Tone tone) {
  if (tone_ == tone) return;
  tone_ = tone;
  applyTone();
}

void ToneLabel::applyTone() {
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, toneColor(tone_));
  setPalette(pal);
}

PathLabel::PathLabel(const QString& path, Tone tone, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setFont(window::monoFont(11.5));
  // Ignoring the width hint keeps a long path from widening the window; the layout decides the
  // width and elide fits the text to it.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The tone is captured by value because the constructor's argument is gone when the appearance
  // later changes.
  const auto colour = [this, tone] {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, toneColor(tone));
    setPalette(pal);
  };
  colour();
  connect(&Appearance::current(), &Appearance::changed, this, colour);
  setPath(path);
}

// The label may show only part of the path, so the tooltip and the accessible name carry all of
// it.
void PathLabel::setPath(const QString& path) {
  path_ = path;
  setToolTip(window::plainTooltip(path));
  setAccessibleName(path);
  elide();
}

QSize PathLabel::minimumSizeHint() const { return {40, fontMetrics().height()}; }

void PathLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void PathLabel::elide() {
  // Starts from the whole path_, not the text shown, so widening the label brings letters back.
  // Eliding in the middle keeps both the beginning of the path and the file's name.
  const QString shown = fontMetrics().elidedText(path_, Qt::ElideMiddle, std::max(width(), 40));
  // Setting the same text again would ask for another layout pass from within a resize.
  if (shown != text()) setText(shown);
}


ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFocusPolicy(Qt::StrongFocus);
  // Colours are read while painting, so a repaint is enough; qOverload picks the update that takes
  // no arguments.
  connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // In a switch of 40 by 24 the track runs from 1 to 39 across and is 20 high. The knob is then 16
  // wide, with its left edge at 3 when off and at 39 - 2 - 16 = 21 when on.
  const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
  QColor fill = isChecked() ? paletteColor(PaletteColor::green) : paletteColor(PaletteColor::line);
  if (!isEnabled()) fill.setAlphaF(0.45);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const double d = track.height() - 4;
  const double x = isChecked() ? track.right() - 2 - d : track.left() + 2;
  QColor knob = paletteColor(PaletteColor::card);
  if (!isEnabled()) knob.setAlphaF(0.8);
  p.setBrush(knob);
  p.drawEllipse(QRectF(x, track.top() + 2, d, d));
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
    p.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), track.height() / 2, track.height() / 2);
  }
}

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  if (!header.isEmpty()) {
    auto* title = new ToneLabel(header, Tone::primary, window::TextStyle::headline);
    title->setContentsMargins(4, 0, 0, 0);
    column->addWidget(title);
  }
  box_ = new SectionBox;
  rows_ = new QVBoxLayout(box_);
  rows_->setContentsMargins(14, 8, 14, 8);
  // SectionBox reads this spacing when it paints, so its hairlines stay centred if the number
  // changes.
  rows_->setSpacing(12);
  column->addWidget(box_);
  if (!footer.isEmpty()) {
    footer_ = new ToneLabel(footer, Tone::secondary, window::TextStyle::callout);
    footer_->setWordWrap(true);
    footer_->setContentsMargins(4, 0, 4, 0);
    column->addWidget(footer_);
  }
}

// The box becomes the row's parent and deletes it with itself.
void FormSection::addRow(QWidget* row) { rows_->addWidget(row); }

FormPane::FormPane(int height, QWidget* parent) : QScrollArea(parent), height_(height) {
  // Taking the smaller keeps the minimum from passing the maximum: a height of 480 may shrink to
  // 200, while one of 150 stays at 150.
  setMinimumHeight(std::min(height, kLeastPaneHeight));
  setMaximumHeight(height);
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // No Tab stop of its own, which would show nothing: its controls scroll into view as they
  // take the focus.
  setFocusPolicy(Qt::NoFocus);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(20, 18, 20, 18);
  column_->setSpacing(20);
  // Comes after the layout is set on content, as QScrollArea requires; a layout added later would
  // leave the content invisible.
  setWidget(content);
  viewport()->setAutoFillBackground(false);
}

// Asks for the full height, though a layout short of room may go down to the minimum.
QSize FormPane::sizeHint() const { return {QScrollArea::sizeHint().width(), height_}; }

FormSection* FormPane::addSection(const QString& header, const QString& footer) {
  auto* section = new FormSection(header, footer);
  column_->addWidget(section);
  return section;
}

// The stretch takes the height left over, so sections stay together at the top. Call it after the
// last addSection, or a later section lands below the gap.
void FormPane::finish() { column_->addStretch(1); }

QWidget* labelledRow(const QString& title, QWidget* value, const QString& secondLine) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(16);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* name = new ToneLabel(title);
  titles->addWidget(name);
  if (!secondLine.isEmpty()) {
    auto* second = new ToneLabel(secondLine, Tone::secondary, window::TextStyle::caption);
    second->setWordWrap(true);
    titles->addWidget(second);
  }
  // The titles take the spare width, which leaves the value at its own size against the right
  // edge.
  line->addLayout(titles, 1);
  // A null value gives a row of titles alone.
  if (value) line->addWidget(value, 0, Qt::AlignRight | Qt::AlignVCenter);
  row->setAccessibleName(title);
  return row;
}

QWidget* labelledRow(const QString& title, const QString& value) {
  auto* shown = new ToneLabel(value, Tone::secondary);
  shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return labelledRow(title, shown);
}

QWidget* switchRow(const QString& title, ToggleSwitch* toggle, const QString& secondLine) {
  // The switch paints no text, so a screen reader has only this name to tell what it turns on.
  toggle->setAccessibleName(title);
  return labelledRow(title, toggle, secondLine);
}

QWidget* buttonRow(std::initializer_list<QWidget*> widgets, int spacing, bool trailingStretch) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  // A negative spacing keeps the style's own; 0 is a real value and sets the widgets edge to edge.
  if (spacing >= 0) line->setSpacing(spacing);
  for (QWidget* w : widgets) line->addWidget(w, 0, Qt::AlignVCenter);
  if (trailingStretch) line->addStretch(1);
  return row;
}

QString buttonText(const QString& text) {
  QString shown = text;
  // Qt takes a single & in a button's text as the mark of a shortcut key, so “Save & Close” is
  // passed as “Save && Close” to show one.
  return shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QPushButton* smallButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(buttonText(text), parent);
  button->setFont(window::textFont(window::TextStyle::callout));
  // Otherwise Enter in a dialog could press this button while another control has the focus.
  button->setAutoDefault(false);
  return button;
}

void makeProminent(QPushButton* button) {
  const auto apply = [button] {
    // Accent-filled while it can act; a disabled one keeps the plain disabled look, or it would
    // look pressable while it does nothing.
    QPalette pal = QApplication::palette(button);
    const QColor fill = pal.color(QPalette::Active, QPalette::Highlight);
    const QColor text = pal.color(QPalette::Active, QPalette::HighlightedText);
    // Inactive gets the active colours too, so the button stays filled when its window loses
    // focus; the Disabled group is left alone.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
      pal.setColor(group, QPalette::Button, fill);
      pal.setColor(group, QPalette::ButtonText, text);
    }
    button->setPalette(pal);
  };
  apply();
  // Naming the button as context ends the connection with it, so apply never runs on a deleted
  // button.
  QObject::connect(&Appearance::current(), &Appearance::changed, button, apply);
}

}  // namespace vesk::settings
