#pragma once

#include "vesk/library/book.h"
#include "vesk/shell/app_model.h"

#include <QWidget>

class QLabel;

namespace vesk::libraryviews {

// "Copies & Versions" of one book: its original files, the monitored file that follows it and
// where its prepared copies stand on each reader.
class CopiesTab final : public QWidget {
  Q_OBJECT
 public:
  CopiesTab(shell::AppModel& model, const library::Book& book, QWidget* parent = nullptr);
};

// A path that keeps its start and end and gives up its middle when it doesn't fit.
class PathLabel final : public QWidget {
  Q_OBJECT
 public:
  PathLabel(const QString& path, QWidget* parent = nullptr);
  QString path() const { return path_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QString path_;
  QLabel* label_;
};

}  // namespace vesk::libraryviews
