// The one object that builds the library and tears it down again: the settings, the format
// registry with every format of this library, the image-parameter factory of the image
// container, the acquisition side of every input/output component, and the message boxes. The window program, the scan
// command and every test that loads, saves or reads settings start from one of these; nothing in the library registers
// itself on first use, so whatever works, works because this object built it.
//
// Process-wide state, and why each piece is process-wide (everything else is passed in):
// - the settings (OVGlobalSettings): the library's contract is one settings object that every
//   component reads at the moment it needs a value; built and freed here;
// - the message boxes (SetMessageBoxes): the library shows its boxes from deep inside
//   operations that have no window to pass; installed here;
// - the image-parameter factory (OVSetImageParamsFactory): the image container sits below the
//   input/output layer that defines the parameters; installed here;
// - the acquisition-part factory (OVSetAcquisitionPartFactory): the input/output component sits
//   below the TWAIN, WIA and front-end layers that make up its acquisition side, and every
//   component (the one a view creates on first use too) must have one; installed here;
// - the toolkit's event processor (SetToolkitEventProcessor) and the platform queue hooks:
//   they belong to the toolkit's event loop, so the Qt bridge installs them for its lifetime;
// - the engine log (twain/engine/TwainLog.h) and the TWAIN sessions whose close is deferred until a
//   transfer returns (TwainModeless.cpp): per process by nature of the protocol, which allows
//   one engine per process;
// - the DIB print log (OVSetPrintLog) and the block limit for tests (OVSetBlockLimitForTesting):
//   diagnostics hooks, empty unless a caller installs them.
#pragma once

#include "framework/MessageBox.h"

#include <memory>

class TOVFileFormats;
class TOVOlvarnGlobalSettings;

class TOVLibrary {
 public:
  // `messageBoxes` is what the library shows its boxes with (the Qt ones in the program, a
  // recording one in tests); nullptr keeps whatever is installed. Raises EOVException when a
  // library is already built: two roots would tear each other's state down.
  explicit TOVLibrary(std::unique_ptr<IMessageBoxes> messageBoxes = nullptr);
  ~TOVLibrary();
  TOVLibrary(const TOVLibrary&) = delete;
  TOVLibrary& operator=(const TOVLibrary&) = delete;

  TOVOlvarnGlobalSettings& Settings() const { return *fSettings; }
  TOVFileFormats& FileFormats() const { return *fFileFormats; }

  static bool IsBuilt();

 private:
  TOVOlvarnGlobalSettings* fSettings = nullptr;
  std::unique_ptr<TOVFileFormats> fFileFormats;
  std::unique_ptr<IMessageBoxes> fPreviousMessageBoxes;
  bool fInstalledMessageBoxes = false;
};
