// The scan command: lists sources, describes one, or negotiates the user's settings with it,
// acquires through the acquisition front-end of an input/output component (the same engine and
// sources as the window) and writes the pages. The program's main builds the library first
// and hands the command its options and streams; the command returns the exit status:
// 0 success, 1 failure (a message names the source and the reason), 2 usage error.
#pragma once

#include "scan/ScanOptions.h"

#include "sane/SaneRuntime.h"

#include <atomic>
#include <optional>
#include <string>
#include <ostream>
#include <vector>

inline constexpr int kScanExitSuccess = 0;
inline constexpr int kScanExitFailure = 1;
inline constexpr int kScanExitUsage = 2;
inline constexpr const char* kScanCommandVersion = "1.0";

class TScanCommand {
 public:
  // `cancelRequested` is set from outside (a signal handler) to cancel the transfer; the
  // command hands it to the engine and keeps only complete pages.
  TScanCommand(const TScanOptions& options, std::ostream& out, std::ostream& err,
               const std::atomic<bool>& cancelRequested, bool errIsTerminal);
  int Run();

 private:
  struct Session;
  void ListSourceNames(Session& session);
  int ListDevices(Session& session, const std::vector<sanecommon::SaneDeviceInfo>& saneDevices);
  int DescribeSource(Session& session);
  // -A, or --help with a device: the device's options are listed and nothing is scanned.
  bool Describing() const { return fOptions.allOptions || (fOptions.help && fOptions.deviceName); }
  // SANE's name of the chosen source's device, when it is a SANE device.
  std::optional<std::string> SaneNameOf(Session& session);
  // Sets the device's own options given on the command line and lists its options for -A;
  // an exit status when the command ends here, else -1.
  int UseSaneOptions(Session& session, const std::string& saneName);
  // Applies the user's settings; false (with a message) when the source cannot take them.
  bool Negotiate(Session& session);
  // Reads back what the source kept of the values given and notes every change.
  void ReportAccepted(Session& session);
  int Scan(Session& session);
  // --batch-prompt: asks for page `number` and waits for Return on standard input; false at
  // the end of the input (Ctrl+D), which ends the batch.
  bool WaitForNextPage(int number);
  void Note(const std::string& text);
  int Fail(const std::string& source, const std::string& reason);

  const TScanOptions& fOptions;
  std::ostream& fOut;
  std::ostream& fErr;
  const std::atomic<bool>& fCancelRequested;
  bool fErrIsTerminal;
};
