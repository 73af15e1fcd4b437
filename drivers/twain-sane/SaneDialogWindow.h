// What the SANE source hands its dialog and asks of it, apart from how the dialog is drawn
// (SaneDialog.h, in the windows' module: SaneWindows.h).
#pragma once

#include "sane/SaneDevice.h"

#include <functional>
#include <string>
#include <vector>

namespace sanesource {

struct SaneDialogActions {
  std::function<void()> scan;
  std::function<void()> ok;
  std::function<void()> cancel;
  // The chooser's device list: the source opens the device and answers with the new handle.
  std::function<sanecommon::SaneDevice*(const std::string& name)> chooseDevice;
};

struct SaneDialogModel {
  std::string title;
  bool settingsOnly = false;
  std::vector<std::string> devices;  // chooser only: SANE names to offer
  std::string currentDevice;
};

class SaneDialogWindow {
 public:
  virtual ~SaneDialogWindow() = default;
  // While pages run the device takes no option changes: the editors and Scan are disabled.
  virtual void SetScanning(bool scanning) = 0;
};

}  // namespace sanesource
