/*
 * Builds a tinted, rounded box with an icon beside a content widget. The constructor puts the
 * callout font and text colour on the box itself, and its children inherit them unless they set
 * their own. Fill and icon colours are looked up at each paint, but the text colour is stored in
 * the widget's palette, so a change of appearance has to set it again as well as repaint.
 */
#include "vesk/window/callout.h"

#include "vesk/window/appearance.h"
#include "vesk/window/breaking_label.h"
#include "vesk/window/card.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/status_glyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vesk::window {

namespace {

// The icon, sized to the first text line so the two share a baseline row.
class CalloutIcon final : public QWidget {
 public:
  CalloutIcon(Callout::Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {14, fontMetrics().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int line = fontMetrics().height();
    if (kind_ == Callout::Kind::attention) {
      paintStatusGlyph(p, QRectF((width() - 10) / 2.0, (line - 10) / 2.0, 10, 10), CopyStatus::attention,
                       std::nullopt, Appearance::current().kind());
    } else {
      const QColor c = kind_ == Callout::Kind::calm ? paletteColor(PaletteColor::green) : secondaryColor();
      icons::paint(p, QRectF((width() - 13) / 2.0, (line - 13) / 2.0, 13, 13), QStringLiteral("info.circle"), c);
    }
  }

 private:
  Callout::Kind kind_;
};

}  // namespace

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new BreakingLabel(text, parent);
  // QLabel's default format guesses, and would take text such as "<b>x</b>" for markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  return label;
}

Callout::Callout(Kind kind, QWidget* content, QWidget* parent)
    : QWidget(parent), kind_(kind), content_(content), icon_(new CalloutIcon(kind, this)) {
  setFont(textFont(TextStyle::callout));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(8);
  layout->addWidget(icon_, 0, Qt::AlignTop);
  layout->addWidget(content_, 1);
  content_->setParent(this);
  applyColours();
  connect(&Appearance::current(), &Appearance::changed, this, [this] {
    applyColours();
    update();
  });
  // Content that isn't a label leaves the accessible name unset.
  if (auto* label = qobject_cast<QLabel*>(content_)) setAccessibleName(label->text());
}

// The label starts without a parent; the other constructor makes it a child of the callout, which
// then deletes it.
Callout::Callout(Kind kind, const QString& text, QWidget* parent) : Callout(kind, plainLabel(text), parent) {}

void Callout::applyColours() {
  QPalette pal = palette();
  const QColor fg = paletteColor(kind_ == Kind::attention ? PaletteColor::rust : PaletteColor::ink);
  pal.setColor(QPalette::WindowText, fg);
  pal.setColor(QPalette::Text, fg);
  setPalette(pal);
}

void Callout::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const PaletteColor fill = kind_ == Kind::attention ? PaletteColor::rustWash
                            : kind_ == Kind::calm    ? PaletteColor::greenWash
                                                     : PaletteColor::shelf;
  // An invalid outline colour draws no border.
  paintRoundedBox(p, QRectF(rect()), 8, paletteColor(fill), QColor());
}

}  // namespace vesk::window
