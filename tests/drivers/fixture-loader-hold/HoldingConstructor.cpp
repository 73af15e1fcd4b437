// A library whose constructor keeps the loader busy on demand: while it runs, the dynamic
// loader holds its lock, so anything in the process that needs the loader waits. The test
// names two pipe descriptors in the environment: the constructor writes one byte to the first
// when it has started and returns once a byte arrives on the second.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void HoldTheLoader() {
  const char* fds = std::getenv("SCANBENCH_TEST_LOADER_HOLD_FDS");
  int started = -1, release = -1;
  if (fds == nullptr || std::sscanf(fds, "%d:%d", &started, &release) != 2) return;
  const char byte = 1;
  if (write(started, &byte, 1) != 1) return;
  char answer = 0;
  while (read(release, &answer, 1) < 0) {}
}

}  // namespace
