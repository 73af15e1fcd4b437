// The SANE source's windows, its dialog and its progress window, live in a module of their own
// (libsane-windows.so beside Sane.ds) so that the source itself links no GUI library: a scan
// in a process without Qt's widgets, such as the scan command, never loads Qt. This is the
// module's face and the source's way to it.
#pragma once

#include "SaneDialogWindow.h"
#include "TransferProgress.h"

#include <memory>
#include <string>

namespace sanesource {

// What the module makes. Each factory is called only where a QApplication runs.
struct SaneWindows {
  std::unique_ptr<SaneDialogWindow> (*openDialog)(const SaneDialogModel& model, sanecommon::SaneDevice& device,
                                                  SaneDialogActions actions);
  std::unique_ptr<twainsource::TransferProgress> (*openProgress)(const std::string& deviceName);
};

// The module, loaded on the first call and kept, when the process runs a QApplication;
// nullptr otherwise (nothing loaded then), or when the module cannot be loaded.
const SaneWindows* SaneWindowsIfGuiRuns();

inline constexpr const char* kSaneWindowsFileName = "libsane-windows.so";
inline constexpr const char* kSaneWindowsEntryName = "SaneWindowsEntry";
// The module's entry: its factories, or nullptr when the process runs no QApplication.
using SaneWindowsEntryProc = const SaneWindows* (*)();

}  // namespace sanesource
