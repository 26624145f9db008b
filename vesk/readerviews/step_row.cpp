/*
 * Draws one step as a row of labels and a progress bar, with a marker and a joining bar painted by
 * hand in the left margin. The constructor builds the child widgets once, and set() stores the
 * data, refills them and asks for a repaint. paintEvent() then works from the stored data and the
 * label's place in the layout.
 */
#include "vesk/readerviews/step_row.h"

#include "vesk/readerviews/reader_view_pieces.h"
#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vesk::readerviews {

using window::PaletteColor;

namespace {
constexpr int kMarker = 20;
constexpr int kStepGap = 12;
}  // namespace

StepRow::StepRow(QWidget* parent)
    : QWidget(parent),
      label_(textLabel({}, window::textFont(window::TextStyle::body), false, this)),
      detail_(textLabel({}, window::textFont(window::TextStyle::callout), true, this)),
      progress_(new QProgressBar(this)) {
  auto* row = new QHBoxLayout(this);
  // The left margin of 20 + 12 = 32 pixels keeps the child widgets clear of the area where
  // paintEvent() draws.
  row->setContentsMargins(kMarker + kStepGap, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(label_);
  texts->addWidget(detail_);
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  progress_->setFixedWidth(360);
  progress_->setFixedHeight(6);
  progress_->setAccessibleName(tr("Copying books"));
  texts->addSpacing(4);
  texts->addWidget(progress_, 0, Qt::AlignLeading);
  row->addLayout(texts, 1);
  // Fonts and tints are looked up inside set(), so running it again on the stored data brings them
  // up to date.
  connect(&window::Appearance::current(), &window::Appearance::changed, this, [this] { set(data_); });
}

void StepRow::set(const StepRowData& data) {
  data_ = data;
  label_->setText(data.label);
  label_->setFont(window::textFont(window::TextStyle::body, data.state == StepState::now ? QFont::DemiBold : QFont::Normal));
  tint(label_, data.state == StepState::todo ? std::nullopt : std::optional(PaletteColor::ink));
  detail_->setText(data.detail);
  tint(detail_, std::nullopt);
  progress_->setVisible(data.progress.has_value());
  // The bar counts in thousandths: 0.4567 becomes 457. Without progress the hidden bar goes back
  // to 0.
  progress_->setValue(int(std::lround(data.progress.value_or(0) * 1000)));
  // The last step ends flush; the others leave room below for the bar to reach the next marker.
  layout()->setContentsMargins(kMarker + kStepGap, 0, 0, data.isLast ? 0 : 16);
  setAccessibleName(data.label);
  setAccessibleDescription(data.accessibleValue);
  // The marker and joining bar are painted from data_, so they need a repaint of their own.
  update();
}

void StepRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor green = window::paletteColor(PaletteColor::green);
  const QColor line = window::paletteColor(PaletteColor::line);
  // The marker sits level with the label's first line.
  const double top = std::max(0.0, (label_->fontMetrics().height() - kMarker) / 2.0 + label_->y());
  const QRectF marker(0, top, kMarker, kMarker);
  switch (data_.state) {
    case StepState::done:
      p.setPen(Qt::NoPen);
      p.setBrush(green);
      p.drawEllipse(marker);
      window::icons::paint(p, marker.adjusted(5, 5, -5, -5), QStringLiteral("checkmark"), Qt::white);
      break;
    case StepState::now:
      p.setPen(QPen(green, 2));
      p.setBrush(Qt::NoBrush);
      // The inset is half the pen's width, which keeps the whole ring inside the 20 pixel marker.
      p.drawEllipse(marker.adjusted(1, 1, -1, -1));
      p.setPen(Qt::NoPen);
      p.setBrush(green);
      p.drawEllipse(marker.adjusted(6, 6, -6, -6));
      break;
    case StepState::todo:
      p.setPen(QPen(line, 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(marker.adjusted(0.75, 0.75, -0.75, -0.75));
      break;
  }
  if (!data_.isLast) {
    p.setPen(Qt::NoPen);
    p.setBrush(data_.state == StepState::done ? green : line);
    // The bar is 2 pixels wide from x = 9, centred under the marker, and runs to the row's lower
    // edge.
    p.drawRect(QRectF(kMarker / 2.0 - 1, marker.bottom(), 2, height() - marker.bottom()));
  }
}

}  // namespace vesk::readerviews
