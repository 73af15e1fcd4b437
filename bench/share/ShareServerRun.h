// The built share server as a child process of a benchmark, on a free loopback port: its base
// URLs as it prints them, its peak resident set size while it runs, stopped when destroyed.
#pragma once

#include "support/BuildTree.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchshare {

class ShareServerRun {
 public:
  // Waits up to `wait` until `urls` base URLs were printed (SANE's devices come later).
  ShareServerRun(const std::vector<std::string>& arguments, std::size_t urls, std::chrono::seconds wait) {
    const auto program = std::filesystem::path(test_support::ScanProgram()).parent_path() / "scanbench-share";
    std::vector<std::string> args{program.string(), "--port", "0"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return;
    fPid = fork();
    if (fPid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    fOut = out[0];
    std::string pending;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (fUrls.size() < urls && std::chrono::steady_clock::now() < deadline) {
      pollfd poller{fOut, POLLIN, 0};
      if (poll(&poller, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t got = read(fOut, buffer, sizeof buffer);
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        if (end > 0) fUrls.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
  }
  ~ShareServerRun() {
    if (fPid > 0) {
      kill(fPid, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && waitpid(fPid, &status, WNOHANG) != fPid; ++i) usleep(50000);
      if (waitpid(fPid, &status, WNOHANG) == 0) {
        kill(fPid, SIGKILL);
        waitpid(fPid, &status, 0);
      }
    }
    if (fOut >= 0) close(fOut);
  }
  ShareServerRun(const ShareServerRun&) = delete;
  ShareServerRun& operator=(const ShareServerRun&) = delete;

  const std::vector<std::string>& Urls() const { return fUrls; }
  // "VmHWM" of the running server, in KiB; 0 when it cannot be read.
  long PeakKilobytes() const { return StatusField("VmHWM:"); }
  long ResidentKilobytes() const { return StatusField("VmRSS:"); }

 private:
  long StatusField(const std::string& name) const {
    std::ifstream status("/proc/" + std::to_string(fPid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
      if (key == name && status >> value) return value;
      status.ignore(1 << 16, '\n');
    }
    return 0;
  }

  int fPid = -1;
  int fOut = -1;
  std::vector<std::string> fUrls;
};

}  // namespace benchshare
