// The scan command's GUI module (DialogApplication.h): Qt's widget application, made and ended
// through two plain entries.
#include "scan/DialogApplication.h"

#include <QApplication>

extern "C" __attribute__((visibility("default"))) void* ScanBenchGuiStart(int* argc, char** argv) {
  return new QApplication(*argc, argv);
}

extern "C" __attribute__((visibility("default"))) void ScanBenchGuiEnd(void* application) {
  delete static_cast<QApplication*>(application);
}
