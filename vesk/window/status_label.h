#pragma once

#include "vesk/window/status_glyph.h"

#include <QWidget>

class QLabel;

namespace vesk::window {

// A glyph and its text, 6 apart and centred; attention reads in `rust`, everything else in
// the surrounding colour. Read by accessibility as the text alone.
class StatusLabel final : public QWidget {
  Q_OBJECT
 public:
  StatusLabel(CopyStatus status, const QString& text, double glyphSize, std::optional<double> progress = std::nullopt,
              QWidget* parent = nullptr);

  void set(CopyStatus status, const QString& text, std::optional<double> progress = std::nullopt);
  // One line cut with an ellipsis instead of wrapping.
  void setOneLine(bool oneLine);

  QString text() const { return text_; }
  StatusGlyph* glyph() const { return glyph_; }
  QLabel* label() const { return label_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();

  CopyStatus status_;
  QString text_;
  bool oneLine_ = false;
  StatusGlyph* glyph_;
  QLabel* label_;
};

}  // namespace vesk::window
