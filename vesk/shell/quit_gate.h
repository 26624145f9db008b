#pragma once

#include <QObject>

namespace vesk::shell {

class AppModel;

// Carries out every quit asked of the application: Quit vesk, the signals that end a process,
// a desktop ending its session, the last window closed. The windows close first; then, the
// event loop going on, the notes are saved, the library's runs stop and end, and the catalog's
// revision and log run on a worker; then the loop ends. A window that can't close yet (a
// restore being applied) stays, saying that vesk quits, until the library's runs have stopped.
// A quit that ends the loop some other way closes the library as it ends, the same way.
//
// The last window closed quits only if no window shows by the time that is looked at: one asked
// for meanwhile keeps vesk open (Qt's own quit at the last window would close it).
class QuitGate : public QObject {
  Q_OBJECT
 public:
  // Lives as long as the model it closes.
  explicit QuitGate(AppModel& model);
  ~QuitGate() override;

  // Asks for the quit; asked again while it is carried out, changes nothing.
  void quit();
  bool closed() const { return state_ == State::closed; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class State { open, closing, closed };
  AppModel& model_;
  State state_ = State::open;
  bool qtQuitOnLastWindow_ = true;
};

}  // namespace vesk::shell
