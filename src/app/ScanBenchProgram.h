// Everything the window program builds around its main window, in one object so that the
// program and its tests start the same way: the application's title and number format, the
// library (with the Qt message boxes), the bridge between our message queue and Qt's event
// loop, and the main window. Torn down in reverse: window, bridge, library.
#pragma once

#include "library/Library.h"

#include <memory>

class QtEventBridge;
class TBackgroundDeviceSearch;
class TForm1;

class TScanBenchProgram {
 public:
  // Needs the QApplication to exist.
  TScanBenchProgram();
  ~TScanBenchProgram();
  TScanBenchProgram(const TScanBenchProgram&) = delete;
  TScanBenchProgram& operator=(const TScanBenchProgram&) = delete;

  TForm1& MainForm() const { return *fMainForm; }
  // Shows the main window, its sources that need no search listed at once and the ones a
  // device search finds added when it ends, and runs Qt's event loop until the window closes.
  int Run();

 private:
  TOVLibrary fLibrary;
  std::unique_ptr<QtEventBridge> fBridge;
  TForm1* fMainForm = nullptr;  // owned by the framework's Application()
  std::unique_ptr<TBackgroundDeviceSearch> fDeviceSearch;  // goes before the window
};
