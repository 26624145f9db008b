#pragma once

#include "vesk/readerviews/reader_view_texts.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace vesk::readerviews {

// One step of a running sync: its marker and connecting bar, label, detail and, while books
// are copied, a progress bar. Set in place as the sync moves on.
class StepRow final : public QWidget {
  Q_OBJECT
 public:
  explicit StepRow(QWidget* parent = nullptr);
  void set(const StepRowData& data);

  const StepRowData& data() const { return data_; }
  QLabel* label() const { return label_; }
  QLabel* detail() const { return detail_; }
  QProgressBar* progress() const { return progress_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  StepRowData data_;
  QLabel* label_;
  QLabel* detail_;
  QProgressBar* progress_;
};

}  // namespace vesk::readerviews
