#include "vesk/shell/quit_gate.h"

#include "vesk/shell/app_model.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

namespace vesk::shell {

QuitGate::QuitGate(AppModel& model) : QObject(&model), model_(model) {
  QCoreApplication::instance()->installEventFilter(this);
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
    if (state_ == State::closed) return;
    state_ = State::closed;
    // Notes typed in the last moments, or kept after a failed write, are saved before the end.
    model_.savePendingNotes();
    model_.closeLibrary();
  });
}

bool QuitGate::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Quit || watched != QCoreApplication::instance()) return false;
  if (state_ == State::closed) return false;
  if (state_ == State::closing) return true;
  // With a window still open, Qt closes it first and may be refused: the library stays open
  // until the loop really ends.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    for (const QWindow* window : QGuiApplication::topLevelWindows())
      if (window->isVisible()) return false;
  state_ = State::closing;
  model_.savePendingNotes();
  QPointer<QuitGate> self(this);
  model_.closeLibrary([self] {
    if (!self) return;
    self->state_ = State::closed;
    QCoreApplication::exit(0);
  });
  return true;
}

}  // namespace vesk::shell
