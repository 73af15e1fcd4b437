// The Qt application the command runs only when --show-dialog asks for the source's own dialog.
// Qt's widgets come in a module of their own (libscanbench-scan-gui.so beside the platform
// library), so that a headless scan loads no GUI library at all: with none in the process, the
// sources show no window either.
#pragma once

#include <memory>

class TDialogApplication {
 public:
  // Raises EOVException naming the module and the system's reason when it cannot be loaded.
  TDialogApplication(int& argc, char** argv);
  ~TDialogApplication();
  TDialogApplication(const TDialogApplication&) = delete;
  TDialogApplication& operator=(const TDialogApplication&) = delete;

 private:
  void* application_ = nullptr;
  void (*end_)(void*) = nullptr;
};

// The module's entries: the application made from the command line, and its end.
inline constexpr const char* kDialogApplicationModuleName = "libscanbench-scan-gui.so";
inline constexpr const char* kDialogApplicationStartName = "ScanBenchGuiStart";
inline constexpr const char* kDialogApplicationEndName = "ScanBenchGuiEnd";
using TDialogApplicationStart = void* (*)(int* argc, char** argv);
using TDialogApplicationEnd = void (*)(void* application);
