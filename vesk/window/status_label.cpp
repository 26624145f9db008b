/*
 * Shows a status glyph beside a text, recoloured and re-elided through one refresh(). The full
 * text and the status are kept in members and what the label displays is derived from them, so a
 * new status, a mode switch, a resize in one-line mode or an appearance change can each recompute
 * it without losing anything.
 */
#include "vesk/window/status_label.h"

#include "vesk/window/appearance.h"
#include "vesk/window/callout.h"
#include "vesk/window/plain_tooltip.h"

#include <QHBoxLayout>
#include <QLabel>

namespace vesk::window {

StatusLabel::StatusLabel(CopyStatus status, const QString& text, double glyphSize, std::optional<double> progress,
                         QWidget* parent)
    : QWidget(parent), status_(status), text_(text), glyph_(new StatusGlyph(status, glyphSize, progress, this)),
      label_(plainLabel(text, this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(glyph_, 0, Qt::AlignVCenter);
  layout->addWidget(label_, 1, Qt::AlignVCenter);
  connect(&Appearance::current(), &Appearance::changed, this, &StatusLabel::refresh);
  refresh();
}

void StatusLabel::set(CopyStatus status, const QString& text, std::optional<double> progress) {
  status_ = status;
  text_ = text;
  glyph_->setStatus(status, progress);
  refresh();
}

void StatusLabel::setOneLine(bool oneLine) {
  oneLine_ = oneLine;
  label_->setWordWrap(!oneLine);
  // A non-zero minimum overrides the label's own minimum size hint, which without wrapping is the
  // whole text's width and would stop the row from shrinking.
  label_->setMinimumWidth(oneLine ? 1 : 0);
  refresh();
}

void StatusLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (oneLine_) refresh();
}

void StatusLabel::refresh() {
  if (status_ == CopyStatus::attention) {
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, paletteColor(PaletteColor::rust));
    label_->setPalette(pal);
  } else {
    label_->setPalette(QPalette());  // inherit the surroundings again
  }
  // Cut from text_, not from the label's current text, so widening brings the words back.
  const QString shown =
      oneLine_ && label_->width() > 0 ? label_->fontMetrics().elidedText(text_, Qt::ElideRight, label_->width()) : text_;
  if (label_->text() != shown) label_->setText(shown);
  setAccessibleName(text_);
  if (oneLine_) setToolTip(shown != text_ ? plainTooltip(text_) : QString());
}

}  // namespace vesk::window
