#include "vesk/shell/screen_fit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace vesk::shell {
namespace {

const char* const kFitted = "veskScreenFitted";
const char* const kPlacing = "veskScreenPlacing";  // shown, not yet framed by the window manager

bool isFramedWindow(const QWidget* widget) {
  if (!widget->isWindow()) return false;
  switch (widget->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
      return false;
    default:
      return !widget->windowFlags().testFlag(Qt::FramelessWindowHint);
  }
}

// What the window manager draws around a shown window; nothing before it is mapped.
QMargins frameOf(const QWidget* window) {
  const QRect inner = window->geometry(), outer = window->frameGeometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

QScreen* screenOf(const QWidget* window) {
  const QWidget* parent = window->parentWidget();
  return parent ? parent->screen() : window->screen();
}

}  // namespace

QRect fitOnScreen(const QRect& wanted, bool placed, const QSize& minimum, const QRect& available, const QMargins& frame) {
  const QSize framing(frame.left() + frame.right(), frame.top() + frame.bottom());
  const QSize size = wanted.size().boundedTo(available.size() - framing).expandedTo(minimum);
  QRect fitted(wanted.topLeft(), size);
  if (!placed) return fitted;
  // The frame goes no further right or down than leaves it on the area, and no further left
  // or up than the area's own corner.
  const QSize outer = size + framing;
  fitted.moveTo(std::max(std::min(wanted.x(), available.right() + 1 - outer.width()), available.left()),
                std::max(std::min(wanted.y(), available.bottom() + 1 - outer.height()), available.top()));
  return fitted;
}

QRect placeOver(const QRect& parentFrame, const QSize& size, const QSize& minimum, const QRect& available,
                const QMargins& frame) {
  const QSize fitted = fitOnScreen(QRect(QPoint(), size), false, minimum, available, frame).size();
  const QSize outer(fitted.width() + frame.left() + frame.right(), fitted.height() + frame.top() + frame.bottom());
  const QPoint centred(parentFrame.x() + (parentFrame.width() - outer.width()) / 2,
                       parentFrame.y() + (parentFrame.height() - outer.height()) / 2);
  const QRect placed = fitOnScreen(QRect(centred, fitted), true, minimum, available, frame);
  return placed.translated(frame.left(), frame.top());
}

QSize roomOnScreen(const QWidget* window) {
  const QScreen* screen = screenOf(window);
  if (!screen) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  QMargins frame = frameOf(window);
  if (frame.isNull()) frame = ScreenFit::assumedFrame;
  return screen->availableGeometry().size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
}

void keepOnScreen(QWidget* window) {
  if (!window || !window->isWindow() || !window->isVisible() ||
      (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
    return;
  const QScreen* screen = screenOf(window);
  if (!screen) return;
  QMargins frame = frameOf(window);
  if (frame.isNull()) frame = ScreenFit::assumedFrame;
  const QRect now(window->pos(), window->size());
  const QRect fitted = fitOnScreen(now, true, window->minimumSize(), screen->availableGeometry(), frame);
  if (fitted.topLeft() != now.topLeft()) window->move(fitted.topLeft());
}

ScreenFit::ScreenFit(QObject* parent) : QObject(parent) { QCoreApplication::instance()->installEventFilter(this); }

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type != QEvent::Show && type != QEvent::Move) || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (!widget->isWindow()) return false;
  if (type == QEvent::Move) {
    if (widget->property(kPlacing).toBool()) settle(widget);
    return false;
  }
  // Shown: sent before the window is mapped, and before a dialog places itself over its parent.
  if (!isFramedWindow(widget) || widget->property(kFitted).toBool()) return false;
  widget->setProperty(kFitted, true);
  if (widget->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return false;
  QScreen* screen = screenOf(widget);
  if (!screen) return false;
  // A window shown before has taught what the window manager draws; others frame alike.
  for (const QWidget* other : QApplication::topLevelWidgets())
    if (other != widget && other->isVisible() && isFramedWindow(other))
      if (const QMargins seen = frameOf(other); !seen.isNull()) frame_ = seen;
  const QMargins frame = frame_.isNull() ? assumedFrame : frame_;
  widget->setProperty(kPlacing, true);
  // A sheet or dialog over a shown window is placed here rather than by QDialog, which centres
  // it by its own geometry while its frame is still unknown and so puts the title bar above the
  // screen's top when the sheet is tall.
  const QWidget* over = widget->parentWidget() ? widget->parentWidget()->window() : nullptr;
  if (over && over->isVisible() && !widget->testAttribute(Qt::WA_Moved)) {
    widget->setGeometry(placeOver(over->frameGeometry(), widget->size(), widget->minimumSize(),
                                  screen->availableGeometry(), frame));
    return false;
  }
  const QRect fitted = fitOnScreen(QRect(widget->pos(), widget->size()), widget->testAttribute(Qt::WA_Moved),
                                   widget->minimumSize(), screen->availableGeometry(), frame);
  if (fitted.size() != widget->size()) widget->resize(fitted.size());
  if (fitted.topLeft() != widget->pos()) widget->move(fitted.topLeft());
  return false;
}

void ScreenFit::settle(QWidget* widget) {
  // The window manager has framed and placed the window: with its real frame, it comes wholly
  // onto the screen if it was put partly off it (a window centred by its height alone has its
  // title bar pushing its foot off the bottom). Once: a later move is the person's.
  const QMargins frame = frameOf(widget);
  if (frame.isNull()) return;
  widget->setProperty(kPlacing, false);
  frame_ = frame;
  QScreen* screen = screenOf(widget);
  if (!screen || (widget->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
  const QRect now(widget->pos(), widget->size());
  const QRect fitted = fitOnScreen(now, true, widget->minimumSize(), screen->availableGeometry(), frame);
  if (fitted.size() != now.size()) widget->resize(fitted.size());
  if (fitted.topLeft() != now.topLeft()) widget->move(fitted.topLeft());
}

}  // namespace vesk::shell
