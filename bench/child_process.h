#pragma once
// A benchmark's child process, run to its end: its CPU time and peak memory as the kernel
// counted them, and what it printed.

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace vesk::bench {

struct ChildRun {
  double cpu = 0;          // user and system seconds
  double peakMegabytes = 0;  // its largest resident size
  std::string output;
};

// Runs `command` in `folder`; none when it could not be started or did not exit with 0.
// `core`: the one core it is pinned to, or -1.
inline std::optional<ChildRun> runChild(const std::vector<std::string>& command, const std::filesystem::path& folder,
                                        int core = -1) {
  std::vector<char*> arguments;
  for (const std::string& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  // The child takes the parent's affinity at its start: narrowed around the spawn.
  cpu_set_t before;
  const bool pin = core >= 0 && sched_getaffinity(0, sizeof(before), &before) == 0;
  if (pin) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    sched_setaffinity(0, sizeof(one), &one);
  }
  pid_t child = 0;
  const int spawned = posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  if (pin) sched_setaffinity(0, sizeof(before), &before);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  ChildRun run;
  char buffer[256];
  for (ssize_t n; spawned == 0 && (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, n);
  close(pipeEnds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  const auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  run.cpu = cpu(usage.ru_utime) + cpu(usage.ru_stime);
  run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return run;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace vesk::bench
