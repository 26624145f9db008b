#pragma once

#include <QObject>

namespace vesk::shell {

class AppModel;

// Holds the application's quit until the library has closed. Once the windows are gone, the quit
// waits while the notes are saved, the library's runs stop and end, and the catalog's revision
// and log run on a worker, the event loop going on meanwhile; then the loop ends. A quit that
// ends the loop some other way closes the library as it ends, the same way.
class QuitGate : public QObject {
  Q_OBJECT
 public:
  // Lives as long as the model it closes.
  explicit QuitGate(AppModel& model);

  bool closed() const { return state_ == State::closed; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class State { open, closing, closed };
  AppModel& model_;
  State state_ = State::open;
};

}  // namespace vesk::shell
