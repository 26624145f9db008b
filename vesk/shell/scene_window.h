#pragma once

#include <QMainWindow>
#include <QSize>
#include <QString>

class QUndoStack;

namespace vesk::shell {

class VeskApp;

// The fixed settings of one scene: its title, whether it has one window or any number, and
// its sizes in logical pixels (an empty size is unset).
struct SceneSpec {
  QString id;
  QString title;
  bool single = true;
  QSize minimum;
  QSize defaultSize;
  bool centred = false;  // placed in the middle of the screen when first shown

  static const SceneSpec* find(const QString& id);
};

// The frame of every window: its scene's content (or a placeholder), its own undo stack and,
// for the library windows, the menu bar.
class SceneWindow : public QMainWindow {
  Q_OBJECT
 public:
  SceneWindow(const SceneSpec& spec, VeskApp& app);

  const QString& sceneId() const { return sceneId_; }
  // The scene's content (or its placeholder), inside the window's scrolling frame.
  QWidget* content() const { return content_; }
  QUndoStack* undoStack() const { return undoStack_; }
  VeskApp& app() const { return app_; }
  // Takes the size the content asks for now, within the screen: for content whose size follows
  // what it shows (Settings follows its pane).
  void fitToContent();

 protected:
  // Tab and Shift+Tab go through the window's regions in reading order.
  bool focusNextPrevChild(bool next) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The scene's minimum, raised to what the content needs now, so nothing is squeezed
  // below its room to overlap its neighbour; on a screen smaller than that, the screen's room,
  // and the content scrolls.
  void fitMinimum();
  // What the window adds around its content: the menu bar.
  QSize chrome() const;

  QString sceneId_;
  QSize minimum_;
  QWidget* content_ = nullptr;
  VeskApp& app_;
  QUndoStack* undoStack_;
};

}  // namespace vesk::shell
