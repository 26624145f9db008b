#pragma once

#include "vesk/library/appearance_settings.h"
#include "vesk/library/device_profile.h"
#include "vesk/preparation/page_bitmap.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

namespace vesk::appearance {

// The sample page's measures for one appearance, in reader pixels.
struct SampleMeasures {
  double typeSize = 0;
  double margin = 0;
  double footerReserve = 0;
  double lineHeight = 0;
  int lines = 0;  // whole lines of the text block
};
SampleMeasures sampleMeasures(double pageHeight, const library::AppearanceSettings& settings);

// The hairline footer's thickness in reader pixels: one reader pixel, never under one point.
double hairlineThickness(double scale);

// The sample's paragraphs with soft hyphens where the English patterns allow a break, since
// the text view doesn't hyphenate by itself.
QString hyphenated(const QString& text);

// The size in device pixels of a page drawn at `scale` on a screen of `displayScale`, each side
// rounded halves away from zero.
QSize devicePixelSize(const library::ReaderProfile& profile, double scale, double displayScale);
// Tells one rendering at one size from any other: the drawing's id, "-", width "x" height.
QString renderKey(const preparation::PageBitmap& bitmap, QSize pixels);

// One reader page as the e-ink panel shows it: the 1-bit page multiplied onto the panel's
// paper, snapped to device pixels; or, without a page, a sample composed from the appearance
// (when asked) or blank paper.
class EInkPage final : public QWidget {
  Q_OBJECT

 public:
  struct Content {
    library::ReaderProfile profile{*library::DeviceProfile::profile(QStringLiteral("x3")), std::nullopt, 0};
    library::AppearanceSettings settings;
    double scale = 1;  // points per reader pixel
    std::optional<preparation::PageBitmap> bitmap;
    std::optional<QString> description;
    QString pageInChapter = QStringLiteral("4 / 18");
    bool sample = false;
  };

  explicit EInkPage(Content content, QWidget* parent = nullptr);

  void setContent(Content content);
  const Content& content() const { return content_; }
  // The key of the screen image the page wants now; empty without a bitmap.
  QString currentKey() const;
  // The key of the screen image drawn; empty before the first.
  QString shownKey() const { return shown_ ? shown_->key : QString(); }
  // The page's size in points.
  QSizeF pageSize() const;

  QSize sizeHint() const override;

 signals:
  void imageShown();

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  struct Shown {
    QString key;
    QImage image;
  };
  void makeImage();
  void paintSample(QPainter& painter) const;

  Content content_;
  std::optional<Shown> shown_;
  QString pendingKey_;
};

}  // namespace vesk::appearance
