/*
 * Builds the small widgets the reader pages share and keeps their colours in step with light and
 * dark. Labels and symbols take their colours from the current appearance: tint() remembers a
 * colour by name and applies it again on a change, while the note's symbol looks its colour up as
 * it paints. The rest is layout: a note's row, a group that opens and closes, and the scrolling
 * column of a page.
 */
#include "vesk/readerviews/reader_view_pieces.h"

#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk::readerviews {

using window::PaletteColor;

namespace {

// Sets three palette roles to the same colour, so it works for labels, text and buttons alike. No
// colour means the secondary one.
void applyTint(QWidget* widget, std::optional<PaletteColor> color) {
  QPalette pal = widget->palette();
  const QColor c = color ? window::paletteColor(*color) : window::secondaryColor();
  pal.setColor(QPalette::WindowText, c);
  pal.setColor(QPalette::Text, c);
  pal.setColor(QPalette::ButtonText, c);
  widget->setPalette(pal);
}

}  // namespace

void tint(QWidget* widget, std::optional<PaletteColor> color) {
  applyTint(widget, color);
  // The colour is kept by name, so the widget follows a switch between light and dark.
  widget->setProperty("veskTint", color ? int(*color) : -1);
  // One connection per widget is enough, since the handler reads the property when it runs.
  // Without this guard each new tint would add another handler.
  if (widget->property("veskTintFollows").toBool()) return;
  widget->setProperty("veskTintFollows", true);
  // The widget is the connection's context, so the connection ends with it and the captured
  // pointer isn't used afterwards.
  QObject::connect(&window::Appearance::current(), &window::Appearance::changed, widget, [widget] {
    const int value = widget->property("veskTint").toInt();
    // -1 stands for the secondary style, so the palette's values must not be negative.
    applyTint(widget, value < 0 ? std::nullopt : std::optional(PaletteColor(value)));
  });
}

QLabel* textLabel(const QString& text, const QFont& font, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Qt would otherwise guess the format, and a title such as "<b>Desk</b>" would lose its tags and
  // turn bold.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  if (secondary) tint(label, std::nullopt);
  return label;
}

namespace {

// The note's symbol, sized to the first line of its text.
class NoteIconView final : public QWidget {
 public:
  NoteIconView(NoteIcon icon, QWidget* parent) : QWidget(parent), icon_(icon) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  // The policy is fixed, so this is the size the symbol gets. The height is one line of the font
  // inherited from the row.
  QSize sizeHint() const override { return {18, fontMetrics().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QString name;
    QColor color;
    switch (icon_) {
      case NoteIcon::warning:
        name = QStringLiteral("exclamationmark.triangle"), color = window::paletteColor(PaletteColor::rustGlyph);
        break;
      case NoteIcon::clock: name = QStringLiteral("clock"), color = window::secondaryColor(); break;
      case NoteIcon::check: name = QStringLiteral("checkmark"), color = window::paletteColor(PaletteColor::green); break;
      case NoteIcon::checkCircle:
        name = QStringLiteral("checkmark.circle"), color = window::paletteColor(PaletteColor::green);
        break;
    }
    const double side = 13;
    window::icons::paint(p, QRectF(0, (fontMetrics().height() - side) / 2.0, side, side), name, color);
  }

 private:
  NoteIcon icon_;
};

}  // namespace

NoteRow::NoteRow(NoteIcon icon, const QString& text, QWidget* parent)
    : QWidget(parent), icon_(icon), label_(textLabel(text, window::textFont(window::TextStyle::callout), false, this)) {
  // The label has its own font already; this one is for the symbol, which measures its line with
  // the font it inherits.
  setFont(window::textFont(window::TextStyle::callout));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(new NoteIconView(icon, this), 0, Qt::AlignTop);
  row->addWidget(label_, 1);
  setAccessibleName(text);
}

QString NoteRow::text() const { return label_->text(); }

Disclosure::Disclosure(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), button_(new QToolButton(this)), content_(content) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  button_->setText(title);
  button_->setFont(window::textFont(window::TextStyle::callout));
  button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button_->setAutoRaise(true);
  button_->setCheckable(true);
  button_->setArrowType(Qt::RightArrow);
  column->addWidget(button_, 0, Qt::AlignLeading);
  // The group becomes the content's parent and so deletes it with itself.
  content_->setParent(this);
  // Hidden explicitly, so that showing the group later doesn't show the content with it.
  content_->setVisible(false);
  column->addWidget(content_);
  // Runs for a click and for setExpanded() alike, so the arrow, the content and the signal can't
  // drift apart. Setting the state it already has emits nothing.
  connect(button_, &QToolButton::toggled, this, [this](bool on) {
    button_->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    content_->setVisible(on);
    emit toggled(on);
  });
}

bool Disclosure::expanded() const { return button_->isChecked(); }
void Disclosure::setExpanded(bool expanded) { button_->setChecked(expanded); }

QVBoxLayout* pageColumn(QScrollArea* scroll, int spacing) {
  // The page's controls take the focus, and it scrolls to the one that has it: no stop of its own.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The column fits the narrowest window; should a piece still need more room, the page
  // scrolls sideways rather than cutting it off.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* outer = new QWidget(scroll);
  outer->setAutoFillBackground(false);
  auto* centre = new QHBoxLayout(outer);
  // With 28 on each side, the column reaches its full 920 when the page is 976 wide; beyond that
  // the two stretches share what is left.
  centre->setContentsMargins(28, 20, 28, 20);
  auto* column = new QWidget(outer);
  column->setMaximumWidth(920);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  centre->addStretch(0);
  centre->addWidget(column, 1);
  centre->addStretch(0);
  // The scroll area takes ownership of the page, and the layout has to be in place by now for its
  // size to count.
  scroll->setWidget(outer);
  scroll->viewport()->setAutoFillBackground(false);
  return layout;
}

}  // namespace vesk::readerviews
