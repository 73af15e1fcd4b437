// The source's own dialog, generated from the device's option descriptors: one box per option
// group; ranges as spin boxes with their unit, word and string lists as combo boxes, booleans
// as check boxes, buttons as buttons; inactive options hidden, read-only ones disabled. A change
// goes to the device at once, and the editors are built again from what the device then says.
// Scan and Cancel below (OK and Cancel when only the settings are asked for); the chooser
// source adds the list of devices on top. Non-modal, like a real source's dialog.
#pragma once

#include "sane/SaneDevice.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QScrollArea;
class QWidget;

namespace sanesource {

bool IsGuiRunning();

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

class SaneDialog {
 public:
  SaneDialog(const SaneDialogModel& model, sanecommon::SaneDevice& device, SaneDialogActions actions);
  ~SaneDialog();
  SaneDialog(const SaneDialog&) = delete;
  SaneDialog& operator=(const SaneDialog&) = delete;

  // While pages run the device takes no option changes: the editors and Scan are disabled.
  void SetScanning(bool scanning);

 private:
  void BuildOptions();
  // Wide enough for every option beside the vertical scroll bar, as tall as the options, both
  // within the screen's free area.
  void FitToContents();
  QWidget* EditorFor(int index);

  sanecommon::SaneDevice* device_;
  SaneDialogActions actions_;
  std::unique_ptr<QDialog> dialog_;
  QScrollArea* scroll_ = nullptr;  // holds the pane of option editors
  QWidget* accept_ = nullptr;      // Scan or OK
};

}  // namespace sanesource
