#pragma once

#include <QObject>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vesk::links {

// One dedicated thread that runs work items one at a time in the order they were
// queued; a link's blocking system calls all run on its own queue.
class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue();  // runs what is queued, then ends the thread
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(std::function<void()> work);

  // Awaitable: runs `work` on the queue and resumes the awaiting coroutine on its own
  // thread's event loop with the result. The work and its result live in a block the queue's
  // item shares, not in the awaiting coroutine's frame.
  template <typename T>
  class Call {
   public:
    Call(SerialQueue& queue, std::function<T()> work)
        : queue_(queue), state_(std::make_shared<State>(std::move(work))) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
      QObject* resumer = resumerForThisThread();
      queue_.post([state = state_, awaiting, resumer] {
        state->result = state->work();
        QMetaObject::invokeMethod(
            resumer, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
      });
    }
    T await_resume() { return std::move(state_->result); }

   private:
    struct State {
      explicit State(std::function<T()> w) : work(std::move(w)) {}
      std::function<T()> work;
      T result{};
    };
    SerialQueue& queue_;
    std::shared_ptr<State> state_;
  };

  template <typename Work>
  auto run(Work work) {
    using T = decltype(work());
    return Call<T>(*this, std::move(work));
  }

 private:
  static QObject* resumerForThisThread();
  void loop();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> work_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vesk::links
