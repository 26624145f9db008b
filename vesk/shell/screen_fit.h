#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace vesk::shell {

// A window's first frame on a screen: no larger than the screen's free area less the frame the
// window manager draws around it, never below the window's minimum (that one is the window's
// own promise), and, when it has a place of its own, moved wholly onto that area.
// In `wanted` and the result, the corner is the frame's (as QWidget::pos) and the size the
// window's own; `placed` says whether the place counts (one that isn't placed is left where the
// window manager puts it).
QRect fitOnScreen(const QRect& wanted, bool placed, const QSize& minimum, const QRect& available, const QMargins& frame);

// Where a sheet or dialog opens over its window: its frame centred on the window's frame, then
// fitted as above so the frame (title bar included) lies wholly on the free area. The result is
// the sheet's own geometry, inside its frame, as QWidget::setGeometry takes it: placing it so
// needn't wait for the window manager to tell the frame, which a window not yet mapped hasn't.
QRect placeOver(const QRect& parentFrame, const QSize& size, const QSize& minimum, const QRect& available,
                const QMargins& frame);

// The most a window's own size may be on its screen: the free area less the frame around it (the
// one seen once it is shown, else the frame assumed).
QSize roomOnScreen(const QWidget* window);

// A shown window that has changed its own size (a sheet grown for what its next step says) is
// moved, as little as it takes, so that its frame lies wholly on its screen's free area again.
void keepOnScreen(QWidget* window);

// Fits every top-level window of the application to its screen the first time it is shown (the
// main windows, Reading Appearance, Settings, Activity, the installer, sheets and message boxes
// alike), and once more when the window manager has framed and placed it. A window the person
// resized or moved afterwards keeps what they chose.
class ScreenFit : public QObject {
  Q_OBJECT
 public:
  explicit ScreenFit(QObject* parent);

  // The frame around a window before it is first mapped, when none is known yet: enough for a
  // title bar and borders of the common window managers.
  static constexpr QMargins assumedFrame{4, 36, 4, 4};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void settle(QWidget* window);

  QMargins frame_;  // the frame last seen around a shown window
};

}  // namespace vesk::shell
