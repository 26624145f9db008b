#pragma once

#include "vesk/database/database_error.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace vesk {

class DatabaseConnection;

// The handle of one observation started by `DatabasePool::observe`; the
// observation stops when the handle is destroyed or `stop` is called.
class DatabaseObservation {
 public:
  // Reads on a reader connection and answers the delivery to run on the
  // context's thread.
  using Fetch = std::function<std::function<void()>(DatabaseConnection&)>;

  struct State {
    Fetch fetch;
    std::function<void(const DatabaseError&)> onError;
    QPointer<QObject> context;
    std::mutex mutex;
    bool fetching = false;
    bool dirty = false;
    bool stopped = false;
    bool regionKnown = false;
    std::set<QString> region;  // the tables the last fetch read
  };

  DatabaseObservation() = default;
  explicit DatabaseObservation(std::shared_ptr<State> state) : state_(std::move(state)) {}
  DatabaseObservation(DatabaseObservation&&) noexcept = default;
  DatabaseObservation& operator=(DatabaseObservation&& other) noexcept {
    stop();
    state_ = std::move(other.state_);
    return *this;
  }
  ~DatabaseObservation() { stop(); }

  void stop() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vesk
