// Starts the framework, builds the program around its main window and runs the message loop
// until the window closes.
#include "app/ScanBenchProgram.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  TScanBenchProgram program;
  return program.Run();
}
