#include "vesk/shell/library_runs.h"

#include <utility>

namespace vesk::shell {

struct LibraryRuns::State {
  std::mutex mutex;
  bool stopped = false;
  std::list<preparation::CancelToken> tokens;  // of the runs under way
  std::vector<std::function<void()>> whenEnded;
};

struct LibraryRuns::Run::Entry {
  std::shared_ptr<State> state;
  std::list<preparation::CancelToken>::iterator at;
  preparation::CancelToken token;

  ~Entry() {
    std::vector<std::function<void()>> calls;
    {
      const std::lock_guard lock(state->mutex);
      state->tokens.erase(at);
      if (state->tokens.empty()) calls = std::exchange(state->whenEnded, {});
    }
    for (const auto& call : calls) call();
  }
};

const preparation::CancelToken& LibraryRuns::Run::token() const { return entry_->token; }

LibraryRuns::LibraryRuns() : state_(std::make_shared<State>()) {}

LibraryRuns::~LibraryRuns() = default;

LibraryRuns::Run LibraryRuns::begin() {
  auto entry = std::make_shared<Run::Entry>();
  entry->state = state_;
  {
    const std::lock_guard lock(state_->mutex);
    if (state_->stopped) entry->token.cancel();
    entry->at = state_->tokens.insert(state_->tokens.end(), entry->token);
  }
  Run run;
  run.entry_ = std::move(entry);
  return run;
}

void LibraryRuns::stop() {
  const std::lock_guard lock(state_->mutex);
  state_->stopped = true;
  for (const preparation::CancelToken& token : state_->tokens) token.cancel();
}

bool LibraryRuns::stopped() const {
  const std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

bool LibraryRuns::running() const {
  const std::lock_guard lock(state_->mutex);
  return !state_->tokens.empty();
}

void LibraryRuns::whenEnded(std::function<void()> ended) {
  {
    const std::lock_guard lock(state_->mutex);
    if (!state_->tokens.empty()) {
      state_->whenEnded.push_back(std::move(ended));
      return;
    }
  }
  ended();
}

}  // namespace vesk::shell
