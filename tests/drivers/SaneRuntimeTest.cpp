// SANE's runtime against the C library's lazy set-up of thread exits. Backends end their
// reader threads with pthread_exit and cancel them asynchronously when a page ends. The first
// thread exit of a process loads the stack unwinder under the loader's lock; a reader
// cancelled in the middle of that dies holding the lock, and the next thread the program
// starts waits for ever. Starting the runtime must leave thread exits free of the loader.
#include "sane/SaneRuntime.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include "support/BuildTree.h"

namespace drivertests {
namespace {

void* ExitThroughPthreadExit(void* gate) {
  char byte = 0;
  while (read(*static_cast<int*>(gate), &byte, 1) < 0) {}
  pthread_exit(nullptr);
}

void* LoadHoldingLibrary(void*) { return dlopen(test_support::FixturePath("loader-hold/libtests_loader_hold.so").c_str(), RTLD_NOW | RTLD_LOCAL); }

// Runs in a fresh process (no thread there has exited before). Exits 0 when a thread could
// exit through pthread_exit while another thread kept the loader busy, 1 when it had to wait.
[[noreturn]] void ExitWhileTheLoaderIsBusy() {
  auto runtime = sanecommon::SaneRuntime::Acquire();
  if (runtime == nullptr) std::_Exit(2);
  int started[2], release[2], gate[2];
  if (pipe(started) != 0 || pipe(release) != 0 || pipe(gate) != 0) std::_Exit(3);
  // Thread creation takes loader locks too, so the exiting thread exists before the hold.
  pthread_t exiting{};
  if (pthread_create(&exiting, nullptr, &ExitThroughPthreadExit, &gate[0]) != 0) std::_Exit(4);
  const std::string fds = std::to_string(started[1]) + ":" + std::to_string(release[0]);
  setenv("SCANBENCH_TEST_LOADER_HOLD_FDS", fds.c_str(), 1);
  pthread_t loading{};
  if (pthread_create(&loading, nullptr, &LoadHoldingLibrary, nullptr) != 0) std::_Exit(5);
  char byte = 0;
  if (read(started[0], &byte, 1) != 1) std::_Exit(6);
  if (write(gate[1], &byte, 1) != 1) std::_Exit(7);
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 5;
  const bool exited = pthread_timedjoin_np(exiting, nullptr, &deadline) == 0;
  // Let the load finish either way so the process ends cleanly.
  if (write(release[1], &byte, 1) != 1) std::_Exit(8);
  void* library = nullptr;
  pthread_join(loading, &library);
  if (!exited) pthread_join(exiting, nullptr);
  if (library == nullptr) std::_Exit(9);
  runtime.reset();
  std::_Exit(exited ? 0 : 1);
}

TEST(SaneRuntimeTest, ThreadsOfABackendCanExitWhileTheLoaderIsBusy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process, as a program starts
  EXPECT_EXIT(ExitWhileTheLoaderIsBusy(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace drivertests
