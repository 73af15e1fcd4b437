// Entry of the scan command: reads the options, builds the library, routes Ctrl-C to a
// cancel of the transfer, and runs the command. Headless unless --show-dialog asks for the
// source's own dialog, which needs a display and a Qt application.
#include "library/Library.h"
#include "scan/ScanCommand.h"

#include <QApplication>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

// A signal handler can reach nothing but process-wide state; this flag is the one piece.
std::atomic<bool> gCancelRequested{false};

extern "C" void RequestCancel(int signal) {
  gCancelRequested.store(true);
  // A second Ctrl-C ends the program at once.
  std::signal(signal, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  const TScanOptionsResult parsed = ParseScanOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::cerr << "scanbench-scan: " << parsed.error << "\n" << ScanUsage();
    return kScanExitUsage;
  }
  std::unique_ptr<QApplication> application;
  if (parsed.options.showDialog) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
      std::cerr << "scanbench-scan: --show-dialog needs a display\n";
      return kScanExitFailure;
    }
    application = std::make_unique<QApplication>(argc, argv);
  }
  struct sigaction action {};
  action.sa_handler = RequestCancel;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  try {
    TOVLibrary library;
    TScanCommand command(parsed.options, std::cout, std::cerr, gCancelRequested, isatty(STDERR_FILENO) != 0);
    return command.Run();
  } catch (const std::exception& e) {
    std::cerr << "scanbench-scan: " << e.what() << '\n';
    return kScanExitFailure;
  }
}
