// How long the window program takes from exec until its source list is filled, while SANE's
// device search (the tests' own backend, made slow) runs in the background. The baseline, in
// the same run, is a bare Qt window from exec until it has been shown. Each start is a fresh
// process of this program; the median of 10 of each is printed, with their ratio.
// Run it on a display (xvfb-run -a -s "-screen 0 1280x1024x24" bench_app_WindowStartBench).
#include "app/MainForm.h"
#include "app/ScanBenchProgram.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kStarts = 10;

long long NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

[[noreturn]] void Report() {
  std::printf("%lld\n", NowNs());
  std::fflush(stdout);
  std::_Exit(0);
}

// The program as main() builds it; done when the list has its first entry.
int RunWindow(int argc, char** argv) {
  QApplication application(argc, argv);
  TScanBenchProgram program;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&program] {
    if (program.MainForm().ComboBox1->count() > 0) Report();
  });
  poll.start(1);
  return program.Run();
}

// A bare window; done at the first turn of the event loop after it is shown.
int RunBare(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(824, 647);
  window.show();
  QTimer::singleShot(0, [] { Report(); });
  return QApplication::exec();
}

// Milliseconds from spawn to the child's report; negative when it failed.
double TimeOneStart(const char* self, const char* mode) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* const args[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};
  pid_t child = 0;
  const long long start = NowNs();
  const int spawned = posix_spawn(&child, self, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return -1;
  }
  std::string text;
  char buffer[64];
  ssize_t got = 0;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (text.empty()) return -1;
  return static_cast<double>(std::atoll(text.c_str()) - start) / 1e6;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--window") == 0) return RunWindow(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return RunBare(argc, argv);

  // SANE with one backend whose search takes 3 s, as a network backend may.
  const auto sane = std::filesystem::temp_directory_path() / ("scanbench-window-start-" + std::to_string(getpid()));
  std::filesystem::create_directories(sane);
  std::ofstream(sane / "dll.conf") << "stall\n";
  setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
  setenv("LD_LIBRARY_PATH", SCANBENCH_STALL_BACKEND_DIR, 1);
  setenv("SCANBENCH_TEST_STALL_SEARCH_MS", "3000", 1);

  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::vector<double> window, bare;
  for (int i = 0; i < kStarts; ++i) {
    const double w = TimeOneStart(self.c_str(), "--window");
    const double b = TimeOneStart(self.c_str(), "--bare");
    if (w < 0 || b < 0) {
      std::fprintf(stderr, "a start failed (is there a display?)\n");
      std::filesystem::remove_all(sane);
      return 1;
    }
    window.push_back(w);
    bare.push_back(b);
  }
  std::filesystem::remove_all(sane);
  const double w = Median(window), b = Median(bare);
  std::printf("window start, exec to list filled (slow SANE search behind): median %.1f ms of %d\n", w, kStarts);
  std::printf("bare Qt window, exec to shown: median %.1f ms; ratio %.2f\n", b, w / b);
  return 0;
}
