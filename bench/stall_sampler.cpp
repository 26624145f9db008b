#include "stall_sampler.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <cxxabi.h>
#include <dlfcn.h>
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
std::atomic<int> depth{0};
// The question being asked and the last one answered: a handler that runs after its asker gave
// up answers the next question, never writes into frames being read.
std::atomic<unsigned> asked{0};
std::atomic<unsigned> answered{0};
std::mutex asking;  // one question at a time

// Only async-signal-safe work: a local unwind from the interrupted context into a static array.
void answer(int, siginfo_t*, void* context) {
  const unsigned question = asked.load(std::memory_order_acquire);
  if (answered.load(std::memory_order_relaxed) == question) return;
  unw_cursor_t cursor;
  int found = 0;
  if (unw_init_local2(&cursor, static_cast<unw_context_t*>(context), UNW_INIT_SIGNAL_FRAME) == 0) {
    do {
      unw_word_t pc = 0;
      if (unw_get_reg(&cursor, UNW_REG_IP, &pc) != 0 || pc == 0) break;
      frames[found++] = reinterpret_cast<void*>(pc);
    } while (found < kDepth && unw_step(&cursor) > 0);
  }
  depth.store(found, std::memory_order_relaxed);
  answered.store(question, std::memory_order_release);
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
  // Caches kept per thread: the global cache takes a lock, which a handler mustn't.
  unw_set_caching_policy(unw_local_addr_space, UNW_CACHE_PER_THREAD);
  struct sigaction action {};
  action.sa_sigaction = answer;
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPROF, &action, nullptr);
}

StallSampler::~StallSampler() { signal(SIGPROF, SIG_IGN); }

std::vector<std::string> StallSampler::sample() const {
  const std::lock_guard lock(asking);
  const unsigned question = asked.load() + 1;
  asked.store(question, std::memory_order_release);
  if (pthread_kill(thread_, SIGPROF) != 0) return {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (answered.load(std::memory_order_acquire) != question) {
    if (std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  std::vector<std::string> stack;
  const int found = depth.load(std::memory_order_relaxed);
  for (int i = 0; i < found; ++i) stack.push_back(named(frames[i]));
  return stack;
}

}  // namespace vesk::bench
