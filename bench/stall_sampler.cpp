#include "stall_sampler.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace vesk::bench {

namespace {

constexpr int kDepth = 48;
void* frames[kDepth];
std::atomic<int> depth{-1};
std::mutex asking;  // one question at a time

void answer(int) {
  const int found = backtrace(frames, kDepth);
  depth.store(found, std::memory_order_release);
}

std::string named(void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return "?";
  std::string library = info.dli_fname;
  library = library.substr(library.find_last_of('/') + 1);
  if (!info.dli_sname) return "? (" + library + ")";
  int status = 0;
  char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  std::string name = status == 0 && plain ? plain : info.dli_sname;
  std::free(plain);
  if (name.size() > 160) name = name.substr(0, 160) + "…";
  return name + " (" + library + ")";
}

}  // namespace

StallSampler::StallSampler() : thread_(pthread_self()) {
  struct sigaction action {};
  action.sa_handler = answer;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPROF, &action, nullptr);
  void* warm[1];
  backtrace(warm, 1);  // loads the unwinder now, not inside the handler
}

StallSampler::~StallSampler() { signal(SIGPROF, SIG_IGN); }

std::vector<std::string> StallSampler::sample() const {
  const std::lock_guard lock(asking);
  depth.store(-1);
  if (pthread_kill(thread_, SIGPROF) != 0) return {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  int found = -1;
  while ((found = depth.load(std::memory_order_acquire)) < 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  std::vector<std::string> stack;
  // The first two frames are the handler and the signal's return.
  for (int i = 2; i < found; ++i) stack.push_back(named(frames[i]));
  return stack;
}

}  // namespace vesk::bench
