#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QWidget>

#include <functional>

class QMimeData;

namespace vesk::window {

// The dashed "Add to Your Library" overlay shown while files hover over a drop target.
// It covers its parent, inset 10, and lets every click through.
class DropHighlight final : public QWidget {
  Q_OBJECT
 public:
  explicit DropHighlight(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The local files and folders of a drag, in the order it carries them.
QList<QUrl> droppedFiles(const QMimeData* mime);

// Makes `target` take dropped files: while a drag of files hovers and `accepts()` says yes,
// the highlight shows and a drop hands the files over. While it says no, nothing is
// highlighted, the drop isn't taken (the source keeps it as not done) and `refused` fires.
class FileDropTarget final : public QObject {
  Q_OBJECT
 public:
  FileDropTarget(QWidget* target, std::function<bool()> accepts);

  bool targeted() const { return targeted_; }

 signals:
  void dropped(const QList<QUrl>& files);
  void refused(const QList<QUrl>& files);
  void targetedChanged(bool targeted);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setTargeted(bool targeted);

  QWidget* target_;
  std::function<bool()> accepts_;
  DropHighlight* highlight_;
  bool targeted_ = false;
};

}  // namespace vesk::window
