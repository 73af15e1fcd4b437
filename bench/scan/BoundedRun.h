// A program run by a benchmark, bounded in time: started with its output on /dev/null as the
// leader of a process group of its own, waited for, and killed with everything it started
// when it is still going at the limit (reported as a hang). Wall clock, processor time and
// peak resident set size of the child.
#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace benchrun {

struct RunTime {
  double wall = 0;
  double cpu = 0;
  long peakKilobytes = 0;  // the child's peak resident set size
  bool ok = false;
  bool hung = false;  // killed at the time limit
};

inline RunTime RunBounded(const std::vector<std::string>& arguments, std::chrono::seconds limit) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  RunTime time;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return time;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0) return time;
    if (std::chrono::steady_clock::now() - start > limit) {
      kill(-pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      time.hung = true;
      return time;
    }
    usleep(2000);
  }
  time.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  time.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  time.peakKilobytes = usage.ru_maxrss;
  time.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return time;
}

}  // namespace benchrun
