/*
 * Turns the byte counts of the library's parts into a proportional bar, a legend and a line on the
 * free room. `LibraryStorageBar::setParts` makes the segments and hands them to
 * `StorageBarView::setSegments`, which keeps them, gives the inner track a copy to paint and
 * rebuilds the legend. Shares are fixed at that point, but pixel widths are worked out from the
 * track's current width at each paint or query, so a resize needs no new data.
 */
#include "vesk/settings/library_storage_bar.h"

#include "vesk/library/display_texts.h"
#include "vesk/settings/settings_form.h"
#include "vesk/shell/library_check.h"
#include "vesk/window/appearance.h"
#include "vesk/window/flow_row.h"
#include "vesk/window/palette.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStorageInfo>
#include <QVBoxLayout>

namespace vesk::settings {

using window::PaletteColor;
using window::paletteColor;

// Raising a small part to 3 takes nothing from the others, so the widths can add up to more than
// `width`.
std::vector<double> storageSegmentWidths(const std::vector<double>& fractions, double width) {
  std::vector<double> widths;
  widths.reserve(fractions.size());
  for (double f : fractions) widths.push_back(std::max(f * width, 3.0));
  return widths;
}

qint64 storageTotal(const std::vector<std::pair<QString, qint64>>& parts) {
  qint64 total = 0;
  for (const auto& part : parts) total = shell::saturatingAdd(total, part.second);
  return std::max<qint64>(total, 1);
}

QString storageLegend(const QString& label, qint64 bytes) {
  QString text = label + QLatin1Char(' ') + library::byteCountText(bytes);
  // The note hangs on the exact label text, so a caller that renames this part loses it.
  if (label == QStringLiteral("Reader copies")) text += QStringLiteral(" · can be made again");
  return text;
}

std::optional<QString> storageUsedLine(qint64 total, std::optional<qint64> free) {
  if (!free) return std::nullopt;
  return library::byteCountText(total) + QStringLiteral(" used, with ") + library::byteCountText(*free) +
         QStringLiteral(" free.");
}

std::vector<QColor> storageColours() {
  return {paletteColor(PaletteColor::ink), QColor(0x6D, 0x95, 0x85), QColor(0xB9, 0xA2, 0x7A),
          paletteColor(PaletteColor::rustGlyph)};
}

// `colours` must not be empty, since its size is the divisor that wraps the index. A negative
// count is drawn as an empty share.
std::vector<StorageSegment> librarySegments(const std::vector<std::pair<QString, qint64>>& parts,
                                            const std::vector<QColor>& colours) {
  const qint64 total = storageTotal(parts);
  std::vector<StorageSegment> segments;
  for (std::size_t i = 0; i < parts.size(); ++i)
    segments.push_back({storageLegend(parts[i].first, parts[i].second),
                        double(std::max<qint64>(parts[i].second, 0)) / double(total), colours[i % colours.size()]});
  return segments;
}

std::optional<qint64> homeFreeBytes() {
  const QStorageInfo volume(QDir::homePath());
  // An unready volume or a negative figure counts as unknown, and `storageUsedLine` then gives no
  // line.
  if (!volume.isValid() || !volume.isReady() || volume.bytesAvailable() < 0) return std::nullopt;
  return volume.bytesAvailable();
}

class StorageBarView::Track final : public QWidget {
 public:
  explicit Track(QWidget* parent) : QWidget(parent) {
    setFixedHeight(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The track's own colour is looked up at each paint, so a repaint is enough to renew it.
    connect(&window::Appearance::current(), &window::Appearance::changed, this, qOverload<>(&QWidget::update));
  }
  std::vector<StorageSegment> segments;

  std::vector<QRectF> rects() const {
    std::vector<double> fractions;
    for (const auto& s : segments) fractions.push_back(s.fraction);
    std::vector<QRectF> out;
    double x = 0;
    // The gap of 1 after each segment isn't part of the widths: four quarters of 400 start at 0,
    // 101, 202 and 303, and the last ends at 403. The clip in `paintEvent` cuts off the excess.
    for (double w : storageSegmentWidths(fractions, width())) {
      out.emplace_back(x, 0, w, height());
      x += w + 1;
    }
    return out;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 4, 4);
    p.setClipPath(clip);
    p.fillRect(rect(), paletteColor(PaletteColor::line));
    const auto boxes = rects();
    for (std::size_t i = 0; i < boxes.size(); ++i) p.fillRect(boxes[i], segments[i].colour);
  }
};

StorageBarView::StorageBarView(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(8);
  track_ = new Track(this);
  column->addWidget(track_);
  legend_ = new QWidget(this);
  new window::FlowRow(14, legend_);
  column->addWidget(legend_);
  line_ = new ToneLabel({}, Tone::secondary, window::TextStyle::callout, this);
  column->addWidget(line_);
}

void StorageBarView::setSegments(std::vector<StorageSegment> segments, const std::optional<QString>& line) {
  segments_ = std::move(segments);
  track_->segments = segments_;
  track_->update();
  QLayout* flow = legend_->layout();
  // `takeAt` only unhooks an item, so the entry and the item are both deleted here, the entry
  // first because it is reached through the item.
  while (QLayoutItem* item = flow->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const StorageSegment& segment : segments_) {
    auto* entry = new QWidget;
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* swatch = new QWidget;
    swatch->setFixedSize(9, 9);
    swatch->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(segment.colour.name()));
    row->addWidget(swatch, 0, Qt::AlignVCenter);
    auto* text = new ToneLabel(segment.legend, Tone::primary, window::TextStyle::caption);
    row->addWidget(text, 0, Qt::AlignVCenter);
    entry->setAccessibleName(segment.legend);
    flow->addWidget(entry);
  }
  line_->setText(line.value_or(QString()));
  line_->setVisible(line.has_value());
  // New entries may wrap to another number of rows, so the parent layout has to ask for the size
  // again.
  updateGeometry();
}

QStringList StorageBarView::legendTexts() const {
  QStringList texts;
  for (const auto& s : segments_) texts << s.legend;
  return texts;
}

std::vector<QRectF> StorageBarView::segmentRects() const { return track_->rects(); }

// `isVisibleTo(this)` lets the answer hold even while the bar itself isn't shown.
QString StorageBarView::line() const { return line_->isVisibleTo(this) ? line_->text() : QString(); }

LibraryStorageBar::LibraryStorageBar(QWidget* parent) : QWidget(parent), bar_(new StorageBarView(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(bar_);
}

void LibraryStorageBar::setParts(const std::vector<std::pair<QString, qint64>>& parts, std::optional<qint64> free) {
  // Summed here and not by `storageTotal`, whose minimum of 1 would make an empty library read as
  // 1 byte used.
  qint64 total = 0;
  for (const auto& part : parts) total = shell::saturatingAdd(total, part.second);
  bar_->setSegments(librarySegments(parts, storageColours()), storageUsedLine(total, free));
}

}  // namespace vesk::settings
