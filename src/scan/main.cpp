// Entry of the scan command: turns the stop signals into a cancel of the transfer before
// anything starts a thread, builds the library (whose format registry names the formats the
// options take), reads the options and runs the command.
// Headless unless --show-dialog asks for the source's own dialog, which needs a display and a
// Qt application.
#include "io/FileFormatRegistry.h"
#include "library/Library.h"
#include "scan/CancelSignals.h"
#include "scan/DialogApplication.h"
#include "scan/ScanCommand.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

int RunCommand(int argc, char** argv, const TCancelSignals& stopSignals) {
  try {
    TOVLibrary library;
    const TScanOptionsResult parsed =
        ParseScanOptions(std::vector<std::string>(argv + 1, argv + argc), library.FileFormats());
    if (!parsed.error.empty()) {
      std::cerr << "scanbench-scan: " << parsed.error << "\n" << ScanUsage(library.FileFormats());
      return kScanExitUsage;
    }
    std::unique_ptr<TDialogApplication> application;
    if (parsed.options.showDialog) {
      const char* display = std::getenv("DISPLAY");
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
        std::cerr << "scanbench-scan: --show-dialog needs a display\n";
        return kScanExitFailure;
      }
      application = std::make_unique<TDialogApplication>(argc, argv);
    }
    TScanCommand command(parsed.options, std::cout, std::cerr, stopSignals.CancelRequested(), isatty(STDERR_FILENO) != 0);
    return command.Run();
  } catch (const std::exception& e) {
    std::cerr << "scanbench-scan: " << e.what() << '\n';
    return kScanExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const TCancelSignals stopSignals;
  // Everything the command made is gone when it returns (incomplete files removed, the device
  // closed); a SIGTERM that cancelled it then ends the program as SIGTERM does.
  const int status = RunCommand(argc, argv, stopSignals);
  stopSignals.EndIfTerminated();
  return status;
}
