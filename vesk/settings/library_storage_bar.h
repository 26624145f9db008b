#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QLabel;

namespace vesk::settings {

// One part of a storage bar: its legend text, its share of the bar's width and its colour.
struct StorageSegment {
  QString legend;
  double fraction = 0;
  QColor colour;
};

// The segments' widths in a bar `width` wide: each its share, never under 3.
std::vector<double> storageSegmentWidths(const std::vector<double>& fractions, double width);
// The parts' byte sum, held at the largest value instead of wrapping; at least 1.
qint64 storageTotal(const std::vector<std::pair<QString, qint64>>& parts);
// The label, its bytes, and " · can be made again" for the reader copies.
QString storageLegend(const QString& label, qint64 bytes);
// "… used, with … free."; none when the free room can't be read.
std::optional<QString> storageUsedLine(qint64 total, std::optional<qint64> free);
// Ink, #6D9585, #B9A27A, rust glyph: the parts take them in turn.
std::vector<QColor> storageColours();
// The segments of `parts`, the i-th in colour i modulo the colours' count.
std::vector<StorageSegment> librarySegments(const std::vector<std::pair<QString, qint64>>& parts,
                                            const std::vector<QColor>& colours);
// The free room for important use on the volume of the home folder; none when unknown.
std::optional<qint64> homeFreeBytes();

// A proportional bar on a `line` track, a wrapping legend and an optional line below.
class StorageBarView final : public QWidget {
  Q_OBJECT
 public:
  explicit StorageBarView(QWidget* parent = nullptr);
  void setSegments(std::vector<StorageSegment> segments, const std::optional<QString>& line);
  const std::vector<StorageSegment>& segments() const { return segments_; }
  QStringList legendTexts() const;
  // The bar's segment rectangles as last laid out.
  std::vector<QRectF> segmentRects() const;
  QString line() const;

 private:
  class Track;
  Track* track_;
  QWidget* legend_;
  QLabel* line_;
  std::vector<StorageSegment> segments_;
};

// The library's storage: the model's four parts, their legend and the free room of home.
class LibraryStorageBar final : public QWidget {
  Q_OBJECT
 public:
  explicit LibraryStorageBar(QWidget* parent = nullptr);
  void setParts(const std::vector<std::pair<QString, qint64>>& parts, std::optional<qint64> free = homeFreeBytes());
  StorageBarView* bar() const { return bar_; }

 private:
  StorageBarView* bar_;
};

}  // namespace vesk::settings
