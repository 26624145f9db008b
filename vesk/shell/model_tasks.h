#pragma once

#include "vesk/core/clock.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace vesk::shell {

// Stops one of the model's background tasks. The task looks at it after every pause and
// await; a cancelled pause resumes at once.
class TaskToken {
 public:
  TaskToken() : state_(std::make_shared<State>()) {}
  void cancel() const;
  bool isCancelled() const { return state_->cancelled; }

 private:
  friend QCoro::Task<bool> pause(std::shared_ptr<Clock> clock, std::chrono::milliseconds delay,
                                 TaskToken token);
  struct State {
    bool cancelled = false;
    std::function<void()> wake;  // ends the pause under way
  };
  std::shared_ptr<State> state_;
};

// Waits `delay` on the clock; false when the token was cancelled before or meanwhile.
QCoro::Task<bool> pause(std::shared_ptr<Clock> clock, std::chrono::milliseconds delay,
                        TaskToken token);

// The model's background tasks by name. Storing a task replaces the entry without
// cancelling what was there; whoever must end a predecessor cancels it first.
class ModelTasks {
 public:
  void store(const QString& name, TaskToken token) { tasks_.insert(name, std::move(token)); }
  void cancel(const QString& name) const;
  // Cancels every task and empties the table.
  void cancelAll();
  // Drops the entry without cancelling its task.
  void remove(const QString& name) { tasks_.remove(name); }
  bool contains(const QString& name) const { return tasks_.contains(name); }
  qsizetype size() const { return tasks_.size(); }

 private:
  QHash<QString, TaskToken> tasks_;
};

}  // namespace vesk::shell
