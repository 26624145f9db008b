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

ScreenFit::ScreenFit(QObject* parent) : QObject(parent) { QCoreApplication::instance()->installEventFilter(this); }

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
  // Sent to a window before it is mapped, and before a dialog places itself over its parent.
  if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (!isFramedWindow(widget)) return false;
  if (widget->property(kFitted).toBool()) return false;
  widget->setProperty(kFitted, true);
  if (widget->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return false;
  const QWidget* parent = widget->parentWidget();
  QScreen* screen = parent ? parent->screen() : widget->screen();
  if (!screen) return false;
  // A window shown before has taught what the window manager draws; others frame alike.
  for (const QWidget* other : QApplication::topLevelWidgets())
    if (other != widget && other->isVisible() && isFramedWindow(other))
      if (const QMargins seen = frameOf(other); !seen.isNull()) frame_ = seen;
  const QMargins frame = frame_.isNull() ? assumedFrame : frame_;
  const QRect fitted = fitOnScreen(QRect(widget->pos(), widget->size()), widget->testAttribute(Qt::WA_Moved), widget->minimumSize(),
                                   screen->availableGeometry(), frame);
  if (fitted.size() != widget->size()) widget->resize(fitted.size());
  if (fitted.topLeft() != widget->pos()) widget->move(fitted.topLeft());
  return false;
}

}  // namespace vesk::shell
