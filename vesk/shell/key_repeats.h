#pragma once

#include <QKeyCombination>
#include <QObject>

#include <functional>

class QKeyEvent;

namespace vesk::shell {

// Keeps a held key from running again a command that runs once a press. A held key repeats
// its press; Qt flags a repeat only when the desktop's next press already waits right behind
// the release, and while windows open and paint, many don't: they come as a release and a
// press of the same key at the very same moment, which no person's fingers make. Such a press
// runs no command that `runsOnce` names, and goes nowhere.
class KeyRepeats : public QObject {
  Q_OBJECT
 public:
  // Watches every key of the application.
  KeyRepeats(std::function<bool(QKeyCombination)> runsOnce, QObject* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Stroke {
    int key = 0;
    quint64 at = 0;
    bool is(const QKeyEvent& event) const;
  };
  bool heldBack(const QKeyEvent& press) const;

  std::function<bool(QKeyCombination)> runsOnce_;
  Stroke released_;
  Stroke swallowed_;
};

}  // namespace vesk::shell
