/*
 * Watches key events for the whole application and stops a repeat that came unflagged. A release
 * is remembered in released_; a shortcut override with the same key and time that runsOnce_ names
 * is taken and remembered in swallowed_, and the press that follows with that stamp is taken too.
 * The next release clears swallowed_.
 */
#include "vesk/shell/key_repeats.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

#include <utility>

namespace vesk::shell {

KeyRepeats::KeyRepeats(std::function<bool(QKeyCombination)> runsOnce, QObject* parent)
    : QObject(parent), runsOnce_(std::move(runsOnce)) {
  QCoreApplication::instance()->installEventFilter(this);
}

bool KeyRepeats::Stroke::is(const QKeyEvent& event) const {
  // A time of 0 matches nothing, so an empty Stroke, or events sent without a timestamp, can't
  // pass for a repeat.
  return at != 0 && key == event.key() && at == event.timestamp();
}

bool KeyRepeats::heldBack(const QKeyEvent& press) const {
  return !press.isAutoRepeat() && released_.is(press) && runsOnce_(press.keyCombination());
}

bool KeyRepeats::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyRelease: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (!key->isAutoRepeat()) released_ = {key->key(), key->timestamp()};
      swallowed_ = {};
      return false;
    }
    case QEvent::ShortcutOverride: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (!heldBack(*key)) return false;
      // Taken as the focus's own key, so no shortcut runs; the press itself then goes nowhere.
      key->accept();
      swallowed_ = {key->key(), key->timestamp()};
      return true;
    }
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (!swallowed_.is(*key)) return false;
      key->accept();
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace vesk::shell
