#include "vesk/shell/quit_gate.h"

#include "vesk/shell/app_model.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace vesk::shell {

namespace {

void closeEveryWindow() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::closeAllWindows();
}

bool aWindowShows() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  for (const QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->isWindow() && top->windowType() != Qt::ToolTip && top->windowType() != Qt::Popup)
      return true;
  return false;
}

}  // namespace

QuitGate::QuitGate(AppModel& model) : QObject(&model), model_(model) {
  QCoreApplication::instance()->installEventFilter(this);
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    qtQuitOnLastWindow_ = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(gui, &QGuiApplication::lastWindowClosed, this, [this] {
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (!aWindowShows()) quit();
          },
          Qt::QueuedConnection);
    });
  }
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
    if (state_ == State::closed) return;
    state_ = State::closed;
    // Notes typed in the last moments, or kept after a failed write, are saved before the end.
    model_.savePendingNotes();
    model_.closeLibrary();
  });
}

QuitGate::~QuitGate() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QGuiApplication::setQuitOnLastWindowClosed(qtQuitOnLastWindow_);
}

void QuitGate::quit() {
  if (state_ != State::open) return;
  state_ = State::closing;
  model_.setQuitting(true);
  // Qt stops at the first window that refuses, and forgets the quit: the gate doesn't. Closing
  // the library stops the work that holds a window where it safely can; the windows left close
  // once it has closed.
  closeEveryWindow();
  model_.savePendingNotes();
  QPointer<QuitGate> self(this);
  model_.closeLibrary([self] {
    if (!self) return;
    self->state_ = State::closed;
    closeEveryWindow();
    QCoreApplication::exit(0);
  });
}

bool QuitGate::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Quit || watched != QCoreApplication::instance()) return false;
  if (state_ == State::closed) return false;
  // Whoever asks (QCoreApplication::quit(), the desktop), the gate carries the quit out; Qt's
  // own handling would give up at a window that refuses to close.
  quit();
  return true;
}

}  // namespace vesk::shell
