#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace vesk {

// Brings the signals that end a process to the object's thread: SIGTERM, which a desktop's
// logout and a shutdown send, SIGINT from a terminal's Ctrl+C and SIGHUP from a terminal that
// closes. While it lives they no longer end the process by themselves; whoever listens quits.
// The handler only writes the signal's number to a pipe, which is all a handler may safely do.
// One at a time per process.
class TerminationSignal : public QObject {
  Q_OBJECT
 public:
  explicit TerminationSignal(QObject* parent = nullptr);
  // Gives the signals back their earlier handling.
  ~TerminationSignal() override;

  TerminationSignal(const TerminationSignal&) = delete;
  TerminationSignal& operator=(const TerminationSignal&) = delete;

 signals:
  void received(int signal);

 private:
  void readPipe();

  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace vesk
