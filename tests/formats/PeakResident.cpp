/*
 * Runs a piece of work in a forked child and learns through a pipe whether the work returned true
 * and how far the child's peak resident size rose above its size just before the work. The child
 * resets its high-water mark, reads VmRSS, runs the work, reads VmHWM and writes both results as
 * two int64 values. The parent reads them and then reaps the child.
 */
#include "formats/PeakResident.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A field of /proc/self/status in bytes (the kernel gives kB), or -1.
std::int64_t StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  // The character after the name must be the colon, so one field cannot match another whose name
  // it only begins; for "VmRSS:   1234 kB", stoll skips the spaces, stops at " kB", and 1234 times
  // 1024 gives 1263616.
  while (std::getline(status, line))
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
      return std::stoll(line.substr(length + 1)) * 1024;
  return -1;
}

}  // namespace

ChildOutcome RunInChildMeasuringPeak(const std::function<bool()>& work) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    // Start the high-water mark from here, not from whatever the test process reached before.
    if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", clear);
      std::fclose(clear);
    }
    const std::int64_t before = StatusBytes("VmRSS");
    const bool result = work();
    const std::int64_t peak = StatusBytes("VmHWM");
    const std::int64_t message[2] = {result ? 1 : 0, peak - before};
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], message, sizeof message);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  ChildOutcome outcome;
  std::int64_t message[2] = {0, 0};
  // The parent closed its own write end first, so a child that dies without writing makes this
  // read return 0 instead of blocking, and ran stays false; only a full 16-byte message counts.
  if (child > 0 && ::read(pipeEnds[0], message, sizeof message) == static_cast<ssize_t>(sizeof message)) {
    outcome.ran = true;
    outcome.result = message[0] != 0;
    outcome.peakGrowthBytes = message[1];
  }
  ::close(pipeEnds[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return outcome;
}
