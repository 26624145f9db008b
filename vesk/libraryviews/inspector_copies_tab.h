#pragma once

#include "vesk/library/book.h"
#include "vesk/shell/app_model.h"

#include <QPlainTextEdit>
#include <QWidget>

namespace vesk::libraryviews {

// "Copies & Versions" of one book: its original files, the monitored file that follows it and
// where its prepared copies stand on each reader.
class CopiesTab final : public QWidget {
  Q_OBJECT
 public:
  CopiesTab(shell::AppModel& model, const library::Book& book, QWidget* parent = nullptr);
};

// A path on at most two lines, broken anywhere; when it needs more, its middle gives way to
// an ellipsis. It can be selected and copied.
class PathLabel final : public QPlainTextEdit {
  Q_OBJECT
 public:
  PathLabel(const QString& path, QWidget* parent = nullptr);
  QString path() const { return path_; }
  // What is shown at this width: the path, or its start and end around "…".
  QString shownText(int width) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int lines(const QString& text, int width) const;

  QString path_;
};

}  // namespace vesk::libraryviews
